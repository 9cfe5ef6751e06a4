#include "platform/net_nowait.h"

#include <winsock2.h>

namespace platform {

// Windows has no per-call "don't wait" flag, and switching the socket to non-blocking mode would
// also hit the reader thread receiving on it. A socket that select() reports writable takes a
// send of this size into its buffers without blocking; one that is not writable is skipped.
long sock_send_nowait(Socket s, const void* data, size_t n) {
  if (wait_writable(s, 0) != 1) return -1;
  return sock_send(s, data, n);
}

}  // namespace platform
