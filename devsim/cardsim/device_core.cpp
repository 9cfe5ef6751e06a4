/*
 * Runs request frames through the firmware on a pool of worker threads and queues their replies
 * for the link thread. submit counts the request, applies the armed drop and delay faults and
 * queues a Job, or queues a busy reply at once when the device is full. A worker runs the Job and
 * appends a Done entry, which take_reply hands out once its ready time has passed. forget_link
 * bumps the generation, so jobs still running when the link goes away leave no reply.
 */
#include "devsim/cardsim/device_core.h"

#include <cstdio>

#include "devsim/firmware/dispatch.h"
#include "frame/protocol.h"
#include "frame/bytes.h"
#include "frame/frame.h"

namespace cardsim {

DeviceCore::DeviceCore(firmware::DeviceState state, StateStore* store, int workers)
    : store_(store), state_(std::move(state)) {
  for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

DeviceCore::~DeviceCore() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Workers see stopping_ when they wake and return without running the jobs still queued.
    stopping_ = true;
  }
  work_cv_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void DeviceCore::submit(const uint8_t* frame, size_t n) {
  std::vector<uint8_t> request(frame, frame + n);
  std::unique_lock<std::mutex> lock(mu_);
  ++requests_;
  // The count by command code is kept only when the frame holds a whole header; the 32-bit field
  // is truncated to 16 bits for the map key.
  if (n >= frame::kHeaderSize) ++by_code_[static_cast<uint16_t>(frame::get_be32(frame + frame::kCodeOffset))];
  Job job{std::move(request), generation_, false, 0};
  // A dropped job still runs and may change the state; worker_loop throws away only its reply.
  if (drop_left_ > 0) {
    --drop_left_;
    job.drop = true;
  }
  if (delay_left_ > 0) {
    --delay_left_;
    job.delay_ms = delay_ms_;
  }
  // The busy reply joins done_ with a ready time of now, so the next take_reply sends it.
  if (jobs_.size() + running_ + done_.size() >= kMaxOutstanding) {
    // The host keeps at most 16 requests in the device; one more is refused at once.
    done_.push_back({firmware::build_reply_frame(frame + frame::kTagOffset, frame::kStatusBusy, {}),
                     Clock::now()});
    done_cv_.notify_all();
    return;
  }
  jobs_.push_back(std::move(job));
  work_cv_.notify_one();
}

void DeviceCore::count_idle() {
  std::lock_guard<std::mutex> lock(mu_);
  ++idle_;
}

std::vector<uint8_t> DeviceCore::run_firmware(const std::vector<uint8_t>& request) {
  if (firmware::frame_reads_only(request.data(), request.size())) {
    { std::lock_guard<std::mutex> turn(turn_mu_); }
    std::shared_lock<std::shared_mutex> lock(state_mu_);
    const firmware::DeviceState& state = state_;
    return firmware::dispatch_frame(state, request.data(), request.size()).frame;
  }
  std::lock_guard<std::mutex> turn(turn_mu_);
  std::lock_guard<std::shared_mutex> lock(state_mu_);
  firmware::FrameReply reply = firmware::dispatch_frame(state_, request.data(), request.size());
  if (reply.state_changed && !store_->save(state_)) {
    // A change that cannot be kept is not acknowledged as a success, and it is undone: left in
    // memory, the next successful save would write it after all.
    std::fprintf(stderr, "cardsim: cannot save the device state in %s\n", store_->state_path().c_str());
    store_->restore_last_saved(&state_);
    return firmware::build_reply_frame(request.data() + frame::kTagOffset,
                                       frame::kStatusInternalError, {});
  }
  return std::move(reply.frame);
}

void DeviceCore::worker_loop() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    work_cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    ++running_;
    lock.unlock();
    std::vector<uint8_t> reply = run_firmware(job.frame);
    lock.lock();
    --running_;
    // A reply from before forget_link carries an older generation and is discarded, as is a
    // dropped one. running_ is still lowered first, so has_outstanding stays correct.
    if (job.drop || job.generation != generation_) continue;
    // The delay counts from completion: a 200 ms delay on a job finished at t makes the reply
    // ready at t+200 ms.
    done_.push_back({std::move(reply), Clock::now() + std::chrono::milliseconds(job.delay_ms)});
    done_cv_.notify_all();
  }
}

bool DeviceCore::take_reply(Clock::time_point deadline, std::vector<uint8_t>* reply_frame) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    Clock::time_point now = Clock::now();
    Clock::time_point wake = deadline;
    for (auto it = done_.begin(); it != done_.end(); ++it) {
      // The scan takes the first ready entry in completion order, so later replies that are
      // already ready overtake a delayed one.
      if (it->ready_at <= now) {
        *reply_frame = std::move(it->frame);
        done_.erase(it);
        return true;
      }
      if (it->ready_at < wake) wake = it->ready_at;
    }
    if (now >= deadline) return false;
    // Sleeps until the earliest pending ready time or the deadline, whichever comes first; a new
    // reply notifies done_cv_ and wakes it sooner.
    done_cv_.wait_until(lock, wake);
  }
}

bool DeviceCore::has_outstanding() {
  std::lock_guard<std::mutex> lock(mu_);
  return !jobs_.empty() || running_ > 0 || !done_.empty();
}

void DeviceCore::forget_link() {
  std::lock_guard<std::mutex> lock(mu_);
  ++generation_;
  jobs_.clear();
  done_.clear();
}

void DeviceCore::drop_next(int count) {
  std::lock_guard<std::mutex> lock(mu_);
  // Replaces any count left over rather than adding to it.
  drop_left_ = count;
}

void DeviceCore::delay_next(int ms, int count) {
  std::lock_guard<std::mutex> lock(mu_);
  delay_ms_ = ms;
  delay_left_ = count;
}

void DeviceCore::arm_short_block() {
  std::lock_guard<std::mutex> lock(mu_);
  short_armed_ = true;
}

void DeviceCore::arm_big_length() {
  std::lock_guard<std::mutex> lock(mu_);
  big_length_armed_ = true;
}

bool DeviceCore::take_short_block() {
  std::lock_guard<std::mutex> lock(mu_);
  bool armed = short_armed_;
  short_armed_ = false;
  return armed;
}

bool DeviceCore::take_big_length() {
  std::lock_guard<std::mutex> lock(mu_);
  bool armed = big_length_armed_;
  big_length_armed_ = false;
  return armed;
}

std::string DeviceCore::stats() {
  std::lock_guard<std::mutex> lock(mu_);
  std::string out = "requests=" + std::to_string(requests_) + " idle=" + std::to_string(idle_);
  for (const auto& [code, count] : by_code_) {
    char name[16];
    // Code 0x1a gives "code_001a"; the map lists codes in ascending order.
    std::snprintf(name, sizeof name, "code_%04x", code);
    out += std::string(" ") + name + "=" + std::to_string(count);
  }
  return out;
}

}  // namespace cardsim
