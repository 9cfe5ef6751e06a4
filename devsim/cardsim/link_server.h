// Serves the current link (one connection from the shim: SOCK_SEQPACKET, or TCP with a length
// before each message, devsim/tcp_link.h): every message written is one bulk OUT transfer and gets
// exactly one reply, a completed reply frame in one or two messages, or an empty 512-byte block.
// A newer connection replaces the current one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "devsim/cardsim/device_core.h"

namespace cardsim {

// How a connection carries its messages.
enum class LinkKind {
  kSeqpacket,  // one socket message is one transfer
  kStream,     // TCP: each transfer preceded by its 4-byte big-endian length
};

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
  void offer(int fd, LinkKind kind = LinkKind::kSeqpacket);
  // Closes the current link; the device accepts the next connection as a replug.
  void cut();

 private:
  void run();
  void serve(int fd, LinkKind kind);
  bool send_reply(int fd, LinkKind kind, std::vector<uint8_t> reply);
  bool send_message(int fd, LinkKind kind, const uint8_t* data, size_t n);
  // Waits out the time the bus needs to carry n bytes (usb2 only).
  void pace(size_t n);

  DeviceCore* core_;
  LinkMode mode_;
  Clock::time_point bus_free_at_{};  // used by the link thread only

  std::mutex mu_;
  std::condition_variable cv_;
  int current_ = -1;       // guarded by mu_: the link being served; closed by the link thread
  int next_ = -1;          // guarded by mu_: a connection waiting to replace it
  LinkKind next_kind_ = LinkKind::kSeqpacket;  // guarded by mu_: how next_ carries messages
  bool stopping_ = false;  // guarded by mu_
  std::thread thread_;
};

}  // namespace cardsim
