// Manual-reset event: stays signalled until reset, waking every waiter.
#pragma once

#if defined(_WIN32)

namespace platform {

// A Windows event object: unnamed, manual-reset, created not signalled (CreateEventA), waited on
// with WaitForSingleObject.
class ManualResetEvent {
 public:
  ManualResetEvent();
  ~ManualResetEvent();
  ManualResetEvent(const ManualResetEvent&) = delete;
  ManualResetEvent& operator=(const ManualResetEvent&) = delete;

  void set();
  void reset();
  void wait();
  // True when signalled within the time-out.
  bool wait_for(int timeout_ms);
  bool is_set();

 private:
  void* handle_;  // the event's HANDLE
};

}  // namespace platform

#else

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class ManualResetEvent {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(mu_);
    signalled_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard<std::mutex> lock(mu_);
    signalled_ = false;
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return signalled_; });
  }
  // True when signalled within the time-out.
  bool wait_for(int timeout_ms) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return signalled_; });
  }
  bool is_set() {
    std::lock_guard<std::mutex> lock(mu_);
    return signalled_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool signalled_ = false;  // guarded by mu_
};

}  // namespace platform

#endif
