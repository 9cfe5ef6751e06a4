// The service log beside the program ("usb_err_log.txt" for levels below 2, "usb_debug_log.txt"
// for level 2) and the console messages. Neither adds a line feed: a message ends its line only
// if it ends in "\n".
#pragma once

namespace bridge {

inline constexpr int kLogError = 1;
inline constexpr int kLogDebug = 2;

// Writes "<date time> message" to the level's file; levels above 2 write nothing. Silent on
// every failure.
void service_log(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Writes the message to standard output and flushes it (the console may be a pipe or a file).
void console_print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace bridge
