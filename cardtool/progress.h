// Progress of a long loop on standard error, only when standard error is a terminal: one line
// rewritten in place at most ten times a second, then a closing line with the rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cardtool {

class Progress {
 public:
  // unit: what is counted ("signatures", "bytes"); total 0 when unknown.
  Progress(std::string label, std::string unit, uint64_t total);
  ~Progress();
  void update(uint64_t done);

 private:
  void draw(bool last);
  std::string label_;
  std::string unit_;
  uint64_t total_;
  uint64_t done_ = 0;
  bool shown_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace cardtool
