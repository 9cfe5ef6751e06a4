#include "devsim/usbshim/link.h"

#include "devsim/socket_path.h"
#include "devsim/tcp_link.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace usbshim {
namespace {

long long now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Time left until the deadline for poll(): -1 for no deadline, 0 when it has passed.
int remaining_ms(long long deadline) {
  if (deadline < 0) return -1;
  long long left = deadline - now_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool peer_gone(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN; }

// Waits for `events` until the deadline: 0 ready, or a negative errno.
int wait_for(int fd, short events, long long deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, remaining_ms(deadline));
    if (rc < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (rc == 0) return -ETIMEDOUT;
    if (p.revents & events) return 0;
    if (p.revents & (POLLHUP | POLLERR)) return -ENODEV;
    return -EIO;
  }
}

// The receive time-out last set on each descriptor (in ms, 0 for none, as a new socket has), so
// that a transfer sets it only when it differs from the previous one: the worker's reads all
// use the same time-out, and then a read is one blocking receive. Descriptors beyond the table
// set it on every transfer.
constexpr int kTrackedFds = 1024;
std::atomic<int> g_receive_timeout_ms[kTrackedFds];

void forget_receive_timeout(int fd) {
  if (fd >= 0 && fd < kTrackedFds) g_receive_timeout_ms[fd].store(0, std::memory_order_relaxed);
}

// The socket's receive time-out becomes ms (0: none); false when it cannot be set.
bool set_receive_timeout(int fd, int ms) {
  if (fd < kTrackedFds && g_receive_timeout_ms[fd].load(std::memory_order_relaxed) == ms) return true;
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return false;
  if (fd < kTrackedFds) g_receive_timeout_ms[fd].store(ms, std::memory_order_relaxed);
  return true;
}

int seqpacket_connect() {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (!devsim::device_socket_path(addr.sun_path, sizeof addr.sun_path)) return -1;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  forget_receive_timeout(fd);
  return fd;
}

bool seqpacket_alive(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) < 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
  return true;
}

void seqpacket_close(int fd) {
  if (fd < 0) return;
  forget_receive_timeout(fd);
  close(fd);
}

int seqpacket_send(int fd, const void* data, int size, int timeout_ms) {
  if (fd < 0) return -ENODEV;
  if (size < 0 || (size > 0 && data == nullptr)) return -EINVAL;
  long long deadline = timeout_ms > 0 ? now_ms() + timeout_ms : -1;
  for (;;) {
    ssize_t n = send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    int err = errno;
    if (err == EINTR) continue;
    if (peer_gone(err)) return -ENODEV;
    if (err != EAGAIN && err != EWOULDBLOCK) return -err;
    int rc = wait_for(fd, POLLOUT, deadline);
    if (rc < 0) return rc;
  }
}

int seqpacket_recv(int fd, void* data, int size, int timeout_ms) {
  if (fd < 0) return -ENODEV;
  if (size < 0 || (size > 0 && data == nullptr)) return -EINVAL;
  if (size == 0) return 0;
  // One blocking receive bounded by the socket's time-out: a reply that is not there yet costs
  // no extra wake-up and no extra call.
  long long deadline = timeout_ms > 0 ? now_ms() + timeout_ms : -1;
  int wait_ms = timeout_ms > 0 ? timeout_ms : 0;
  for (;;) {
    if (!set_receive_timeout(fd, wait_ms)) return peer_gone(errno) ? -ENODEV : -errno;
    // A message longer than the caller's buffer is truncated, as a short USB read would be.
    ssize_t n = recv(fd, data, static_cast<size_t>(size), 0);
    // The device never sends an empty message, so 0 is the peer closing the link.
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return -ENODEV;
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK) return -ETIMEDOUT;
    if (peer_gone(err)) return -ENODEV;
    if (err != EINTR) return -err;
    // Interrupted: the rest of the time-out, if any is left.
    if (deadline >= 0) {
      wait_ms = remaining_ms(deadline);
      if (wait_ms == 0) return -ETIMEDOUT;
    }
  }
}

constexpr LinkOps kSeqpacketLink{seqpacket_connect, seqpacket_alive, seqpacket_close,
                                 seqpacket_send, seqpacket_recv};

}  // namespace

const LinkOps& current_link() { return devsim::device_tcp_port() != 0 ? kTcpLink : kSeqpacketLink; }

}  // namespace usbshim
