/*
 * Builds DER elements by putting a tag and a length before the content, and reads them back with
 * Reader. Reader walks a buffer one element at a time and latches a failure flag on the first
 * malformed or overlong element, so every later read fails too. tlv underlies integer, bit_string
 * and sequence. The tagged next underlies the nested-reader and INTEGER reads.
 */
#include "cardtool/der.h"

#include <cstring>

namespace cardtool::der {

Bytes tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(uint8_t(n));
  } else {
    Bytes length;
    // Builds big-endian length bytes with no leading zeros: n = 300 (0x012C) gives 01 2C, so the
    // length field is 82 01 2C.
    for (size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), uint8_t(v));
    out.push_back(uint8_t(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes integer(const uint8_t* magnitude, size_t n) {
  size_t first = 0;
  while (first < n && magnitude[first] == 0) ++first;
  // Example: magnitude 00 00 80 gives first = 2 and pad = 1, so the content is 00 80. An all-zero
  // magnitude gives first = n and pad = 1, so the content is a single 00.
  const size_t pad = (first == n || (magnitude[first] & 0x80) != 0) ? 1 : 0;
  Bytes content(pad + (n - first), 0);
  if (n > first) std::memcpy(content.data() + pad, magnitude + first, n - first);
  return tlv(kInteger, content);
}

Bytes bit_string(const Bytes& bits) {
  Bytes content{0};  // no unused bits in the last byte
  content.insert(content.end(), bits.begin(), bits.end());
  return tlv(kBitString, content);
}

Bytes sequence(std::initializer_list<Bytes> items) {
  Bytes content;
  for (const Bytes& item : items) content.insert(content.end(), item.begin(), item.end());
  return tlv(kSequence, content);
}

bool Reader::next(uint8_t tag, const uint8_t** content, size_t* size) {
  // Comparing size_ - pos_ rather than pos_ + 2 cannot overflow, because pos_ never passes size_
  // after a successful read.
  if (!ok_ || size_ - pos_ < 2 || data_[pos_] != tag) return fail();
  size_t p = pos_ + 1;
  size_t length = data_[p++];
  if (length & 0x80) {
    const size_t count = length & 0x7F;
    // Long form only where short form cannot say it, without leading zero bytes.
    if (count == 0 || count > sizeof(size_t) || size_ - p < count || data_[p] == 0) return fail();
    length = 0;
    for (size_t i = 0; i < count; ++i) length = length << 8 | data_[p++];
    // A long form that holds a value under 128 would be non-minimal, e.g. 81 05, so it is refused.
    if (length < 0x80) return fail();
  }
  if (size_ - p < length) return fail();
  *content = data_ + p;
  *size = length;
  pos_ = p + length;
  return true;
}

bool Reader::next(uint8_t tag, Reader* content) {
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!next(tag, &p, &n)) return false;
  *content = Reader(p, n);
  return true;
}

bool Reader::next_unsigned(uint8_t* out, size_t width) {
  const uint8_t* p = nullptr;
  size_t n = 0;
  if (!next(kInteger, &p, &n)) return false;
  if (n == 0 || (p[0] & 0x80) != 0) return fail();            // empty or negative
  if (n > 1 && p[0] == 0 && (p[1] & 0x80) == 0) return fail();  // not minimal
  // Drops the one sign byte allowed before a first byte with its high bit set, then right-aligns:
  // 00 FF into width 4 gives 00 00 00 FF.
  if (p[0] == 0) {
    ++p;
    --n;
  }
  if (n > width) return fail();
  std::memset(out, 0, width - n);
  if (n != 0) std::memcpy(out + width - n, p, n);
  return true;
}

}  // namespace cardtool::der
