#include "bridge/usb_worker.h"

#include <cerrno>
#include <cstring>

#include "bridge/frame_trace.h"
#include "bridge/service_log.h"
#include "platform/net_nowait.h"
#include "platform/system.h"

namespace bridge {

void run_usb_worker(BridgeState& state, UsbLink& link, WorkerTiming timing, std::stop_token stop) {
  UsbWorker worker(state, link, timing);
  worker.run(stop);
}

void UsbWorker::run(std::stop_token stop) {
  while (search(stop)) {
    while (cycle()) {
      if (stop.stop_requested()) return;
    }
    platform::sleep_ms(timing_.retry_ms);
  }
}

long UsbWorker::elapsed() const { return long(state_.clock() - state_.started_at); }

bool UsbWorker::search(const std::stop_token& stop) {
  while (!search_once()) {
    platform::sleep_ms(timing_.retry_ms);
    if (stop.stop_requested()) return false;
  }
  return true;
}

bool UsbWorker::search_once() {
  state_.device_ready.store(0);
  if (!link_.find_and_open()) {
    service_log(kLogError, "Error: Can't find a Kova USB Device.\n");
    console_print("Error: Can't find a Kova USB Device.\n");
    return false;
  }
  service_log(kLogError, "Info: Open a KOVA USB device successfully.\n");
  console_print("Info: Open a KOVA USB device successfully.\n");
  if (!link_.claim()) {
    link_.close();
    return false;
  }
  // Ready before the line is written, so that the line tells a watcher that requests are taken.
  state_.device_ready.store(1);
  service_log(kLogError, "Info: claimed interface #0 successfully.\n");
  std::memset(buf_, 0, sizeof buf_);
  return true;
}

bool UsbWorker::cycle() {
  const size_t n = take_request();
  if (const int rc = device_write(n); rc < 0) {
    on_write_failure(rc == -ENODEV);
    return false;
  }
  if (device_read() < 0) {
    on_read_failure();
    return false;
  }
  if (frame::get_le32(buf_ + frame::kTagOffset) != 0) route_reply();
  else apply_stale_rule();
  return true;
}

size_t UsbWorker::take_request() {
  // An idle frame unless a request is taken; the whole first block is cleared so that its padding
  // carries nothing of an earlier reply.
  std::memset(buf_, 0, frame::kUsbBlock);
  taken_slot_ = -1;
  free_entry_ = -1;
  for (int e = 0; e < kInFlight; ++e) {
    if (in_flight_[e] == 0) {
      free_entry_ = e;
      break;
    }
  }
  if (free_entry_ < 0) return frame::kHeaderSize;  // the device holds 16 already
  // Nothing stored since a search found every slot written: the readers are not held up.
  if (!state_.requests_waiting.load()) return frame::kHeaderSize;

  std::lock_guard<std::mutex> lock(state_.task_mutex);
  for (int k = next_slot_; k < kSlotCount; ++k) {
    RequestSlot& slot = state_.slots[k];
    if (slot.socket == -1 || slot.sent_seq == slot.pending_seq) continue;
    std::memcpy(buf_, slot.frame, sizeof buf_);
    const uint32_t s = slot.pending_seq;
    in_flight_[free_entry_] = s;
    written_at_[free_entry_] = uint32_t(state_.clock());
    frame::to_device_header(buf_, s);
    slot.sent_seq = s;
    taken_slot_ = k;
    next_slot_ = k == kSlotCount - 1 ? 0 : k + 1;
    return frame::kHeaderSize + slot.payload_length;
  }
  // A search from slot 0 that found nothing has seen every slot; one from later has not.
  if (next_slot_ == 0) state_.requests_waiting.store(false);
  next_slot_ = 0;  // nothing from next_slot on: the next search starts at 0
  return frame::kHeaderSize;
}

void UsbWorker::send_to_slot_locked(int k, const uint8_t* data, size_t n) {
  // Sent under the task mutex so that the reader cannot close the socket (and the acceptor hand
  // its number to another client) in between; a send that never waits keeps the hold short.
  platform::sock_send_nowait(state_.slots[k].socket, data, n);
}

int UsbWorker::answer_waiting_slot_locked(uint32_t tag, const uint8_t* data, size_t n) {
  for (int k = 0; k < kSlotCount; ++k) {
    RequestSlot& slot = state_.slots[k];
    if (slot.socket == -1 || slot.pending_seq != tag) continue;
    // A request written twice (stale rule) may be answered twice: the client gets one answer.
    if (slot.replied_seq == tag) return -1;
    send_to_slot_locked(k, data, n);
    slot.replied_seq = tag;
    return k;
  }
  return -1;
}

void UsbWorker::route_reply() {
  const uint32_t tag = frame::get_le32(buf_ + frame::kTagOffset);
  frame::to_client_header(buf_);
  const size_t n = frame::kHeaderSize + frame::get_le32(buf_ + frame::kLengthOffset);
  int answered = -1;
  uint32_t request_code = 0;
  {
    std::lock_guard<std::mutex> lock(state_.task_mutex);
    answered = answer_waiting_slot_locked(tag, buf_, n);
    if (answered >= 0) request_code = frame::get_le32(state_.slots[answered].frame + frame::kCodeOffset);
  }
  // Traced outside the task mutex: the log's file work must not hold up the readers.
  if (answered >= 0 && frame_trace_on()) trace_reply(answered, request_code, buf_, n);
  for (uint32_t& entry : in_flight_) {
    if (entry == tag) {
      entry = 0;
      break;
    }
  }
}

void UsbWorker::apply_stale_rule() {
  const uint32_t now = uint32_t(state_.clock());
  auto aged = [&](uint32_t since) { return int64_t(int32_t(now - since)) >= timing_.stale_seconds; };
  std::lock_guard<std::mutex> lock(state_.task_mutex);
  for (RequestSlot& slot : state_.slots) {
    if (slot.socket == -1 || !aged(slot.queued_at)) continue;
    for (uint32_t& entry : in_flight_) {
      if (entry != 0 && entry == slot.pending_seq) {
        entry = 0;
        slot.sent_seq -= 1;  // counts as unsent again: written once more with the same tag
        state_.requests_waiting.store(true);
        break;
      }
    }
  }
  // An unanswered request that nobody waits for any more (its connection ended, or a newer
  // request replaced it) would hold its entry until the device is lost; if the device never
  // answers it, sixteen of them would stop all traffic. Its reply would be dropped anyway.
  for (int e = 0; e < kInFlight; ++e) {
    if (in_flight_[e] == 0 || !aged(written_at_[e])) continue;
    bool awaited = false;
    for (const RequestSlot& slot : state_.slots)
      if (slot.socket != -1 && slot.pending_seq == in_flight_[e]) awaited = true;
    if (!awaited) in_flight_[e] = 0;
  }
}

void UsbWorker::on_write_failure(bool device_gone) {
  state_.device_ready.store(0);
  link_.release_and_close();
  const uint32_t tag = frame::get_le32(buf_ + frame::kTagOffset);
  if (tag != 0 && taken_slot_ >= 0) {
    in_flight_[free_entry_] = 0;
    const auto f = frame::bridge_error_frame(frame::kBridgeWriteFailed);
    std::lock_guard<std::mutex> lock(state_.task_mutex);
    answer_waiting_slot_locked(tag, f.data(), f.size());
  }
  // A device that is gone (unplugged) answers none of the requests it held; after another write
  // error it may, once it is claimed again, so those keep their entries.
  if (device_gone) answer_in_flight_requests();
  answer_unwritten_requests();
}

void UsbWorker::on_read_failure() {
  state_.device_ready.store(0);
  link_.release_and_close();
  answer_in_flight_requests();
  answer_unwritten_requests();
}

void UsbWorker::answer_in_flight_requests() {
  const auto f = frame::bridge_error_frame(frame::kBridgeReadFailed);
  for (uint32_t& entry : in_flight_) {
    if (entry == 0) continue;
    {
      std::lock_guard<std::mutex> lock(state_.task_mutex);
      answer_waiting_slot_locked(entry, f.data(), f.size());
    }
    entry = 0;
  }
}

void UsbWorker::answer_unwritten_requests() {
  // device_ready is already 0, so the readers store nothing more until a device is claimed again:
  // after this sweep no request waits in a slot for a device that has gone.
  const auto f = frame::bridge_error_frame(frame::kBridgeNotReady);
  std::lock_guard<std::mutex> lock(state_.task_mutex);
  for (int k = 0; k < kSlotCount; ++k) {
    RequestSlot& slot = state_.slots[k];
    if (slot.socket == -1 || slot.sent_seq == slot.pending_seq) continue;
    // Consumed: the device found next never sees it, and its client is answered once.
    slot.sent_seq = slot.pending_seq;
    if (slot.replied_seq == slot.pending_seq) continue;  // answered by the device already
    send_to_slot_locked(k, f.data(), f.size());
    slot.replied_seq = slot.pending_seq;
  }
}

int UsbWorker::device_write(size_t n) {
  const int size = int(frame::usb_transfer_size(n));
  const int rc = link_.bulk_write(buf_, size, kWriteTimeoutMs);
  if (rc != size) {
    service_log(kLogError, "[%lu] device write failed. rc: %d.\n", (unsigned long)elapsed(), rc);
    return rc < 0 ? rc : -EIO;
  }
  return int(n);
}

int UsbWorker::device_read() {
  int rc = link_.bulk_read(buf_, int(frame::kUsbBlock), kFirstReadTimeoutMs);
  if (rc != int(frame::kUsbBlock)) {
    service_log(kLogError, "[%d] device read [1] failed rc: %d.", int(elapsed()), rc);
    return -1;
  }
  const uint32_t length = frame::get_be32(buf_ + frame::kLengthOffset);
  if (length > frame::kMaxPayload) {
    // The rest would not fit the 2048-byte buffer: nothing more is read.
    service_log(kLogError, "[%d] device read [2] failed. rc: %d.\n", int(elapsed()), -EOVERFLOW);
    return -1;
  }
  const size_t total = frame::kHeaderSize + length;
  const size_t rounded = frame::usb_transfer_size(total);
  if (rounded > frame::kUsbBlock) {
    const int rest = int(rounded - frame::kUsbBlock);
    rc = link_.bulk_read(buf_ + frame::kUsbBlock, rest, kSecondReadTimeoutMs);
    if (rc != rest) {
      service_log(kLogError, "[%d] device read [2] failed. rc: %d.\n", int(elapsed()), rc);
      return -1;
    }
  }
  return int(total);
}

}  // namespace bridge
