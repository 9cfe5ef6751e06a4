// The shim's side of the virtual-device link. One message is one bulk transfer, over either
//   - the seqpacket link (Linux): a SOCK_SEQPACKET connection to cardsim's UNIX socket, or
//   - the TCP link (Linux and Windows): a loopback TCP connection to `cardsim --tcp PORT`, each
//     message preceded by its length (devsim/tcp_link.h).
// Results follow libusb 0.1: a byte count, or a negative errno.
#pragma once

#include <cstddef>

namespace usbshim {

struct LinkOps {
  // Connects to the device; the descriptor, or -1 when nothing accepts there.
  int (*connect)();
  // True while the peer has not closed the connection.
  bool (*alive)(int fd);
  void (*close)(int fd);
  // Sends one message within timeout_ms (0 or less waits for ever): size, or -ETIMEDOUT,
  // -ENODEV when the device went away, another negative errno otherwise.
  int (*send)(int fd, const void* data, int size, int timeout_ms);
  // Receives one message within timeout_ms: its size truncated to `size`, or a negative errno as
  // above.
  int (*recv)(int fd, void* data, int size, int timeout_ms);
};

extern const LinkOps kTcpLink;

// The link to the device now: the TCP link when the environment variable CARDSIM_TCP names a
// port, otherwise the platform's own (the seqpacket link on Linux; Windows has only TCP).
const LinkOps& current_link();

// One connection and the link it was made on.
struct Connection {
  const LinkOps* ops = nullptr;
  int fd = -1;

  bool is_open() const { return fd >= 0; }
  static Connection connect() {
    const LinkOps& link = current_link();
    return Connection{&link, link.connect()};
  }
  bool alive() const { return is_open() && ops->alive(fd); }
  void close() {
    if (is_open()) ops->close(fd);
    fd = -1;
  }
};

}  // namespace usbshim
