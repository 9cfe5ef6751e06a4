/*
 * Holds the process-wide device handle and two mutexes, all read and changed under guard.
 * open_library_device creates them and close_library_device drops them. LibraryLock copies the
 * shared pointer while holding guard and locks it only after releasing guard, so a thread waiting
 * on a library lock does not stall open or close.
 */
#include "certkit/state.h"

#include <new>

#include "cardapi/include/sdf.h"
#include "certkit/include/certkit.h"

namespace certkit {

namespace {

struct State {
  std::mutex guard;
  void* device = nullptr;                      // guarded by guard
  std::shared_ptr<std::mutex> counter_lock;    // guarded by guard
  std::shared_ptr<std::mutex> list_lock;       // guarded by guard
};

State& state() {
  // A function-local static is built once, on first use, with thread-safe initialisation.
  static State s;
  return s;
}

}  // namespace

LibraryLock::LibraryLock(LockKind kind) {
  {
    std::lock_guard<std::mutex> hold(state().guard);
    // Null when no device is open, which makes the guard a no-op.
    mutex_ = kind == LockKind::counter ? state().counter_lock : state().list_lock;
  }
  if (mutex_) mutex_->lock();
}

LibraryLock::~LibraryLock() {
  if (mutex_) mutex_->unlock();
}

uint32_t open_library_device(void** device) {
  std::lock_guard<std::mutex> hold(state().guard);
  State& s = state();
  // A repeated open returns the stored handle without calling SDF_OpenDevice. Nothing counts
  // opens, so one close ends it for every caller.
  if (s.device != nullptr) {
    *device = s.device;
    return 0;
  }
  const uint32_t code = SDF_OpenDevice(device);
  if (code != 0) return code | CERTKIT_STAGE_OPEN_DEVICE;
  try {
    s.counter_lock = std::make_shared<std::mutex>();
  } catch (const std::bad_alloc&) {
    return CERTKIT_COUNTER_LOCK;
  }
  try {
    s.list_lock = std::make_shared<std::mutex>();
  } catch (const std::bad_alloc&) {
    s.counter_lock.reset();
    return CERTKIT_LIST_LOCK;
  }
  // The handle is recorded only after both locks exist, so a failure above leaves the state
  // looking closed.
  s.device = *device;
  return 0;
}

uint32_t close_library_device(void* device) {
  std::lock_guard<std::mutex> hold(state().guard);
  State& s = state();
  // Closing with no open device returns 0, and the argument is not compared with the stored
  // handle.
  if (s.device == nullptr) return 0;
  // These resets drop only the state's references; a guard still holding a mutex keeps it alive.
  s.counter_lock.reset();
  s.list_lock.reset();
  s.device = nullptr;
  const uint32_t code = SDF_CloseDevice(device);
  return code == 0 ? 0 : code | CERTKIT_STAGE_CLOSE_DEVICE;
}

}  // namespace certkit
