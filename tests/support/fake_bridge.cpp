/*
 * Runs the scripted bridge. The constructor listens on an ephemeral loopback port and starts
 * serve() on one thread. serve() polls the listener and every accepted client, reads one frame
 * from each readable client, and records its code and payload under mutex_. It then replies as the
 * handler's FakeReply says. The destructor sets stop_, which serve() sees within one 20 ms poll,
 * then joins and closes the listener; serve() closes its own clients.
 */
#include "tests/support/fake_bridge.h"

#include <poll.h>

#include <stdexcept>

#include "frame/frame.h"
#include "platform/net.h"
#include "platform/system.h"

namespace testsupport {

std::vector<uint8_t> reply_frame(uint32_t status, const std::vector<uint8_t>& payload,
                                 uint32_t announced_length) {
  std::vector<uint8_t> out(frame::kHeaderSize + payload.size());
  frame::FrameHeader h;
  h.code = status;
  // UINT32_MAX means announce the real payload size. Any other value goes into the header
  // unchanged while the bytes sent stay the same, so a 4-byte payload can announce 100.
  h.length = announced_length == UINT32_MAX ? uint32_t(payload.size()) : announced_length;
  frame::put_tcp_header(out.data(), h);
  std::copy(payload.begin(), payload.end(), out.begin() + frame::kHeaderSize);
  return out;
}

FakeBridge::FakeBridge(Handler handler) : handler_(std::move(handler)) {
  platform::ListenStep step;
  // Port 0 lets the system choose; local_port reads the chosen port back for port().
  listener_ = platform::tcp_listen("127.0.0.1", 0, &step);
  if (listener_ < 0) throw std::runtime_error("fake bridge: listen failed");
  port_ = platform::local_port(listener_);
  thread_ = std::thread([this] { serve(); });
}

FakeBridge::~FakeBridge() {
  stop_ = true;
  thread_.join();
  platform::close_socket(listener_);
}

std::vector<uint32_t> FakeBridge::requests() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return codes_;
}

std::vector<std::vector<uint8_t>> FakeBridge::payloads() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return payloads_;
}

void FakeBridge::serve() {
  std::vector<int> clients;
  while (!stop_) {
    std::vector<pollfd> fds;
    fds.push_back({listener_, POLLIN, 0});
    for (int c : clients) fds.push_back({c, POLLIN, 0});
    // The 20 ms timeout bounds how long stop_ goes unchecked; a timeout or a poll error just
    // starts the next round.
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    if (fds[0].revents & POLLIN) {
      int c = platform::tcp_accept(listener_);
      if (c >= 0) clients.push_back(c);
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      // Hang-up and error also lead to a read, which then fails and drops the client below.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int fd = fds[i].fd;
      uint8_t header[frame::kHeaderSize];
      bool alive = platform::sock_recv_all(fd, header, sizeof header);
      std::vector<uint8_t> payload;
      if (alive) {
        frame::FrameHeader h = frame::get_tcp_header(header);
        payload.resize(h.length);
        alive = platform::sock_recv_all(fd, payload.data(), payload.size());
        if (alive) {
          {
            // The lock covers only the recording, so requests() and payloads() never wait on a
            // handler or its delay.
            std::lock_guard<std::mutex> hold(mutex_);
            codes_.push_back(h.code);
            payloads_.push_back(payload);
          }
          // The handler runs on the serving thread, so no other client is served during its delay
          // or the split pause.
          FakeReply reply = handler_(h.code, payload);
          if (reply.delay_ms > 0) platform::sleep_ms(reply.delay_ms);
          if (reply.close) alive = false;
          else if (reply.split_at > 0 && reply.split_at < reply.bytes.size()) {
            platform::sock_send_all(fd, reply.bytes.data(), reply.split_at);
            platform::sleep_ms(50);
            platform::sock_send_all(fd, reply.bytes.data() + reply.split_at,
                                    reply.bytes.size() - reply.split_at);
          } else if (!reply.bytes.empty())
            platform::sock_send_all(fd, reply.bytes.data(), reply.bytes.size());
        }
      }
      if (!alive) {
        platform::close_socket(fd);
        // Erasing from clients does not disturb this loop, which walks the fds copy built before
        // the poll.
        std::erase(clients, fd);
      }
    }
  }
  // Clients still connected at stop are closed here, after the loop ends.
  for (int c : clients) platform::close_socket(c);
}

}  // namespace testsupport
