// The shim's side of the virtual-device link: one SOCK_SEQPACKET connection to cardsim, where one
// message is one bulk transfer. Results follow libusb 0.1: a byte count, or a negative errno.
#pragma once

#include <cstddef>

namespace usbshim {

// Connects to the device socket; the descriptor, or -1 when nothing accepts there.
int link_connect();
// True while the peer has not closed the connection.
bool link_alive(int fd);
void link_close(int fd);

// Sends one message within timeout_ms (0 or less waits for ever): size, or -ETIMEDOUT, -ENODEV
// when the device went away, another negative errno otherwise.
int link_send(int fd, const void* data, int size, int timeout_ms);
// Receives one message within timeout_ms: its size truncated to `size`, or a negative errno as
// above.
int link_recv(int fd, void* data, int size, int timeout_ms);

}  // namespace usbshim
