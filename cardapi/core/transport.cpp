#include "cardapi/core/transport.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "cardapi/core/client_log.h"
#include "frame/code_names.h"
#include "frame/frame.h"
#include "frame/trace.h"

namespace cardapi {

namespace {

std::atomic<int> g_reply_timeout_override_ms{0};

int reply_wait_ms(int timeout_s) {
  if (timeout_s <= 0) return -1;
  int override_ms = g_reply_timeout_override_ms.load(std::memory_order_relaxed);
  return override_ms > 0 ? override_ms : timeout_s * 1000;
}

// Receives until held reaches want, without limit (wait_ms is the bound the socket already
// has: a wait that ends with it is simply repeated); 0 or a transport code.
uint32_t receive_until(platform::Socket sock, uint8_t* buf, size_t* held, size_t want, int wait_ms) {
  while (*held < want) {
    long n = platform::sock_recv_within(sock, buf + *held, want - *held, wait_ms);
    if (n == platform::kTimedOut) continue;
    if (n == 0) return TCP_ERR_CLOSED;
    if (n < 0) return TCP_ERR_RECV;
    *held += size_t(n);
  }
  return 0;
}

// CARDAPI_TRACE=1: every request and reply frame goes to the debug log ("debug_log.txt"), with
// the payloads that can carry secrets masked. Read once per process.
bool trace_on() {
  static const bool on = [] {
    const char* v = std::getenv("CARDAPI_TRACE");
    return v != nullptr && std::strcmp(v, "1") == 0;
  }();
  return on;
}

}  // namespace

void set_reply_timeout_override_ms(int ms) {
  g_reply_timeout_override_ms.store(ms, std::memory_order_relaxed);
}

int32_t TCP_ConnectPCI(const char* host, int32_t port) {
  platform::Socket s = platform::tcp_socket();
  if (s == platform::kInvalidSocket) return int32_t(TCP_ERR_CONNECT);
  if (platform::tcp_connect(s, host, uint16_t(port)) != 0) {
    platform::close_socket(s);
    return int32_t(TCP_ERR_CONNECT);
  }
  platform::set_linger_zero(s);
  return s;
}

uint32_t TCP_ClosePCI(platform::Socket sock) {
  platform::shutdown_both(sock);
  platform::close_socket(sock);
  return 0;
}

uint32_t TCP_SendPCI(platform::Socket sock, const uint8_t* data, long* count, int timeout_s) {
  long total = *count;
  if (total <= 0) {
    // Nothing to send: only whether the socket could take it.
    int ready = platform::wait_writable(sock, timeout_s > 0 ? timeout_s * 1000 : -1);
    if (ready == 0) return TCP_ERR_SEND_TIMEOUT;
    return ready == 1 ? 0 : TCP_ERR_NOT_WRITABLE;
  }
  // The first send waits for room within the time-out (a socket with room costs one call); the
  // rest of the frame follows as the socket takes it.
  long n = platform::sock_send_within(sock, data, size_t(total), timeout_s > 0 ? timeout_s * 1000 : -1);
  if (n == platform::kTimedOut) return TCP_ERR_SEND_TIMEOUT;
  if (n == platform::kWaitFailed) return TCP_ERR_NOT_WRITABLE;
  long sent = 0;
  for (;;) {
    if (n < 1) {
      *count = n;
      return TCP_ERR_SEND;
    }
    sent += n;
    if (sent >= total) break;
    n = platform::sock_send(sock, data + sent, size_t(total - sent));
  }
  *count = sent;
  return 0;
}

uint32_t TCP_RecvPCI(platform::Socket sock, uint8_t* buf, size_t capacity, int timeout_s) {
  const int wait_ms = reply_wait_ms(timeout_s);
  if (capacity < frame::kHeaderSize) {
    // No room for a reply: only whether one is there.
    int ready = platform::wait_readable(sock, wait_ms);
    if (ready == 0) return TCP_ERR_RECV_TIMEOUT;
    if (ready < 0 && timeout_s > 0) return TCP_ERR_NO_SOCKET;
    if (ready != 1) return TCP_ERR_NOT_READABLE;
    return capacity < 1 ? 0 : TCP_ERR_RECV;
  }
  // The reply's first bytes are awaited within the time-out in the receive itself; the rest of
  // the frame is on its way behind them.
  const long first = platform::sock_recv_within(sock, buf, frame::kHeaderSize, wait_ms);
  if (first == platform::kTimedOut) return TCP_ERR_RECV_TIMEOUT;
  // Only a bounded wait reports its own failure; an unbounded one that fails finds the socket
  // not readable.
  if (first == platform::kWaitFailed) return timeout_s > 0 ? TCP_ERR_NO_SOCKET : TCP_ERR_NOT_READABLE;
  if (first == 0) return TCP_ERR_CLOSED;
  if (first < 0) return TCP_ERR_RECV;
  size_t held = size_t(first);
  if (uint32_t rc = receive_until(sock, buf, &held, frame::kHeaderSize, wait_ms); rc != 0) return rc;
  uint32_t length = frame::get_le32(buf + frame::kLengthOffset);
  if (length > capacity - frame::kHeaderSize) {
    platform::shutdown_both(sock);
    return TCP_ERR_RECV;
  }
  return receive_until(sock, buf, &held, frame::kHeaderSize + length, wait_ms);
}

uint32_t exchange(platform::Socket sock, uint8_t* buf, int reply_timeout_s) {
  if (sock == 0) return TCP_ERR_NO_SOCKET;
  uint32_t length = frame::get_le32(buf + frame::kLengthOffset);
  // A length beyond the buffer would send bytes from past its end.
  if (length > kFrameBufferSize - frame::kHeaderSize) return TCP_ERR_SEND;
  long count = long(frame::kHeaderSize + length);
  const bool trace = trace_on();
  // The reply overwrites the request: its code decides how the reply is traced.
  const uint32_t request_code = frame::get_le32(buf + frame::kCodeOffset);
  if (trace) client_log_text(kLogDebug, "trace " + frame::describe_request(buf, size_t(count)));
  uint32_t rc = TCP_SendPCI(sock, buf, &count, kSendTimeoutSeconds);
  if (rc == 0) rc = TCP_RecvPCI(sock, buf, kFrameBufferSize, reply_timeout_s);
  if (trace) {
    if (rc != 0) {
      client_log_text(kLogDebug, "trace no reply: " + frame::describe_code(rc));
    } else {
      const size_t n = frame::kHeaderSize + frame::get_le32(buf + frame::kLengthOffset);
      client_log_text(kLogDebug, "trace " + frame::describe_reply(request_code, buf, n));
    }
  }
  return rc;
}

}  // namespace cardapi
