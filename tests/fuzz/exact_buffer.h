// A heap buffer of exactly the size a function's contract names, so that ASan sees any byte
// written or read past it. Never null, not even for 0 bytes (some functions take null as absent).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace fuzzsupport {

class ExactBuffer {
 public:
  // Filled with a pattern, so that bytes a function leaves alone are not all zero.
  explicit ExactBuffer(size_t n) : bytes_(new uint8_t[n]), size_(n) {
    for (size_t i = 0; i < n; ++i) bytes_[i] = uint8_t(0xA5 ^ i);
  }
  ExactBuffer(const void* data, size_t n) : bytes_(new uint8_t[n]), size_(n) {
    if (n > 0) std::memcpy(bytes_.get(), data, n);
  }
  uint8_t* get() const { return bytes_.get(); }
  char* chars() const { return reinterpret_cast<char*>(bytes_.get()); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

}  // namespace fuzzsupport
