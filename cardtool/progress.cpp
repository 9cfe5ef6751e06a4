/*
 * Reports a counter on stderr. update stores every count but redraws only when stderr is a
 * terminal and at least kRedraw has passed since the last draw. The destructor draws a final line
 * that ends with the elapsed time and a newline.
 */
#include "cardtool/progress.h"

#include <cstdio>

#include "platform/terminal.h"

namespace cardtool {

namespace {
constexpr auto kRedraw = std::chrono::milliseconds(100);
}

Progress::Progress(std::string label, std::string unit, uint64_t total)
    : label_(std::move(label)),
      unit_(std::move(unit)),
      total_(total),
      shown_(platform::is_terminal(platform::Stream::kError)),
      start_(std::chrono::steady_clock::now()),
      drawn_(start_) {}

Progress::~Progress() {
  // Nothing is printed if progress was never reported, so a loop that fails on its first step
  // leaves stderr untouched.
  if (shown_ && done_ > 0) draw(true);
}

void Progress::update(uint64_t done) {
  done_ = done;
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - drawn_ < kRedraw) return;
  drawn_ = now;
  draw(false);
}

void Progress::draw(bool last) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // The rate is counted per second since construction: 50 done after 2.5 s shows 20.0/s.
  const double rate = seconds > 0 ? double(done_) / seconds : 0;
  if (total_ > 0)
    std::fprintf(stderr, "\r%s: %llu/%llu %s, %.1f/s", label_.c_str(), (unsigned long long)done_,
                 (unsigned long long)total_, unit_.c_str(), rate);
  else
    std::fprintf(stderr, "\r%s: %llu %s, %.1f/s", label_.c_str(), (unsigned long long)done_,
                 unit_.c_str(), rate);
  // Only the final draw ends the line; earlier draws start with \r so each one overwrites the
  // last.
  if (last) std::fprintf(stderr, " in %.2f s\n", seconds);
  std::fflush(stderr);
}

}  // namespace cardtool
