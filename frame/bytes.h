// Fixed-endian encode/decode helpers and bounded byte views.
// Every field that crosses a link goes through these: no struct is ever copied onto the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace frame {

inline uint32_t get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline uint32_t get_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline uint16_t get_be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline void put_be16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline uint32_t byte_swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Writes fields into a caller's buffer of fixed capacity. A write that does not fit is not made
// and leaves the writer failed; check ok() once after a run of puts.
class ByteWriter {
 public:
  ByteWriter(uint8_t* buf, size_t capacity) : buf_(buf), cap_(capacity) {}

  ByteWriter& put_u8(uint8_t v) {
    if (uint8_t* p = take(1)) *p = v;
    return *this;
  }
  ByteWriter& put_be16(uint16_t v) {
    if (uint8_t* p = take(2)) frame::put_be16(p, v);
    return *this;
  }
  ByteWriter& put_be32(uint32_t v) {
    if (uint8_t* p = take(4)) frame::put_be32(p, v);
    return *this;
  }
  ByteWriter& put_le32(uint32_t v) {
    if (uint8_t* p = take(4)) frame::put_le32(p, v);
    return *this;
  }
  ByteWriter& put_bytes(const void* src, size_t n) {
    if (n == 0) return *this;
    if (uint8_t* p = take(n)) std::memcpy(p, src, n);
    return *this;
  }
  ByteWriter& put_zeros(size_t n) {
    if (n == 0) return *this;
    if (uint8_t* p = take(n)) std::memset(p, 0, n);
    return *this;
  }

  bool ok() const { return ok_; }
  size_t size() const { return pos_; }
  size_t remaining() const { return cap_ - pos_; }

 private:
  uint8_t* take(size_t n) {
    if (!ok_ || n > cap_ - pos_) {
      ok_ = false;
      return nullptr;
    }
    uint8_t* p = buf_ + pos_;
    pos_ += n;
    return p;
  }
  uint8_t* buf_;
  size_t cap_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// Reads fields from a buffer of known size. A read past the end yields zeros and leaves the
// reader failed, so a truncated message is detected by one ok() check after the gets.
class ByteReader {
 public:
  ByteReader(const uint8_t* buf, size_t size) : buf_(buf), size_(size) {}

  uint8_t get_u8() {
    const uint8_t* p = take(1);
    return p ? *p : 0;
  }
  uint16_t get_be16() {
    const uint8_t* p = take(2);
    return p ? frame::get_be16(p) : 0;
  }
  uint32_t get_be32() {
    const uint8_t* p = take(4);
    return p ? frame::get_be32(p) : 0;
  }
  uint32_t get_le32() {
    const uint8_t* p = take(4);
    return p ? frame::get_le32(p) : 0;
  }
  bool get_bytes(void* dst, size_t n) {
    if (n == 0) return ok_;
    const uint8_t* p = take(n);
    if (p) std::memcpy(dst, p, n);
    else std::memset(dst, 0, n);
    return p != nullptr;
  }
  // A view of the next n bytes without copying; nullptr when they are not all there.
  const uint8_t* view(size_t n) { return take(n); }
  bool skip(size_t n) { return take(n) != nullptr || n == 0; }

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return size_ - pos_; }

 private:
  const uint8_t* take(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return nullptr;
    }
    const uint8_t* p = buf_ + pos_;
    pos_ += n;
    return p;
  }
  const uint8_t* buf_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace frame
