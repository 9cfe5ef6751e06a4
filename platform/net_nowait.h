// A send that never waits for the peer: for a thread that serves many connections and must not
// be held up by one whose reader has stopped reading.
#pragma once

#include <cstddef>

#include "platform/net.h"

namespace platform {

// One send call that returns at once (no SIGPIPE): bytes queued (possibly fewer than n when the
// connection's buffers are full), or -1.
long sock_send_nowait(Socket s, const void* data, size_t n);

}  // namespace platform
