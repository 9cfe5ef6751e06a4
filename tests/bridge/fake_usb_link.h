// A device link scripted by the test, for driving the USB worker in-process. Reads return what the
// test queued, in order; with nothing queued a read returns an empty block, as an idle device
// answers an idle frame. Every call is recorded. The test may script it while a worker thread
// uses it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "bridge/usb_link.h"

namespace bridgetest {

using Bytes = std::vector<uint8_t>;

class FakeUsbLink final : public bridge::UsbLink {
 public:
  struct Transfer {
    Bytes data;  // written bytes; for a read, what it returned
    int size;    // the size the worker asked for
    int timeout_ms;
  };

  // Presence and claims. The device is absent until set_present(true).
  void set_present(bool present);
  // Absent for the next `searches` searches, then present.
  void plug_in_after(int searches);
  // The next `count` claims fail.
  void fail_claims(int count);

  // What the next reads return, in order; closing a claimed device drops what is left.
  void queue_block(const Bytes& block);  // one transfer of exactly these bytes
  void queue_read_failure(int rc);       // one transfer that fails with rc
  // A reply in the link's form: a first block of 512 bytes, then the rest rounded up to 512.
  void queue_reply(uint32_t tag, uint32_t code, const Bytes& payload);
  // The next write fails with rc (nothing reaches the device).
  void fail_next_write(int rc);
  // From now on every request written is answered on the next read with its own payload, code 0.
  void echo_requests();
  // An idle read waits up to this long for the test to queue something or wake() it, like a
  // device that paces its idle answers; 0 (the default) answers at once.
  void set_idle_wait_ms(int ms);
  void wake();

  // Records.
  std::vector<Transfer> writes() const;  // every write attempted, failed ones included
  std::vector<Transfer> reads() const;   // every read, with what it returned
  int searches() const;
  int claims() const;                    // claims attempted
  int closes() const;                    // close() of an unclaimed device
  int releases() const;                  // release_and_close() of a claimed device
  int misuses() const;                   // transfers on a device not claimed, claims of none open
  // Waits until at least n searches have been made.
  bool wait_for_searches(int n, int timeout_ms) const;

  // bridge::UsbLink
  bool find_and_open() override;
  bool claim() override;
  int bulk_write(const uint8_t* data, int size, int timeout_ms) override;
  int bulk_read(uint8_t* data, int size, int timeout_ms) override;
  void release_and_close() override;
  void close() override;

 private:
  struct Read {
    int rc;  // negative: a failed transfer
    Bytes data;
  };
  void queue_locked(Read r);
  void queue_reply_locked(uint32_t tag, uint32_t code, const Bytes& payload);

  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  // Everything below is guarded by mu_.
  bool present_ = false;
  int absent_searches_ = 0;
  int failing_claims_ = 0;
  int failing_write_rc_ = 0;
  bool echo_ = false;
  int idle_wait_ms_ = 0;
  uint64_t wakes_ = 0;
  uint64_t wakes_seen_ = 0;  // wakes_ at the last read
  bool open_ = false;
  bool claimed_ = false;
  std::deque<Read> queued_;
  std::vector<Transfer> writes_;
  std::vector<Transfer> reads_;
  int searches_ = 0;
  int claims_ = 0;
  int closes_ = 0;
  int releases_ = 0;
  int misuses_ = 0;
};

}  // namespace bridgetest
