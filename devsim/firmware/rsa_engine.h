// The device's RSA arithmetic: raw (unpadded) public and private operations on numbers that
// travel big-endian and right-aligned in fixed fields, and key pairs completed from the CRT values
// in which the host hands them over. Keys of 1024 to 2048 bits; every number of a RsaKeyPair is
// kept without leading zero bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devsim/firmware/device_state.h"
#include "frame/bytes.h"

namespace firmware {

inline constexpr uint32_t kRsaMinBits = 1024;
inline constexpr uint32_t kRsaMaxBits = 2048;
inline constexpr uint32_t kRsaGeneratedExponent = 65537;
inline constexpr size_t kRsaBlockSize = 256;  // input, result and modulus fields
inline constexpr size_t kRsaHalfSize = 128;   // fields of p, q, dp, dq and qinv

inline bool valid_rsa_bits(uint32_t bits) { return bits >= kRsaMinBits && bits <= kRsaMaxBits; }

enum class RsaResult {
  kOk,
  kBadInput,  // the input is not smaller than the modulus
  kBadKey,    // the numbers do not form a usable key of 1024..2048 bits
  kFailed,    // the arithmetic itself failed
};

// out = in^e mod n, over the key's n and e. in and out are kRsaBlockSize bytes, right-aligned.
RsaResult rsa_public_raw(const RsaKeyPair& key, const uint8_t* in, uint8_t* out);

// out = in^d mod n in CRT form, over the key's bits, e, p, q, dp, dq and qinv (n and d are not
// needed). The result is checked with the public exponent before it is given out, so numbers that
// are no key are refused (kBadKey) instead of answered with a wrong result.
RsaResult rsa_private_raw(const RsaKeyPair& key, const uint8_t* in, uint8_t* out);

// Completes a key pair given by bits, e and its CRT values (and n, when it is not empty, which
// must then equal p * q): sets n and d. False when the numbers do not form a valid key pair
// (primes, CRT values and exponent checked).
bool rsa_complete_from_crt(RsaKeyPair* key);

// The exponent of the key prefixes as the big-endian bytes that a RsaKeyPair keeps.
std::vector<uint8_t> rsa_exponent_bytes(uint32_t e);

// A number from a fixed big-endian field, leading zero bytes dropped.
template <typename Bytes>
bool read_number(frame::ByteReader& r, size_t width, Bytes* out) {
  const uint8_t* p = r.view(width);
  if (p == nullptr) return false;
  size_t skip = 0;
  while (skip < width && p[skip] == 0) ++skip;
  out->assign(p + skip, p + width);
  return true;
}

// A number right-aligned in a field of `width` bytes; a number longer than the field is not
// written and leaves the writer failed.
template <typename Bytes>
void put_number(frame::ByteWriter& w, const Bytes& number, size_t width) {
  if (number.size() > width) {
    w.put_zeros(w.remaining() + 1);  // fails the writer
    return;
  }
  w.put_zeros(width - number.size()).put_bytes(number.data(), number.size());
}

// The CRT values as they travel: p, q, dp, dq and qinv, each in a field of kRsaHalfSize bytes.
bool read_crt_fields(frame::ByteReader& r, RsaKeyPair* key);

}  // namespace firmware
