// The device's 96-byte form of an SM2 key (x ‖ y ‖ d, 32 bytes each, big-endian) and its
// conversions to and from the GM/T 0018 records, whose 64-byte fields carry a 32-byte value
// right-aligned.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sdf.h"

namespace cardapi {

inline constexpr size_t kSm2Coord = 32;
inline constexpr size_t kSm2WireBlockSize = 3 * kSm2Coord;
// Where the 32-byte value stands in a 64-byte record field.
inline constexpr size_t kSm2FieldOffset = ECCref_MAX_LEN - kSm2Coord;

// A wire key block; its bytes are wiped when it goes, since it may carry a private value.
class Sm2WireBlock {
 public:
  Sm2WireBlock() = default;
  Sm2WireBlock(const Sm2WireBlock&) = delete;
  Sm2WireBlock& operator=(const Sm2WireBlock&) = delete;
  ~Sm2WireBlock();

  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t* x() { return bytes_.data(); }
  uint8_t* y() { return bytes_.data() + kSm2Coord; }
  uint8_t* d() { return bytes_.data() + 2 * kSm2Coord; }
  const uint8_t* x() const { return bytes_.data(); }
  const uint8_t* y() const { return bytes_.data() + kSm2Coord; }
  const uint8_t* d() const { return bytes_.data() + 2 * kSm2Coord; }

 private:
  std::array<uint8_t, kSm2WireBlockSize> bytes_{};
};

// Public key: x and y from the last 32 bytes of the record's fields; d stays zero.
void wire_block_from_public(const ECCrefPublicKey& key, Sm2WireBlock* block);
// Private key: d from the last 32 bytes of K; x and y stay zero.
void wire_block_from_private(const ECCrefPrivateKey& key, Sm2WireBlock* block);
// The record is zeroed, bits set to 256 and the coordinates put right-aligned.
void public_from_wire_block(const uint8_t* block, ECCrefPublicKey* key);
void private_from_wire_block(const uint8_t* block, ECCrefPrivateKey* key);
// r ‖ s (32 bytes each) into a zeroed signature record.
void signature_from_rs(const uint8_t* rs, ECCSignature* sig);

}  // namespace cardapi
