// Lower-case hexadecimal text of a byte string, for the demo applications' output.
#pragma once

#include <cstddef>
#include <string>

inline std::string hex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}
