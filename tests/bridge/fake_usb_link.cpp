#include "tests/bridge/fake_usb_link.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "frame/frame.h"

namespace bridgetest {

void FakeUsbLink::set_present(bool present) {
  std::lock_guard<std::mutex> lock(mu_);
  present_ = present;
  // Clearing absent_searches_ makes set_present(true) take effect on the very next search, even
  // after plug_in_after.
  absent_searches_ = 0;
}

void FakeUsbLink::plug_in_after(int searches) {
  std::lock_guard<std::mutex> lock(mu_);
  present_ = true;
  // present_ is set at once, but find_and_open keeps failing until the countdown reaches zero:
  // plug_in_after(2) fails searches 1 and 2 and opens on search 3.
  absent_searches_ = searches;
}

void FakeUsbLink::fail_claims(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  failing_claims_ = count;
}

// The caller must hold mu_. The notify wakes a bulk_read that is sleeping on an empty queue.
void FakeUsbLink::queue_locked(Read r) {
  queued_.push_back(std::move(r));
  changed_.notify_all();
}

void FakeUsbLink::queue_block(const Bytes& block) {
  std::lock_guard<std::mutex> lock(mu_);
  // A queued block reports its own size as rc, so a read returns all of it unless the worker asks
  // for less.
  queue_locked({int(block.size()), block});
}

void FakeUsbLink::queue_read_failure(int rc) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_locked({rc, {}});
}

namespace {
Bytes reply_bytes(uint32_t tag, uint32_t code, const Bytes& payload) {
  // Header plus payload is rounded up to whole blocks with a zero tail: a 600-byte payload gives
  // 616 bytes in a 1024-byte buffer.
  Bytes all(frame::usb_transfer_size(frame::kHeaderSize + payload.size()), 0);
  frame::put_usb_header(all.data(), {frame::kDeviceMarker, tag, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), all.begin() + frame::kHeaderSize);
  return all;
}
}  // namespace

void FakeUsbLink::queue_reply_locked(uint32_t tag, uint32_t code, const Bytes& payload) {
  const Bytes all = reply_bytes(tag, code, payload);
  // The reply becomes two reads, the first block and everything after it; when the whole reply
  // fits in the first block, only one read is queued.
  queue_locked({int(frame::kUsbBlock), Bytes(all.begin(), all.begin() + frame::kUsbBlock)});
  if (all.size() > frame::kUsbBlock)
    queue_locked({int(all.size() - frame::kUsbBlock), Bytes(all.begin() + frame::kUsbBlock, all.end())});
}

void FakeUsbLink::queue_reply(uint32_t tag, uint32_t code, const Bytes& payload) {
  std::lock_guard<std::mutex> lock(mu_);
  queue_reply_locked(tag, code, payload);
}

void FakeUsbLink::fail_next_write(int rc) {
  std::lock_guard<std::mutex> lock(mu_);
  failing_write_rc_ = rc;
}

void FakeUsbLink::echo_requests() {
  std::lock_guard<std::mutex> lock(mu_);
  echo_ = true;
}

void FakeUsbLink::set_idle_wait_ms(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  idle_wait_ms_ = ms;
}

void FakeUsbLink::wake() {
  std::lock_guard<std::mutex> lock(mu_);
  ++wakes_;
  changed_.notify_all();
}

std::vector<FakeUsbLink::Transfer> FakeUsbLink::writes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return writes_;
}

std::vector<FakeUsbLink::Transfer> FakeUsbLink::reads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return reads_;
}

int FakeUsbLink::searches() const {
  std::lock_guard<std::mutex> lock(mu_);
  return searches_;
}

int FakeUsbLink::claims() const {
  std::lock_guard<std::mutex> lock(mu_);
  return claims_;
}

int FakeUsbLink::closes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closes_;
}

int FakeUsbLink::releases() const {
  std::lock_guard<std::mutex> lock(mu_);
  return releases_;
}

int FakeUsbLink::misuses() const {
  std::lock_guard<std::mutex> lock(mu_);
  return misuses_;
}

