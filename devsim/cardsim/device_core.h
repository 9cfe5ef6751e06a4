// The running device behind the link: requests queue for a small worker pool that runs the
// firmware: commands that only read the state side by side, the others alone, persisting every
// change before the reply becomes visible;
// completed replies wait until the link thread sends them, in completion order. Also holds the
// faults armed through the control socket and the request counters.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/cardsim/state_store.h"
#include "devsim/firmware/device_state.h"

namespace cardsim {

using Clock = std::chrono::steady_clock;

inline constexpr size_t kMaxOutstanding = 16;

class DeviceCore {
 public:
  DeviceCore(firmware::DeviceState state, StateStore* store, int workers);
  ~DeviceCore();
  DeviceCore(const DeviceCore&) = delete;
  DeviceCore& operator=(const DeviceCore&) = delete;

  // A request frame (tag not 0) as written by the host.
  void submit(const uint8_t* frame, size_t n);
  void count_idle();
  // Moves the first completed reply whose delay has passed into *reply_frame; waits for one
  // until the deadline. False when none is ready by then.
  bool take_reply(Clock::time_point deadline, std::vector<uint8_t>* reply_frame);
  // Whether a request is queued, running or waiting to be sent.
  bool has_outstanding();
  // The link went away: replies still in the device are lost, as on a real unplug.
  void forget_link();

  // Faults armed from the control socket.
  void drop_next(int count);
  void delay_next(int ms, int count);
  void arm_short_block();
  void arm_big_length();
  // Consumed by the link thread for the next reply that carries a frame.
  bool take_short_block();
  bool take_big_length();
  // "requests=<n> idle=<n> code_<hex>=<n> ..."
  std::string stats();

 private:
  struct Job {
    std::vector<uint8_t> frame;
    uint64_t generation = 0;
    bool drop = false;
    int delay_ms = 0;
  };
  struct Done {
    std::vector<uint8_t> frame;
    Clock::time_point ready_at;
  };

  void worker_loop();
  std::vector<uint8_t> run_firmware(const std::vector<uint8_t>& request);

  StateStore* store_;

  // Readers of the state share state_mu_; a command that may change it holds it alone. A changing
  // command first takes turn_mu_, which readers pass through on their way in, so a steady stream
  // of readers cannot keep it waiting.
  std::mutex turn_mu_;
  std::shared_mutex state_mu_;
  firmware::DeviceState state_;  // guarded by state_mu_

  std::mutex mu_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<Job> jobs_;               // guarded by mu_
  std::deque<Done> done_;              // guarded by mu_
  size_t running_ = 0;                 // guarded by mu_: jobs taken by workers
  uint64_t generation_ = 0;            // guarded by mu_: bumped when the link goes away
  bool stopping_ = false;              // guarded by mu_
  int drop_left_ = 0;                  // guarded by mu_
  int delay_left_ = 0;                 // guarded by mu_
  int delay_ms_ = 0;                   // guarded by mu_
  bool short_armed_ = false;           // guarded by mu_
  bool big_length_armed_ = false;      // guarded by mu_
  uint64_t requests_ = 0;              // guarded by mu_
  uint64_t idle_ = 0;                  // guarded by mu_
  std::map<uint16_t, uint64_t> by_code_;  // guarded by mu_

  std::vector<std::thread> workers_;
};

}  // namespace cardsim
