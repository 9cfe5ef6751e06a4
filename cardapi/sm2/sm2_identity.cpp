// The signer's identity value Z input: what the library hashes on the device before the message
// when a hash starts with an SM2 public key.
#include <array>

#include "cardapi/keys/key_block.h"
#include "cardapi/sm2/sm2.h"
#include "frame/bytes.h"

namespace cardapi {
namespace {

// Parameters a, b, xG, yG of the recommended 256-bit SM2 curve.
constexpr uint8_t kCurveParams[4 * kSm2Coord] = {
    0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC,
    0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E, 0x4B, 0xCF, 0x65, 0x09, 0xA7,
    0xF3, 0x97, 0x89, 0xF5, 0x15, 0xAB, 0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93,
    0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04, 0x46, 0x6A, 0x39, 0xC9, 0x94,
    0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66, 0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7,
    0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE, 0xE3, 0x6B, 0x69, 0x21, 0x53,
    0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A, 0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0};

// The field prime p of the curve.
constexpr uint8_t kFieldPrime[kSm2Coord] = {
    0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Numbers below 2^288 as nine 32-bit limbs, least significant first: just enough arithmetic modulo
// p to test the curve equation, without a big-number library in cardapi.
using Limbs = std::array<uint32_t, 9>;

Limbs from_bytes(const uint8_t* be) {
  Limbs n{};
  for (int i = 0; i < 8; ++i) n[size_t(i)] = frame::get_be32(be + 28 - 4 * i);
  return n;
}

bool less(const Limbs& a, const Limbs& b) {
  for (int i = 8; i >= 0; --i)
    if (a[size_t(i)] != b[size_t(i)]) return a[size_t(i)] < b[size_t(i)];
  return false;
}

void subtract(Limbs& a, const Limbs& b) {
  int64_t borrow = 0;
  for (size_t i = 0; i < 9; ++i) {
    int64_t d = int64_t(a[i]) - b[i] - borrow;
    borrow = d < 0;
    a[i] = uint32_t(d + (borrow << 32));
  }
}

// a * b mod p, for a, b < p: the 512-bit product reduced one bit at a time.
Limbs mul_mod(const Limbs& a, const Limbs& b, const Limbs& p) {
  uint32_t product[16] = {};
  for (size_t i = 0; i < 8; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < 8; ++j) {
      uint64_t t = uint64_t(a[i]) * b[j] + product[i + j] + carry;
      product[i + j] = uint32_t(t);
      carry = t >> 32;
    }
    product[i + 8] = uint32_t(carry);
  }
  Limbs r{};
  for (int bit = 511; bit >= 0; --bit) {
    for (int i = 8; i > 0; --i) r[size_t(i)] = r[size_t(i)] << 1 | r[size_t(i - 1)] >> 31;
    r[0] = r[0] << 1 | (product[bit / 32] >> (bit % 32) & 1);
    if (!less(r, p)) subtract(r, p);
  }
  return r;
}

Limbs add_mod(Limbs a, const Limbs& b, const Limbs& p) {
  uint64_t carry = 0;
  for (size_t i = 0; i < 9; ++i) {
    uint64_t t = uint64_t(a[i]) + b[i] + carry;
    a[i] = uint32_t(t);
    carry = t >> 32;
  }
  if (!less(a, p)) subtract(a, p);
  return a;
}

}  // namespace

bool sm2_public_key_on_curve(const ECCrefPublicKey& key) {
  // Only the last 32 bytes of each field are the key, as everywhere in the library.
  const Limbs p = from_bytes(kFieldPrime);
  const Limbs x = from_bytes(key.x + kSm2FieldOffset);
  const Limbs y = from_bytes(key.y + kSm2FieldOffset);
  if (!less(x, p) || !less(y, p)) return false;
  const Limbs a = from_bytes(kCurveParams);
  const Limbs b = from_bytes(kCurveParams + kSm2Coord);
  // y^2 = x^3 + a x + b (mod p)
  const Limbs rhs = add_mod(mul_mod(add_mod(mul_mod(x, x, p), a, p), x, p), b, p);
  return mul_mod(y, y, p) == rhs;
}

std::vector<uint8_t> identity_prehash_input(const ECCrefPublicKey& key, const uint8_t* id,
                                            uint32_t id_length) {
  if (id == nullptr || id_length == 0) {
    id = reinterpret_cast<const uint8_t*>(kDefaultSm2Id);
    id_length = kDefaultSm2IdLength;
  }
  std::vector<uint8_t> in(2 + size_t(id_length) + sizeof kCurveParams + 2 * kSm2Coord);
  frame::ByteWriter w(in.data(), in.size());
  w.put_be16(uint16_t(id_length * 8))
      .put_bytes(id, id_length)
      .put_bytes(kCurveParams, sizeof kCurveParams)
      .put_bytes(key.x + kSm2FieldOffset, kSm2Coord)
      .put_bytes(key.y + kSm2FieldOffset, kSm2Coord);
  return in;
}

}  // namespace cardapi
