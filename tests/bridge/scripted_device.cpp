/*
 * Plays the device end of cardlink's link over a Unix seqpacket socket, so each send and each recv
 * is one whole bulk transfer. next_write is the only place that polls: it accepts connections,
 * replacing the current link, and returns the next message. next_request and wait_cycling build on
 * it by answering idle frames with empty blocks, and the reply helpers send on whichever link is
 * current.
 */
#include "tests/bridge/scripted_device.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "frame/frame.h"

namespace bridgetest {

namespace {
int ms_left(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // Clamped at zero so an expired deadline polls without waiting; a negative timeout would make
  // poll block indefinitely.
  return left.count() > 0 ? int(left.count()) : 0;
}
}  // namespace

ScriptedDevice::ScriptedDevice(const std::string& socket_path) : path_(socket_path) {
  listener_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The path must leave room for the terminating zero, which a{} already provides.
  if (listener_ < 0 || path_.size() >= sizeof a.sun_path) throw std::runtime_error("device socket");
  path_.copy(a.sun_path, path_.size());
  ::unlink(path_.c_str());
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0)
    throw std::runtime_error("cannot listen on " + path_);
}

ScriptedDevice::~ScriptedDevice() {
  if (link_ >= 0) ::close(link_);
  if (listener_ >= 0) ::close(listener_);
  ::unlink(path_.c_str());
}

bool ScriptedDevice::next_write(Bytes* message, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {link_, POLLIN, 0}};
    int rc = ::poll(p, link_ >= 0 ? 2 : 1, ms_left(deadline));
    if (rc == 0) return false;
    // A failed poll, such as one interrupted by a signal, is retried with the time that remains.
    if (rc < 0) continue;
    if (p[0].revents & POLLIN) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // If the listener and the old link are both ready, the accept wins, and any message still
        // unread on the old link is lost with it.
        if (link_ >= 0) ::close(link_);
        link_ = fd;
        ++accepted_;
      }
      continue;
    }
    if (link_ >= 0 && p[1].revents != 0) {
      Bytes buf(4096);
      long n = ::recv(link_, buf.data(), buf.size(), 0);
      // Zero or an error means cardlink closed its end; the link is dropped and polling goes on
      // for a reconnection.
      if (n <= 0) {
        ::close(link_);
        link_ = -1;
        ++closed_;
        continue;
      }
      buf.resize(size_t(n));
      *message = std::move(buf);
      return true;
    }
  }
}

bool ScriptedDevice::next_request(Bytes* message, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (!next_write(message, ms_left(deadline))) return false;
    if (parse_device_frame(*message).tag != 0) return true;
    // A short pause keeps the idle cycle from spinning the shared machine.
    ::usleep(1000);
    // The empty block answers the idle write, so cardlink can read it and write its next frame.
    reply_empty();
  }
}

bool ScriptedDevice::wait_cycling(int timeout_ms) {
  Bytes first;
  if (!next_write(&first, timeout_ms)) return false;
  return reply_empty();
}

bool ScriptedDevice::send_message(const Bytes& message) {
  if (link_ < 0) return false;
  // MSG_NOSIGNAL makes a send on a link closed by cardlink return an error instead of raising
  // SIGPIPE; a partial send counts as failure.
  return ::send(link_, message.data(), message.size(), MSG_NOSIGNAL) == long(message.size());
}

void ScriptedDevice::drop_link() {
  if (link_ < 0) return;
  ::close(link_);
  link_ = -1;
}

bool ScriptedDevice::reply_empty() { return send_message(Bytes(frame::kUsbBlock, 0)); }

bool ScriptedDevice::reply_frame(uint32_t tag, uint32_t code, const Bytes& payload) {
  Bytes all(frame::usb_transfer_size(frame::kHeaderSize + payload.size()), 0);
  frame::put_usb_header(all.data(), {0x22222222, tag, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), all.begin() + frame::kHeaderSize);
  if (!send_message(Bytes(all.begin(), all.begin() + frame::kUsbBlock))) return false;
  if (all.size() == frame::kUsbBlock) return true;
  return send_message(Bytes(all.begin() + frame::kUsbBlock, all.end()));
}

DeviceFrame parse_device_frame(const Bytes& m) {
  if (m.size() < frame::kHeaderSize) return {0, 0, 0, 0};
  frame::FrameHeader h = frame::get_usb_header(m.data());
  return {h.marker, h.tag, h.code, h.length};
}

}  // namespace bridgetest
