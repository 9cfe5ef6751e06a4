#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace platform {

namespace {

// The receive time-out set on each socket (ms + 1; 0: none set through sock_recv_within), so
// that it is set only when it changes: a session's replies all wait the same time, and then a
// receive is one call. Sockets beyond the table set it every time.
constexpr int kTrackedSockets = 4096;
std::atomic<int> g_receive_timeout[kTrackedSockets];

void forget_receive_timeout(Socket s) {
  if (s >= 0 && s < kTrackedSockets) g_receive_timeout[s].store(0, std::memory_order_relaxed);
}

// timeout_ms > 0; false when the socket does not take it.
bool set_receive_timeout(Socket s, int timeout_ms) {
  if (s < 0) return false;
  if (s < kTrackedSockets && g_receive_timeout[s].load(std::memory_order_relaxed) == timeout_ms + 1) return true;
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  if (s < kTrackedSockets) g_receive_timeout[s].store(timeout_ms + 1, std::memory_order_relaxed);
  return true;
}

// No time-out: the socket's own blocking receive.
bool clear_receive_timeout(Socket s) {
  if (s < 0) return false;
  if (s < kTrackedSockets && g_receive_timeout[s].load(std::memory_order_relaxed) == 0) return true;
  timeval tv{0, 0};
  if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  forget_receive_timeout(s);
  return true;
}

}  // namespace

Socket tcp_listen(const char* ipv4, uint16_t port, ListenStep* failed_step) {
  ListenStep ignored;
  ListenStep& step = failed_step ? *failed_step : ignored;
  step = ListenStep::kOk;
  Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) {
    step = ListenStep::kSocket;
    return kInvalidSocket;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // Strict parsing: a mistyped address must not quietly become another one (inet_addr would take
  // "127.1" or turn garbage into 255.255.255.255).
  if (::inet_pton(AF_INET, ipv4, &addr.sin_addr) != 1 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    step = ListenStep::kBind;
    ::close(s);
    return kInvalidSocket;
  }
  if (::listen(s, 0x7fffffff) != 0) {
    step = ListenStep::kListen;
    ::close(s);
    return kInvalidSocket;
  }
  return s;
}

Socket tcp_accept(Socket listener) {
  Socket s = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  forget_receive_timeout(s);
  return s < 0 ? kInvalidSocket : s;
}

uint16_t local_port(Socket s) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

Socket tcp_socket() {
  Socket s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  forget_receive_timeout(s);
  return s < 0 ? kInvalidSocket : s;
}

int tcp_connect(Socket s, const char* ipv4, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::inet_addr(ipv4);
  addr.sin_port = htons(port);
  int rc;
  do {
    rc = ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : -1;
}

void set_linger_zero(Socket s) {
  linger l{};
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

void set_no_delay(Socket s) {
  int on = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

long sock_send(Socket s, const void* data, size_t n) {
  ssize_t rc;
  do {
    rc = ::send(s, data, n, MSG_NOSIGNAL);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

bool sock_send_all(Socket s, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    long rc = sock_send(s, p, n);
    if (rc <= 0) return false;
    p += rc;
    n -= size_t(rc);
  }
  return true;
}

long sock_recv(Socket s, void* buf, size_t n) {
  ssize_t rc;
  do {
    rc = ::recv(s, buf, n, 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

long sock_peek(Socket s, void* buf, size_t n) {
  ssize_t rc;
  do {
    rc = ::recv(s, buf, n, MSG_PEEK);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

static int wait_for(Socket s, short events, int timeout_ms) {
  pollfd p{s, events, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, timeout_ms);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  return rc == 0 ? 0 : 1;
}

int wait_readable(Socket s, int timeout_ms) { return wait_for(s, POLLIN, timeout_ms); }
int wait_writable(Socket s, int timeout_ms) { return wait_for(s, POLLOUT, timeout_ms); }

bool sock_recv_all(Socket s, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    long got = sock_recv(s, p, n);
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

void shutdown_receive(Socket s) { ::shutdown(s, SHUT_RD); }
void shutdown_both(Socket s) { ::shutdown(s, SHUT_RDWR); }
void close_socket(Socket s) {
  if (s < 0) return;
  forget_receive_timeout(s);
  ::close(s);
}

long sock_send_within(Socket s, const void* data, size_t n, int timeout_ms) {
  // The send buffer almost always has room: one call that does not wait, and a wait only when
  // it is full.
  ssize_t rc;
  do {
    rc = ::send(s, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (rc < 0 && errno == EINTR);
  if (rc >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return rc;
  const int ready = wait_writable(s, timeout_ms);
  if (ready == 0) return kTimedOut;
  if (ready < 0) return kWaitFailed;
  return sock_send(s, data, n);
}

long sock_recv_within(Socket s, void* buf, size_t n, int timeout_ms) {
  const bool bounded = timeout_ms > 0;
  const bool set = bounded ? set_receive_timeout(s, timeout_ms) : timeout_ms < 0 && clear_receive_timeout(s);
  if (!set) {
    // No time-out on the socket (a zero wait, or a socket that refuses it): wait, then receive.
    const int ready = wait_readable(s, timeout_ms);
    if (ready == 0) return kTimedOut;
    if (ready < 0) return kWaitFailed;
    return sock_recv(s, buf, n);
  }
  // One blocking receive bounded by the socket's time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const ssize_t rc = ::recv(s, buf, n, 0);
    if (rc >= 0) return rc;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kTimedOut;
    if (errno != EINTR) return -1;
    if (!bounded) continue;
    // Interrupted: the rest of the time.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return kTimedOut;
    if (!set_receive_timeout(s, int(left))) return -1;
  }
}

}  // namespace platform
