/*
 * Moves SM2 values between the 96-byte device block and the GM/T 0018 records by copying 32-byte
 * slices at kSm2FieldOffset. Each target is zeroed first, so every byte outside the copied slices
 * ends up zero.
 */
#include "cardapi/keys/key_block.h"

#include <cstring>

#include "cardapi/core/session.h"

namespace cardapi {

// Because the destructor runs on every exit path, a block that carried d is wiped when it leaves
// scope.
Sm2WireBlock::~Sm2WireBlock() { secure_wipe(bytes_.data(), bytes_.size()); }

void wire_block_from_public(const ECCrefPublicKey& key, Sm2WireBlock* block) {
  std::memset(block->data(), 0, kSm2WireBlockSize);
  std::memcpy(block->x(), key.x + kSm2FieldOffset, kSm2Coord);
  std::memcpy(block->y(), key.y + kSm2FieldOffset, kSm2Coord);
}

void wire_block_from_private(const ECCrefPrivateKey& key, Sm2WireBlock* block) {
  std::memset(block->data(), 0, kSm2WireBlockSize);
  std::memcpy(block->d(), key.K + kSm2FieldOffset, kSm2Coord);
}

void public_from_wire_block(const uint8_t* block, ECCrefPublicKey* key) {
  std::memset(key, 0, sizeof *key);
  key->bits = 256;
  std::memcpy(key->x + kSm2FieldOffset, block, kSm2Coord);
  std::memcpy(key->y + kSm2FieldOffset, block + kSm2Coord, kSm2Coord);
}

void private_from_wire_block(const uint8_t* block, ECCrefPrivateKey* key) {
  std::memset(key, 0, sizeof *key);
  key->bits = 256;
  // d is read from the block's third 32-byte slot, which starts at byte 64.
  std::memcpy(key->K + kSm2FieldOffset, block + 2 * kSm2Coord, kSm2Coord);
}

void signature_from_rs(const uint8_t* rs, ECCSignature* sig) {
  std::memset(sig, 0, sizeof *sig);
  std::memcpy(sig->r + kSm2FieldOffset, rs, kSm2Coord);
  std::memcpy(sig->s + kSm2FieldOffset, rs + kSm2Coord, kSm2Coord);
}

}  // namespace cardapi
