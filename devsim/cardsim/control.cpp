/*
 * Turns one control line into a fault or a query on the device core, the link or the state store,
 * and returns the one-line answer. The line is split on whitespace and the first word picks the
 * command. The argument count must match exactly, or the answer is "error unknown command".
 * Numeric arguments go through parse_number.
 */
#include "devsim/cardsim/control.h"

#include <sstream>
#include <vector>

namespace cardsim {
namespace {

constexpr long kMaxCount = 1000000;
constexpr long kMaxDelayMs = 600000;

// A whole decimal number within 0..limit.
bool parse_number(const std::string& text, long limit, int* out) {
  // At most nine digits keep v below 10^9, so the long cannot overflow. Signs, spaces and an empty
  // word are rejected, and "007" gives 7.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > limit) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

std::string handle_control(const std::string& line, DeviceCore* core, LinkServer* link,
                           StateStore* store) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return "error empty command";
  const std::string& cmd = words[0];
  const size_t args = words.size() - 1;

  if (cmd == "drop" && args == 1) {
    int n;
    if (!parse_number(words[1], kMaxCount, &n)) return "error bad count";
    core->drop_next(n);
    return "ok";
  }
  // The count is optional and defaults to 1, so "delay 250" holds back only the next reply, by 250
  // ms.
  if (cmd == "delay" && (args == 1 || args == 2)) {
    int ms, n = 1;
    if (!parse_number(words[1], kMaxDelayMs, &ms)) return "error bad delay";
    if (args == 2 && !parse_number(words[2], kMaxCount, &n)) return "error bad count";
    core->delay_next(ms, n);
    return "ok";
  }
  if (cmd == "short" && args == 0) {
    core->arm_short_block();
    return "ok";
  }
  if (cmd == "biglen" && args == 0) {
    core->arm_big_length();
    return "ok";
  }
  if (cmd == "cut" && args == 0) {
    link->cut();
    return "ok";
  }
  if (cmd == "failsave" && args == 1) {
    int n;
    if (!parse_number(words[1], kMaxCount, &n)) return "error bad count";
    store->fail_next_saves(n);
    return "ok";
  }
  if (cmd == "stats" && args == 0) return "ok " + core->stats();
  return "error unknown command";
}

}  // namespace cardsim
