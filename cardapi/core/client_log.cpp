/*
 * Formats a message, stamps it with the local date and time, and appends it to the log file its
 * level selects; client_log and client_log_text apply the same level filter and file choice.
 */
#include "cardapi/core/client_log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/system.h"

namespace cardapi {

namespace {

constexpr size_t kMessageBuffer = 8192;

std::string vformat(const char* format, va_list args) {
  char buf[kMessageBuffer];
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) return {};
  // vsnprintf returns the full length even when it truncates, so the copy is capped at the
  // buffer's 8191 characters before the terminator.
  return std::string(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace

std::string format_log_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  return message;
}

void write_log_line(const std::string& path, const std::string& message) {
  platform::LocalStamp stamp = platform::local_stamp();
  std::string line = "<" + stamp.date + " " + stamp.time + "> " + message + "\n";
  platform::append_rotating_log(path, line, platform::kLogSizeLimit);
}

void client_log(int level, const char* format, ...) {
  if (level > kLogDebug) return;
  va_list args;
  va_start(args, format);
  std::string message = vformat(format, args);
  va_end(args);
  client_log_text(level, message);
}

void client_log_text(int level, const std::string& message) {
  if (level > kLogDebug) return;
  // Levels above debug were already dropped, so levels 0 and 1 both land in the error file.
  const char* name = level == kLogDebug ? "debug_log.txt" : "err_log.txt";
  write_log_line(platform::working_dir() + name, message);
}

}  // namespace cardapi
