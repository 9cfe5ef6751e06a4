// Sockets on Windows Sockets 2. A SOCKET is kept in the tree's 32-bit Socket: Windows handle
// values fit 32 bits, and INVALID_SOCKET narrows to -1 and widens back by sign extension.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>

namespace platform {

namespace {

// Converts back to the Winsock handle that ours stored, so that a Socket can be handed to any
// Winsock call.
SOCKET os(Socket s) { return static_cast<SOCKET>(static_cast<intptr_t>(s)); }

Socket ours(SOCKET s) {
  // A failed socket or accept call gives kInvalidSocket before any handle call is made on it.
  if (s == INVALID_SOCKET) return kInvalidSocket;
  // Sockets are not handed to child processes, as with close-on-exec.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<Socket>(static_cast<intptr_t>(s));
}

// Windows Sockets 2.2, started by the first socket of the process and never shut down.
bool started() {
  // call_once makes concurrent first callers wait for the single startup. A failed startup is not
  // retried, so every later call also returns false.
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    WSADATA data;
    ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
}

sockaddr_in ipv4_address(const char* ipv4, uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = ::inet_addr(ipv4);
  // The address and the port are both stored in network byte order.
  addr.sin_port = htons(port);
  return addr;
}

// Strict parsing for a listener: a mistyped address must not quietly become another one
// (inet_addr would take "127.1" or turn garbage into 255.255.255.255).
bool listen_address(const char* ipv4, uint16_t port, sockaddr_in* addr) {
  *addr = sockaddr_in{};
  addr->sin_family = AF_INET;
  addr->sin_port = htons(port);
  return ::inet_pton(AF_INET, ipv4, &addr->sin_addr) == 1;
}

// Returns 1 when the socket is ready, 0 on time-out and -1 when select fails. A negative time-out
// waits without limit. For example, 2500 ms becomes tv_sec 2 and tv_usec 500000. Winsock ignores
// select's first argument, so 0 is passed.
int wait_for(Socket s, bool for_write, int timeout_ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(os(s), &set);
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  int rc = ::select(0, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr,
                    timeout_ms < 0 ? nullptr : &tv);
  if (rc == SOCKET_ERROR) return -1;
  return rc == 0 ? 0 : 1;
}

}  // namespace

Socket tcp_listen(const char* ipv4, uint16_t port, ListenStep* failed_step) {
  ListenStep ignored;
  // With a null pointer the steps are recorded in a local, so the code below needs no null checks.
  ListenStep& step = failed_step ? *failed_step : ignored;
  step = ListenStep::kOk;
  if (!started()) {
    step = ListenStep::kStartup;
    return kInvalidSocket;
  }
  Socket s = ours(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (s == kInvalidSocket) {
    step = ListenStep::kSocket;
    return kInvalidSocket;
  }
  sockaddr_in addr;
  // A malformed address string is reported as kBind. The socket is closed on every failed step
  // after its creation.
  if (!listen_address(ipv4, port, &addr) ||
      ::bind(os(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    step = ListenStep::kBind;
    ::closesocket(os(s));
    return kInvalidSocket;
  }
  // 0x7fffffff is Winsock's SOMAXCONN, which asks for the largest backlog the system allows.
  if (::listen(os(s), 0x7fffffff) != 0) {
    step = ListenStep::kListen;
    ::closesocket(os(s));
    return kInvalidSocket;
  }
  return s;
}

// The peer's address is not requested. A failed accept returns kInvalidSocket.
Socket tcp_accept(Socket listener) { return ours(::accept(os(listener), nullptr, nullptr)); }

uint16_t local_port(Socket s) {
  sockaddr_in addr{};
  int len = sizeof addr;
  // Returns 0 when the name cannot be read. After a bind to port 0, this is the port the system
  // chose.
  if (::getsockname(os(s), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

Socket tcp_socket() {
  if (!started()) return kInvalidSocket;
  return ours(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
}

int tcp_connect(Socket s, const char* ipv4, uint16_t port) {
  sockaddr_in addr = ipv4_address(ipv4, port);
  // Gives only 0 or -1, and the cause stays with WSAGetLastError.
  return ::connect(os(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 0 : -1;
}

void set_linger_zero(Socket s) {
  linger l{};
  l.l_onoff = 1;
  // With a zero linger, closesocket resets the connection at once and discards unsent data instead
  // of closing gracefully.
  l.l_linger = 0;
  ::setsockopt(os(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
}

void set_no_delay(Socket s) {
  BOOL on = TRUE;
  ::setsockopt(os(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

long sock_send(Socket s, const void* data, size_t n) {
  // send takes an int length, so a buffer over INT_MAX bytes is sent in part. The caller sees a
  // short count, which sock_send_all handles by looping.
  const int chunk = n > size_t(INT_MAX) ? INT_MAX : int(n);
  int rc = ::send(os(s), static_cast<const char*>(data), chunk, 0);
  return rc == SOCKET_ERROR ? -1 : rc;
}

bool sock_send_all(Socket s, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    long rc = sock_send(s, p, n);
    // A send that reports 0 bytes counts as failure, so the loop cannot spin without progress.
    if (rc <= 0) return false;
    p += rc;
    n -= size_t(rc);
  }
  return true;
}

long sock_recv(Socket s, void* buf, size_t n) {
  const int chunk = n > size_t(INT_MAX) ? INT_MAX : int(n);
  // recv returns 0 when the peer has closed, which is passed on unchanged.
  int rc = ::recv(os(s), static_cast<char*>(buf), chunk, 0);
  return rc == SOCKET_ERROR ? -1 : rc;
}

long sock_peek(Socket s, void* buf, size_t n) {
  const int chunk = n > size_t(INT_MAX) ? INT_MAX : int(n);
  // MSG_PEEK leaves the bytes queued for the next sock_recv.
  int rc = ::recv(os(s), static_cast<char*>(buf), chunk, MSG_PEEK);
  return rc == SOCKET_ERROR ? -1 : rc;
}

bool sock_recv_all(Socket s, void* buf, size_t n) {
  auto* p = static_cast<char*>(buf);
  while (n > 0) {
    long got = sock_recv(s, p, n);
    // A result of 0 means the peer closed before n bytes arrived. The bytes already read stay in
    // buf.
    if (got <= 0) return false;
    p += got;
    n -= size_t(got);
  }
  return true;
}

int wait_readable(Socket s, int timeout_ms) { return wait_for(s, false, timeout_ms); }
int wait_writable(Socket s, int timeout_ms) { return wait_for(s, true, timeout_ms); }

// A wait, then the call: Windows leaves a socket whose receive timed out in an undefined state,
// so no time-out is set on the socket itself.
long sock_send_within(Socket s, const void* data, size_t n, int timeout_ms) {
  const int ready = wait_writable(s, timeout_ms);
  // kTimedOut and kWaitFailed keep a time-out or failed select apart from the -1 of a failed send.
  if (ready == 0) return kTimedOut;
  if (ready < 0) return kWaitFailed;
  return sock_send(s, data, n);
}

long sock_recv_within(Socket s, void* buf, size_t n, int timeout_ms) {
  const int ready = wait_readable(s, timeout_ms);
  if (ready == 0) return kTimedOut;
  if (ready < 0) return kWaitFailed;
  return sock_recv(s, buf, n);
}

void shutdown_receive(Socket s) { ::shutdown(os(s), SD_RECEIVE); }
void shutdown_both(Socket s) { ::shutdown(os(s), SD_BOTH); }
void close_socket(Socket s) {
  // Negative values, kInvalidSocket among them, are skipped, so closing a socket that was never
  // opened does nothing.
  if (s >= 0) ::closesocket(os(s));
}

}  // namespace platform
