// The TCP link: a loopback connection to `cardsim --tcp PORT`, over the platform's sockets so that
// the same code serves the Linux shim and libusb0.dll on Windows.
#include <errno.h>

#include <algorithm>
#include <cstdint>

#include "devsim/tcp_link.h"
#include "devsim/usbshim/link.h"
#include "frame/bytes.h"
#include "frame/frame.h"
#include "platform/net.h"

namespace usbshim {
namespace {

// A message of the usual sizes goes out with its length in one send.
constexpr size_t kOneSend = frame::kMaxFrame + frame::kUsbBlock;

int tcp_connect() {
  const uint16_t port = devsim::device_tcp_port();
  if (port == 0) return -1;
  platform::Socket s = platform::tcp_socket();
  if (s == platform::kInvalidSocket) return -1;
  if (platform::tcp_connect(s, "127.0.0.1", port) != 0) {
    platform::close_socket(s);
    return -1;
  }
  platform::set_no_delay(s);  // each transfer is one small exchange: no coalescing delay
  return s;
}

// True when the device has closed or reset the link (bytes waiting are a reply, not an end).
bool peer_gone(int fd) {
  uint8_t b;
  return platform::wait_readable(fd, 0) != 0 && platform::sock_peek(fd, &b, 1) <= 0;
}

bool tcp_alive(int fd) { return !peer_gone(fd); }

void tcp_close(int fd) { platform::close_socket(fd); }

int tcp_send(int fd, const void* data, int size, int timeout_ms) {
  if (fd < 0) return -ENODEV;
  if (size <= 0 || data == nullptr || uint32_t(size) > devsim::kTcpMaxMessage) return -EINVAL;
  // A stream takes a write after the peer has gone; a USB device that is gone refuses it.
  if (peer_gone(fd)) return -ENODEV;
  const int ready = platform::wait_writable(fd, timeout_ms > 0 ? timeout_ms : -1);
  if (ready == 0) return -ETIMEDOUT;
  if (ready < 0) return -ENODEV;
  uint8_t buf[devsim::kTcpLengthPrefix + kOneSend];
  frame::put_be32(buf, uint32_t(size));
  bool sent;
  if (size_t(size) <= kOneSend) {
    std::copy_n(static_cast<const uint8_t*>(data), size, buf + devsim::kTcpLengthPrefix);
    sent = platform::sock_send_all(fd, buf, devsim::kTcpLengthPrefix + size_t(size));
  } else {
    sent = platform::sock_send_all(fd, buf, devsim::kTcpLengthPrefix) &&
           platform::sock_send_all(fd, data, size_t(size));
  }
  return sent ? size : -ENODEV;
}

int tcp_recv(int fd, void* data, int size, int timeout_ms) {
  if (fd < 0) return -ENODEV;
  if (size < 0 || (size > 0 && data == nullptr)) return -EINVAL;
  if (size == 0) return 0;
  // Only the start of a message is awaited; its rest is already on its way.
  const int ready = platform::wait_readable(fd, timeout_ms > 0 ? timeout_ms : -1);
  if (ready == 0) return -ETIMEDOUT;
  if (ready < 0) return -ENODEV;
  uint8_t prefix[devsim::kTcpLengthPrefix];
  if (!platform::sock_recv_all(fd, prefix, sizeof prefix)) return -ENODEV;
  const uint32_t length = frame::get_be32(prefix);
  if (length == 0 || length > devsim::kTcpMaxMessage) return -EIO;
  // A message longer than the caller's buffer is truncated, as a short USB read would be.
  const size_t kept = length < uint32_t(size) ? length : size_t(size);
  if (!platform::sock_recv_all(fd, data, kept)) return -ENODEV;
  uint8_t rest[512];
  for (size_t left = length - kept; left > 0;) {
    const size_t n = left < sizeof rest ? left : sizeof rest;
    if (!platform::sock_recv_all(fd, rest, n)) return -ENODEV;
    left -= n;
  }
  return int(kept);
}

}  // namespace

const LinkOps kTcpLink{tcp_connect, tcp_alive, tcp_close, tcp_send, tcp_recv};

}  // namespace usbshim
