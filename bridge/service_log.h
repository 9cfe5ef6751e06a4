// The service log beside the program ("usb_err_log.txt" for levels below 2, "usb_debug_log.txt"
// for level 2) and the console messages. Neither adds a line feed: a message ends its line only
// if it ends in "\n".
#pragma once

#include <string>

namespace bridge {

inline constexpr int kLogError = 1;
inline constexpr int kLogDebug = 2;

// Writes "<date time> message" to the level's file; levels above 2 write nothing. Silent on
// every failure.
void service_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same for a message already made, of any length (the frame traces).
void service_log_text(int level, const std::string& message);
// Moves both log files to `dir` (ending in '/'); empty goes back to the program's directory.
// Tests that run the bridge's threads in-process keep their logs apart with it; the program
// never calls it.
void set_service_log_dir(const std::string& dir);
// Writes the message to standard output and flushes it (the console may be a pipe or a file).
void console_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bridge
