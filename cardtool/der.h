// A small DER writer and a strict reader: enough for public keys (SubjectPublicKeyInfo) and SM2
// signatures (a SEQUENCE of two INTEGERs), the forms in which cardtool meets other tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace cardtool {

using Bytes = std::vector<uint8_t>;

namespace der {

inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kOid = 0x06;
inline constexpr uint8_t kSequence = 0x30;

// Tag, length (short or long form, minimal) and content.
Bytes tlv(uint8_t tag, const Bytes& content);
// A non-negative INTEGER from a big-endian magnitude of any width: leading zero bytes dropped, one
// zero byte put back before a first byte with its high bit set; zero is 02 01 00.
Bytes integer(const uint8_t* magnitude, size_t n);
// A BIT STRING whose bits fill whole bytes.
Bytes bit_string(const Bytes& bits);
Bytes sequence(std::initializer_list<Bytes> items);

// Reads elements one after another from a buffer. Refuses what DER forbids (indefinite or
// non-minimal lengths) and anything running past the buffer; a refused read fails the reader.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit Reader(const Bytes& bytes) : Reader(bytes.data(), bytes.size()) {}

  // The next element must have this tag: its content in *content (a reader over it).
  bool next(uint8_t tag, Reader* content);
  // The same, as a pointer and a size.
  bool next(uint8_t tag, const uint8_t** content, size_t* size);
  // A non-negative INTEGER in minimal form, right-aligned into width bytes (false when it does
  // not fit).
  bool next_unsigned(uint8_t* out, size_t width);

  bool at_end() const { return ok_ && pos_ == size_; }
  bool ok() const { return ok_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  bool fail() {
    ok_ = false;
    return false;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace der
}  // namespace cardtool
