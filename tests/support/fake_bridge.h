// A scripted stand-in for cardlink: a TCP listener on a free local port whose one thread answers
// each request frame as the test's handler says. Used where the real device cannot be made to
// misbehave in the needed way (short records, stalls, oversized replies).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

struct FakeReply {
  std::vector<uint8_t> bytes;  // sent as they are (may be empty: no answer)
  int delay_ms = 0;            // wait before sending
  bool close = false;          // close the connection instead of answering
  size_t split_at = 0;         // > 0: send this many bytes, pause, then the rest (two segments)
};

// A reply frame: little-endian header (marker 0, tag 0, status, length) and payload.
std::vector<uint8_t> reply_frame(uint32_t status, const std::vector<uint8_t>& payload,
                                 uint32_t announced_length = UINT32_MAX);

class FakeBridge {
 public:
  using Handler = std::function<FakeReply(uint32_t code, const std::vector<uint8_t>& payload)>;

  explicit FakeBridge(Handler handler);
  ~FakeBridge();
  FakeBridge(const FakeBridge&) = delete;
  FakeBridge& operator=(const FakeBridge&) = delete;

  uint16_t port() const { return port_; }
  // Command codes received so far, in order.
  std::vector<uint32_t> requests() const;
  // Payloads received so far, in order.
  std::vector<std::vector<uint8_t>> payloads() const;

 private:
  void serve();

  Handler handler_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<uint32_t> codes_;                 // guarded by mutex_
  std::vector<std::vector<uint8_t>> payloads_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace testsupport
