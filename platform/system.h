// Paths, clock and file probes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Directory of the running program (from /proc/self/exe), with a trailing '/'.
std::string program_dir();
// Directory of the shared object (or program) that contains the given address, with a trailing
// '/'; empty when it cannot be found.
std::string module_dir(const void* address_in_module);
// Current working directory with a trailing '/'.
std::string working_dir();

// Size of a file in bytes, or -1 when it cannot be opened.
int64_t file_size(const std::string& path);

// n bytes from the operating system's cryptographic random source; false when it fails (out is
// then not to be used).
bool system_random(uint8_t* out, size_t n);

// Seconds of the system clock.
int64_t now_seconds();
void sleep_ms(int ms);

// Local date "%Y-%m-%d" and time of day "%H:%M:%S", from one reading of the clock.
struct LocalStamp {
  std::string date;
  std::string time;
};
LocalStamp local_stamp();

// Appends text to a log file, first moving a file larger than limit bytes aside to the path
// followed by the time of day (an older file of that name is deleted). Every failure is silent:
// logging must never stop the caller.
void append_rotating_log(const std::string& path, const std::string& text, int64_t limit);
inline constexpr int64_t kLogSizeLimit = 0xB4000;

}  // namespace platform
