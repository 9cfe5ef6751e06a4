// The terminal, for interactive tools: whether a stream is one, and a password read without echo.
#pragma once

#include <string>

namespace platform {

enum class Stream { kInput, kOutput, kError };

bool is_terminal(Stream stream);

// Writes the prompt to the controlling terminal and reads one line from it with echo off (the
// line feed is not kept). False when the process has no terminal or the read fails.
bool read_password(const std::string& prompt, std::string* out);

// Overwrites a string's characters in a way the compiler keeps, before the string is dropped.
void wipe(std::string* secret);

}  // namespace platform
