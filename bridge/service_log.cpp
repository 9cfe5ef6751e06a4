/*
 * Formats messages and appends them, stamped with local date and time, to a rotating file chosen
 * by level. The directory is a mutex-guarded override, or else the program's directory.
 */
#include "bridge/service_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/system.h"

namespace bridge {

namespace {
constexpr size_t kFormatBuffer = 2048;

std::mutex g_dir_mutex;
std::string g_dir;  // guarded by g_dir_mutex; empty: the program's directory

std::string log_dir() {
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    // The override is copied out while the lock is held.
    if (!g_dir.empty()) return g_dir;
  }
  return platform::program_dir();
}
}  // namespace

void set_service_log_dir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  g_dir = dir;
}

void service_log(int level, const char* fmt, ...) {
  if (level > kLogDebug) return;
  char message[kFormatBuffer];
  va_list args;
  va_start(args, fmt);
  // A message longer than 2047 characters is cut short. A negative result means formatting failed,
  // and nothing is written.
  int n = std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  if (n < 0) return;
  service_log_text(level, message);
}

void service_log_text(int level, const std::string& message) {
  if (level > kLogDebug) return;
  // Level 1 or below goes to the error file and level 2 to the debug file.
  const char* name = level < kLogDebug ? "usb_err_log.txt" : "usb_debug_log.txt";
  const platform::LocalStamp stamp = platform::local_stamp();
  std::string line = "<" + stamp.date + " " + stamp.time + "> " + message;
  platform::append_rotating_log(log_dir() + name, line, platform::kLogSizeLimit);
}

void console_print(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vprintf(fmt, args);
  va_end(args);
  std::fflush(stdout);
}

}  // namespace bridge
