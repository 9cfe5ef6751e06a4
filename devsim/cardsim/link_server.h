// Serves the current link (one SOCK_SEQPACKET connection from the shim): every message written is
// one bulk OUT transfer and gets exactly one reply, a completed reply frame in one or two
// messages, or an empty 512-byte block. A newer connection replaces the current one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "devsim/cardsim/device_core.h"

namespace cardsim {

enum class LinkMode {
  kUsb2,  // paced like USB 2.0 high-speed bulk transfers
  kFast,  // as fast as the device can answer
};

class LinkServer {
 public:
  LinkServer(DeviceCore* core, LinkMode mode);
  ~LinkServer();  // stops and joins the link thread, closes every link
  LinkServer(const LinkServer&) = delete;
  LinkServer& operator=(const LinkServer&) = delete;

  // A newly accepted connection: it replaces (closes) the current link.
  void offer(int fd);
  // Closes the current link; the device accepts the next connection as a replug.
  void cut();

 private:
  void run();
  void serve(int fd);
  bool send_reply(int fd, std::vector<uint8_t> reply);
  bool send_message(int fd, const uint8_t* data, size_t n);
  // Waits out the time the bus needs to carry n bytes (usb2 only).
  void pace(size_t n);

  DeviceCore* core_;
  LinkMode mode_;
  Clock::time_point bus_free_at_{};  // used by the link thread only

  std::mutex mu_;
  std::condition_variable cv_;
  int current_ = -1;       // guarded by mu_: the link being served; closed by the link thread
  int next_ = -1;          // guarded by mu_: a connection waiting to replace it
  bool stopping_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace cardsim
