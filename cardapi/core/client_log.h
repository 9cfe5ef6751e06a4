// The failure log of the library: one line per failure that a layer detects, written to
// "err_log.txt" (levels 0 and 1) or "debug_log.txt" (level 2) in the application's working
// directory. Lines read "<YYYY-mm-dd HH:MM:SS> message\n"; a file above 0xB4000 bytes is moved
// aside to its name followed by the time of day before the next line. Never fails visibly.
// Never pass a key, password or other secret as a log argument.
#pragma once

#include <string>

namespace cardapi {

inline constexpr int kLogError = 1;  // every message of the library
inline constexpr int kLogDebug = 2;

void client_log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a message already made, of any length (the frame traces).
void client_log_text(int level, const std::string& message);

// The line writer behind client_log, for a given file; also used by the tests.
void write_log_line(const std::string& path, const std::string& message);
// The message as client_log formats it: at most 8191 characters.
std::string format_log_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cardapi
