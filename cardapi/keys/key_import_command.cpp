// The key import and export builders: symmetric key information (0xC01C), import (0xC01B),
// export (0xC01A) and enveloped SM2 import (0xC01E). Each payload begins with the index or slot
// word and the kind word, 32-bit big-endian.
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/keys/key_import.h"

namespace cardapi {
namespace {

// The bit count word sent with every SM2 pair, whether in clear or enveloped.
constexpr uint32_t kSm2Bits = 256;
// Seven zero bytes plus the one key-code byte fill eight bytes between the bit count word and the
// key field.
constexpr size_t kReservedBeforeKeyCode = 7;
// Three zero bytes plus the flag byte fill the last 32-bit word of the enveloped import.
constexpr size_t kReservedBeforeFlag = 3;

// Only the last byte of the word travels: 0 names nothing and above 255 another key.
bool wire_index_ok(uint32_t index_or_slot) {
  // Example: slot 255 passes, but 256 (the encryption slot of key index 128) and 0 are refused, so
  // the single byte sent always equals the whole value.
  return index_or_slot != 0 && index_or_slot <= kSlotField8;
}

// Writes the two words that every payload here starts with, in this order: first the index or
// slot, then the kind.
void put_head(frame::ByteWriter& w, uint32_t index_or_slot, uint32_t kind) {
  w.put_be32(index_or_slot).put_be32(kind);
}

}  // namespace

uint32_t DEV_client_getsymmkeyinfo_process(platform::Socket sock, uint32_t key_index,
                                           SymmKeyInfo* out) {
  if (!wire_index_ok(key_index) || out == nullptr) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdSymmKeyInfo);
  put_head(cmd.payload(), key_index, frame::kKeyKindSymmetric);
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;
  frame::ByteReader reply = cmd.reply();
  const uint8_t* code = reply.view(4);
  const uint8_t* key = reply.view(kSymmKeyInfoKeyBytes);
  const uint8_t* companion = reply.view(kKeyCompanionBytes);
  // This is checked before anything is copied, so on a reply shorter than 4 + 16 + 32 = 52 bytes,
  // out keeps its earlier contents.
  if (code == nullptr || key == nullptr || companion == nullptr) return SDR_LENGTH_MISMATCH;
  // Only the last byte of the big-endian code word is kept.
  out->key_code = code[3];
  std::memcpy(out->key, key, kSymmKeyInfoKeyBytes);
  std::memcpy(out->companion, companion, kKeyCompanionBytes);
  return 0;
}

uint32_t DEV_client_import_keypair(platform::Socket sock, uint32_t key_index, uint32_t key_code,
                                   const uint8_t* key, uint32_t key_length,
                                   const uint8_t* companion) {
  if (!wire_index_ok(key_index) || key == nullptr || companion == nullptr ||
      key_length > kMaxSymmetricKeyBytes)
    return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdImportKeyPair);
  frame::ByteWriter& w = cmd.payload();
  put_head(w, key_index, frame::kKeyKindSymmetric);
  // Bit count (a 16-byte key gives 128), seven zeros, the code byte, then the key zero-padded to
  // 32 bytes and the 32-byte companion; a zero-length key passes and sends 32 zero bytes.
  w.put_be32(key_length * 8)
      .put_zeros(kReservedBeforeKeyCode)
      .put_u8(uint8_t(key_code))
      .put_bytes(key, key_length)
      .put_zeros(kMaxSymmetricKeyBytes - key_length)
      .put_bytes(companion, kKeyCompanionBytes);
  return cmd.run(sock);
}

uint32_t DEV_client_import_keypair(platform::Socket sock, uint32_t slot,
                                   const RSA_DEVICE_KEY& key) {
  // The bit count and exponent travel whole here, but no narrower than the RSA commands take them.
  if (!wire_index_ok(slot) || key.bits > kRsaMaxBits || key.e >= kRsaExponentLimit)
    return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdImportKeyPair);
  frame::ByteWriter& w = cmd.payload();
  put_head(w, slot, frame::kKeyKindRsa);
  // Bit count and exponent are each written twice, then the modulus block, then the five CRT
  // halves in the order p, q, dp, dq, qinv.
  w.put_be32(key.bits).put_be32(key.e).put_be32(key.bits).put_be32(key.e);
  w.put_bytes(key.m, kRsaBlock);
  for (const uint8_t* v : {key.p, key.q, key.dp, key.dq, key.qinv}) w.put_bytes(v, kRsaHalf);
  return cmd.run(sock);
}

uint32_t DEV_client_import_keypair(platform::Socket sock, uint32_t slot, const Sm2WireBlock& key) {
  if (!wire_index_ok(slot)) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdImportKeyPair);
  frame::ByteWriter& w = cmd.payload();
  put_head(w, slot, frame::kKeyKindSm2);
  // 256, four zero bytes, then the 96-byte x ‖ y ‖ d block.
  w.put_be32(kSm2Bits).put_zeros(4).put_bytes(key.data(), kSm2WireBlockSize);
  return cmd.run(sock);
}

uint32_t DEV_client_export_key(platform::Socket sock, uint32_t kind, uint32_t key_index,
                               uint8_t* key, uint32_t* key_length) {
  if (!wire_index_ok(key_index) || kind != frame::kKeyKindSymmetric || key == nullptr ||
      key_length == nullptr)
    return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdExportKey);
  put_head(cmd.payload(), key_index, kind);
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;
  // The caller's room is not known; no stored key is longer than the import field.
  const uint32_t length = cmd.reply_length();
  // The length is checked before the copy, so a refused reply leaves key and *key_length
  // untouched.
  if (length > kMaxSymmetricKeyBytes) return SDR_LENGTH_MISMATCH;
  cmd.reply().get_bytes(key, length);
  *key_length = length;
  return 0;
}

uint32_t DEV_client_import_encrypted_keypair(platform::Socket sock, uint32_t kind, uint32_t slot,
                                             const ECCCipher& cipher, const uint8_t* pair,
                                             uint32_t pair_length, uint32_t flag) {
  // RSA is answered before the other checks, so it gets SDR_NOT_SUPPORTED even with a bad slot or
  // a null pair.
  if (kind == frame::kKeyKindRsa) return SDR_NOT_SUPPORTED;
  // The two field limits keep both zero paddings below non-negative, and a flag of at most 0xFF
  // keeps the byte cast lossless.
  if (kind != frame::kKeyKindSm2 || !wire_index_ok(slot) || pair == nullptr ||
      cipher.L > kEnvelopeKeyField || pair_length > kEnvelopedPairField || flag > 0xFF)
    return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdImportEncryptedKeyPair);
  frame::ByteWriter& w = cmd.payload();
  put_head(w, slot, kind);
  // Layout: x and y, each kSm2Coord bytes taken from kSm2FieldOffset, then M, then C padded to 16
  // (L = 10 adds 6 zeros), then the pair padded to 96, three zeros and the flag byte.
  w.put_be32(kSm2Bits)
      .put_zeros(4)
      .put_bytes(cipher.x + kSm2FieldOffset, kSm2Coord)
      .put_bytes(cipher.y + kSm2FieldOffset, kSm2Coord)
      .put_bytes(cipher.M, sizeof cipher.M)
      .put_bytes(cipher.C, cipher.L)
      .put_zeros(kEnvelopeKeyField - cipher.L)
      .put_bytes(pair, pair_length)
      .put_zeros(kEnvelopedPairField - pair_length)
      .put_zeros(kReservedBeforeFlag)
      .put_u8(uint8_t(flag));
  return cmd.run(sock);
}

}  // namespace cardapi
