// The TCP transport to cardlink and the one request/reply operation of the library, exchange().
// A session's calls are serialised by its session lock, so at most one exchange runs per
// connection; the transport itself holds no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdf.h"
#include "platform/net.h"

namespace cardapi {

// Every command builder owns a frame buffer of this size: request out, reply in.
inline constexpr size_t kFrameBufferSize = 65536;
inline constexpr int kReplyTimeoutSeconds = 15;
inline constexpr int kRsaGenerateTimeoutSeconds = 60;
inline constexpr int kSendTimeoutSeconds = 1;

// Connects to the bridge (dotted IPv4, no name lookup) with linger on, time 0, so that closing
// resets the connection at once. The socket (>= 0), or TCP_ERR_CONNECT as a negative value.
int32_t TCP_ConnectPCI(const char* host, int32_t port);
// Shuts the connection down both ways and closes it. Returns 0.
uint32_t TCP_ClosePCI(platform::Socket sock);
// Sends *count bytes; waits up to timeout_s seconds (<= 0: without limit) for writability first.
// On return *count holds the bytes sent (or the failing send's result).
uint32_t TCP_SendPCI(platform::Socket sock, const uint8_t* data, long* count, int timeout_s);
// Receives one reply frame into buf: waits up to timeout_s seconds (<= 0: without limit) for its
// first byte, then without limit for the rest. Reads exactly the frame's 16 + length bytes and no
// more, so a later reply stays queued for the next call. A frame that would not fit capacity is
// refused with TCP_ERR_RECV (and the connection is shut, its stream being out of step).
uint32_t TCP_RecvPCI(platform::Socket sock, uint8_t* buf, size_t capacity, int timeout_s);

// Sends the request frame held in buf (16 + its header's length bytes, little-endian header) and
// receives the reply into the same kFrameBufferSize-byte buffer. 0, or a transport code; the
// caller checks the reply's code word. Socket 0 is refused with TCP_ERR_NO_SOCKET.
uint32_t exchange(platform::Socket sock, uint8_t* buf, int reply_timeout_s);

// Test knob, not exported: when ms > 0 every reply wait lasts ms milliseconds instead of its
// seconds (0 restores the real time-outs).
void set_reply_timeout_override_ms(int ms);

}  // namespace cardapi
