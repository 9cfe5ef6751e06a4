/*
 * Wraps the device and its sessions for the benchmarks: CARDAPI_CONFIG is set before the device
 * opens, sessions open in a batch and close together, and error_ holds the last failing call's
 * code.
 */
#include "bench/stack.h"

#include <cstdlib>

#include "sdf.h"

namespace bench {

Stack::Stack(const std::string& cardcfg_path) {
  ::setenv("CARDAPI_CONFIG", cardcfg_path.c_str(), 1);
  error_ = uint32_t(SDF_OpenDevice(&device_));
  if (error_ != 0) device_ = nullptr;
}

Stack::~Stack() {
  close_sessions();
  if (device_) SDF_CloseDevice(device_);
}

bool Stack::open_sessions(int n) {
  for (int i = 0; i < n; ++i) {
    void* s = nullptr;
    error_ = uint32_t(SDF_OpenSession(device_, &s));
    // Sessions opened before the failure stay listed and are closed later.
    if (error_ != 0) return false;
    sessions_.push_back(s);
  }
  return true;
}

void Stack::close_sessions() {
  for (void* s : sessions_) SDF_CloseSession(s);
  sessions_.clear();
}

bool Stack::random32(int i) {
  unsigned char out[32];
  return SDF_GenerateRandom(sessions_[size_t(i)], sizeof out, out) == 0;
}

}  // namespace bench