bool FakeUsbLink::wait_for_searches(int n, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mu_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return searches_ >= n; });
}

bool FakeUsbLink::find_and_open() {
  std::lock_guard<std::mutex> lock(mu_);
  // Counted and signalled before the presence checks, so wait_for_searches also sees searches that
  // fail.
  ++searches_;
  changed_.notify_all();
  if (open_) ++misuses_;  // a second open without a close would leak the first handle
  if (!present_) return false;
  if (absent_searches_ > 0) {
    --absent_searches_;
    return false;
  }
  open_ = true;
  return true;
}

bool FakeUsbLink::claim() {
  std::lock_guard<std::mutex> lock(mu_);
  ++claims_;
  if (!open_) {
    ++misuses_;
    return false;
  }
  if (failing_claims_ > 0) {
    --failing_claims_;
    return false;
  }
  claimed_ = true;
  return true;
}

int FakeUsbLink::bulk_write(const uint8_t* data, int size, int timeout_ms) {
  std::lock_guard<std::mutex> lock(mu_);
  // The write is recorded before any check, so writes() lists refused and failed attempts too.
  writes_.push_back({Bytes(data, data + size), size, timeout_ms});
  changed_.notify_all();
  if (!claimed_) {
    ++misuses_;
    return -ENODEV;
  }
  if (failing_write_rc_ != 0) {
    const int rc = failing_write_rc_;
    // A scripted failure is one-shot: it is cleared here so the following write goes through.
    failing_write_rc_ = 0;
    return rc;
  }
  const frame::FrameHeader h = frame::get_usb_header(data);
  // Only tagged frames are echoed, never an idle frame with tag 0, and only when the announced
  // length fits both the payload limit and the bytes actually written; the reply is queued with
  // mu_ already held.
  if (echo_ && h.tag != 0 && h.length <= frame::kMaxPayload && frame::kHeaderSize + h.length <= size_t(size))
    queue_reply_locked(h.tag, 0, Bytes(data + frame::kHeaderSize, data + frame::kHeaderSize + h.length));
  return size;
}

int FakeUsbLink::bulk_read(uint8_t* data, int size, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mu_);
  if (!claimed_) {
    ++misuses_;
    reads_.push_back({{}, size, timeout_ms});
    return -ENODEV;
  }
  // A wake() since the last read ends this one at once: the test may have stored a request just
  // after the worker looked at the slots.
  if (queued_.empty() && idle_wait_ms_ > 0)
    changed_.wait_for(lock, std::chrono::milliseconds(idle_wait_ms_),
                      [&] { return !queued_.empty() || wakes_ != wakes_seen_; });
  wakes_seen_ = wakes_;
  // With nothing queued, the read yields one zero-filled block, an idle answer.
  Read r{int(frame::kUsbBlock), Bytes(frame::kUsbBlock, 0)};
  if (!queued_.empty()) {
    r = std::move(queued_.front());
    queued_.pop_front();
  }
  if (r.rc < 0) {
    reads_.push_back({{}, size, timeout_ms});
    // A scripted failure consumes its queue entry and is recorded with no data.
    return r.rc;
  }
  const size_t n = std::min(r.data.size(), size_t(size));  // a longer transfer is cut, as on USB
  // Bytes beyond size are dropped, not left for the next read.
  std::copy_n(r.data.begin(), n, data);
  reads_.push_back({Bytes(r.data.begin(), r.data.begin() + long(n)), size, timeout_ms});
  return int(n);
}

void FakeUsbLink::release_and_close() {
  std::lock_guard<std::mutex> lock(mu_);
  ++releases_;
  if (!claimed_) ++misuses_;
  claimed_ = false;
  open_ = false;
  queued_.clear();  // what the closed device had left to read goes with it
}

void FakeUsbLink::close() {
  std::lock_guard<std::mutex> lock(mu_);
  ++closes_;
  // Close is expected only on an open but unclaimed device, for instance after a claim failed; a
  // claimed device goes through release_and_close.
  if (!open_ || claimed_) ++misuses_;
  open_ = false;
}

}  // namespace bridgetest
