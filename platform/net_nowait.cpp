/*
 * Sends without blocking and retries only on EINTR; when the buffers are full, the count is short
 * or -1.
 */
#include "platform/net_nowait.h"

#include <cerrno>
#include <sys/socket.h>

namespace platform {

long sock_send_nowait(Socket s, const void* data, size_t n) {
  ssize_t rc;
  do {
    rc = ::send(s, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

}  // namespace platform
