/*
 * Speaks cardlink's framing over raw loopback TCP for tests. send_frame writes a header with code
 * and length followed by the payload. recv_frame reads exactly one header and its body under a
 * single deadline shared by both reads.
 */
#include "devsim/harness/bridge_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/net.h"

namespace harness {

uint16_t free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  uint16_t port = 0;
  // Binding to port 0 lets the kernel choose a port, which is read back. The socket is then
  // closed, so another process may take the port before the caller binds it.
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = platform::local_port(s);
  ::close(s);
  return port;
}

int connect_bridge(uint16_t port) {
  platform::Socket s = platform::tcp_socket();
  if (s == platform::kInvalidSocket) return -1;
  if (platform::tcp_connect(s, "127.0.0.1", port) != 0) {
    platform::close_socket(s);
    return -1;
  }
  return s;
}

bool send_frame(int fd, uint32_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(frame::kHeaderSize + payload.size());
  // The first two header fields are written as 0.
  frame::put_tcp_header(f.data(), {0, 0, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), f.begin() + frame::kHeaderSize);
  return platform::sock_send_all(fd, f.data(), f.size());
}

static bool recv_exact(int fd, uint8_t* buf, size_t n, std::chrono::steady_clock::time_point deadline) {
  while (n > 0) {
    // The remaining time is recomputed before each read, so all partial reads together stay within
    // one deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || platform::wait_readable(fd, int(left.count())) != 1) return false;
    long got = platform::sock_recv(fd, buf, n);
    if (got <= 0) return false;
    buf += got;
    n -= size_t(got);
  }
  return true;
}

bool recv_frame(int fd, frame::FrameHeader* header, std::vector<uint8_t>* payload, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t h[frame::kHeaderSize];
  if (!recv_exact(fd, h, sizeof h, deadline)) return false;
  *header = frame::get_tcp_header(h);
  // This keeps header plus body within 64 KiB.
  if (header->length > 65536 - frame::kHeaderSize) return false;
  std::vector<uint8_t> body(header->length);
  if (!recv_exact(fd, body.data(), body.size(), deadline)) return false;
  // A null payload discards the body after it has been read.
  if (payload) *payload = std::move(body);
  return true;
}

}  // namespace harness
