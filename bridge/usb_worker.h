// The USB worker: finds and claims the device, then runs a strict write-then-read cycle, one frame
// each way per cycle, with up to 16 requests outstanding in the device, and routes each reply to
// the connection whose slot waits for its tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>

#include "bridge/settings.h"
#include "bridge/shared_state.h"
#include "bridge/usb_link.h"

namespace bridge {

inline constexpr int kInFlight = 16;
inline constexpr int kWriteTimeoutMs = 1000;
inline constexpr int kFirstReadTimeoutMs = 100000;
inline constexpr int kSecondReadTimeoutMs = 200;

class UsbWorker {
 public:
  UsbWorker(BridgeState& state, UsbLink& link, WorkerTiming timing)
      : state_(state), link_(link), timing_(timing) {}

  // Searches, cycles, recovers from losses: for ever, or until a stop is requested (seen after
  // each search attempt and each cycle; the program never requests one).
  void run(std::stop_token stop = {});

  // The steps run() is made of, for tests that drive the worker one step at a time.
  // One search attempt: true once the device is open with interface 0 claimed.
  bool search_once();
  // One write-then-read cycle; false after a transfer failure has been handled.
  bool cycle();

 private:
  // Search attempts, retry_ms apart, until one claims the device; false when stopped first.
  bool search(const std::stop_token& stop);
  // Step 3-4: takes the next waiting request into the buffer; returns the frame size to write.
  size_t take_request();
  void route_reply();
  void apply_stale_rule();
  // The device is lost: device_ready drops at once, the device is closed and every client that
  // will not get a reply from it is told so, once.
  void on_write_failure(bool device_gone);
  void on_read_failure();
  // Answers kBridgeReadFailed to each request inside the device, and frees its entry.
  void answer_in_flight_requests();
  // Answers kBridgeNotReady to each request stored but not written, and marks it consumed.
  void answer_unwritten_requests();
  // Sends to slot k's connection if it is still live; caller holds the task mutex.
  void send_to_slot_locked(int k, const uint8_t* data, size_t n);
  // Sends to the lowest live slot whose pending request has this tag, at most once per tag;
  // nothing when no slot waits for it. Caller holds the task mutex.
  // The slot whose client got the answer, or -1 (nobody waits, or it was answered already).
  int answer_waiting_slot_locked(uint32_t tag, const uint8_t* data, size_t n);

  // The byte count, or the link's negative result (-EIO for a short write).
  int device_write(size_t n);
  int device_read();
  long elapsed() const;

  BridgeState& state_;
  UsbLink& link_;
  const WorkerTiming timing_;

  // Worker-local: only this thread touches them.
  uint32_t in_flight_[kInFlight] = {};
  uint32_t written_at_[kInFlight] = {};  // seconds (low half) when each entry's request was written
  int next_slot_ = 0;
  int free_entry_ = -1;
  int taken_slot_ = -1;
  uint8_t buf_[frame::kMaxFrame] = {};
};

// Thread entry: runs a worker over the given device access (the program passes the libusb one).
void run_usb_worker(BridgeState& state, UsbLink& link, WorkerTiming timing, std::stop_token stop = {});

}  // namespace bridge
