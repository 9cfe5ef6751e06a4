#include "platform/net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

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
  if (s >= 0) ::close(s);
}

}  // namespace platform
