#include "devsim/firmware/cmd_keystore.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "devsim/firmware/rsa_engine.h"
#include "devsim/firmware/sm2_engine.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

constexpr size_t kHeadSize = 8;  // index or slot word, kind word
constexpr size_t kSymmetricImport = 84;
constexpr size_t kRsaImport = 920;
constexpr size_t kSm2Import = 112;
constexpr size_t kReservedBeforeCode = 7;  // bytes 12..18 of a symmetric import
constexpr uint32_t kSm2Bits = 256;
constexpr size_t kInfoKeySize = 16;  // the information reply carries the first 16 key bytes
constexpr size_t kInfoReply = 4 + kInfoKeySize + kKeyCompanionSize;

Reply stored() {
  Reply reply;
  reply.state_changed = true;
  return reply;
}

// Key length in bits, 7 reserved bytes, key code, 32-byte key field, companion block.
Reply import_symmetric(DeviceState& state, uint32_t index, frame::ByteReader& r) {
  const uint32_t bits = r.get_be32();
  r.skip(kReservedBeforeCode);
  SymmetricKey key;
  key.code = r.get_u8();
  const uint8_t* field = r.view(kMaxSymmetricKeySize);
  r.get_bytes(key.companion.data(), key.companion.size());
  const size_t size = bits / 8;
  if (!r.ok() || !valid_symmetric_index(index) || bits % 8 != 0 || size < kMinSymmetricKeySize ||
      size > kMaxSymmetricKeySize)
    return status_reply(frame::kStatusBadParameter);
  key.key = secret_from(field, size);
  state.symmetric_keys[index] = std::move(key);
  return stored();
}

// Bit count and exponent, both twice, then m and the CRT values; d is derived here.
Reply import_rsa(DeviceState& state, uint32_t slot_number, frame::ByteReader& r) {
  RsaKeyPair key;
  key.bits = r.get_be32();
  const uint32_t e = r.get_be32();
  const uint32_t bits_again = r.get_be32();
  const uint32_t e_again = r.get_be32();
  key.e = rsa_exponent_bytes(e);
  read_number(r, kRsaBlockSize, &key.n);
  read_crt_fields(r, &key);
  AsymSlot* slot = state.slot(slot_number);
  if (!r.ok() || slot == nullptr || bits_again != key.bits || e_again != e ||
      !rsa_complete_from_crt(&key))
    return status_reply(frame::kStatusBadParameter);
  slot->rsa = std::move(key);
  return stored();
}

// The number 256, 4 reserved bytes, x, y, d: d must give the point (x, y).
Reply import_sm2(DeviceState& state, uint32_t slot_number, frame::ByteReader& r) {
  const uint32_t bits = r.get_be32();
  r.skip(4);
  Sm2KeyPair pair;
  pair.d.assign(kSm2Size, 0);
  r.get_bytes(pair.x.data(), kSm2Size);
  r.get_bytes(pair.y.data(), kSm2Size);
  r.get_bytes(pair.d.data(), kSm2Size);
  AsymSlot* slot = state.slot(slot_number);
  if (!r.ok() || slot == nullptr || bits != kSm2Bits)
    return status_reply(frame::kStatusBadParameter);

  Sm2Scalar d;
  std::copy(pair.d.begin(), pair.d.end(), d.begin());
  Sm2Point derived;
  const bool valid = sm2_public_of(d, &derived);
  OPENSSL_cleanse(d.data(), d.size());
  if (!valid || derived.x != pair.x || derived.y != pair.y)
    return status_reply(frame::kStatusBadParameter);
  slot->sm2 = std::move(pair);
  return stored();
}

Reply import_key(DeviceState& state, const Command& command) {
  frame::ByteReader r(command.payload, command.length);
  const uint32_t target = r.get_be32();
  const uint32_t kind = r.get_be32();
  if (kind == frame::kKeyKindSymmetric && command.length == kSymmetricImport)
    return import_symmetric(state, target, r);
  if (kind == frame::kKeyKindRsa && command.length == kRsaImport)
    return import_rsa(state, target, r);
  if (kind == frame::kKeyKindSm2 && command.length == kSm2Import)
    return import_sm2(state, target, r);
  return status_reply(frame::kStatusBadParameter);
}

// Only symmetric keys leave the device; key pairs give out their public half through 0xC013.
Reply export_key(DeviceState& state, const Command& command) {
  if (command.length != kHeadSize) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const uint32_t index = r.get_be32();
  if (r.get_be32() != frame::kKeyKindSymmetric) return status_reply(frame::kStatusBadParameter);
  const SecretBytes* key = state.symmetric_key(index);
  if (key == nullptr) return status_reply(frame::kStatusNoSuchKey);
  Reply reply;
  reply.payload.assign(key->begin(), key->end());
  return reply;
}

// Three zero bytes and the key code, the first 16 key bytes (a shorter key zero-padded), the
// companion block.
Reply key_info(DeviceState& state, const Command& command) {
  if (command.length != kHeadSize) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const SymmetricKey* key = state.symmetric_record(r.get_be32());
  if (key == nullptr) return status_reply(frame::kStatusNoSuchKey);
  const size_t shown = std::min(key->key.size(), kInfoKeySize);
  Reply reply;
  reply.payload.resize(kInfoReply);
  frame::ByteWriter(reply.payload.data(), reply.payload.size())
      .put_zeros(3)
      .put_u8(key->code)
      .put_bytes(key->key.data(), shown)
      .put_zeros(kInfoKeySize - shown)
      .put_bytes(key->companion.data(), key->companion.size());
  return reply;
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdImportKeyPair, import_key},
    {frame::kCmdExportKey, export_key},
    {frame::kCmdSymmKeyInfo, key_info},
};

}  // namespace

std::span<const CommandEntry> keystore_commands() { return kCommands; }

}  // namespace firmware
