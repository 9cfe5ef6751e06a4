#include "devsim/firmware/cmd_keystore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <vector>

#include "devsim/firmware/cipher_engine.h"
#include "devsim/firmware/cmd_sm2.h"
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
constexpr size_t kEnvelopedImport = 228;
constexpr size_t kEnvelopeKeySize = 16;              // the SM1 key that the SM2 cipher carries
constexpr size_t kEnvelopedPairSize = 3 * kSm2Size;  // x ‖ y ‖ d under that key
constexpr size_t kReservedBeforeFlag = 3;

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

// True when d gives the point (x, y): the only SM2 pair the device keeps.
bool sm2_pair_holds(const Sm2KeyPair& pair) {
  if (pair.d.size() != kSm2Size) return false;
  Sm2PrivateValue d;
  std::copy(pair.d.begin(), pair.d.end(), d.d.begin());
  Sm2Point derived;
  return sm2_public_of(d.d, &derived) && derived.x == pair.x && derived.y == pair.y;
}

// x ‖ y ‖ d as 32-byte fields.
Sm2KeyPair sm2_pair_from(const uint8_t* xyd) {
  Sm2KeyPair pair;
  std::copy(xyd, xyd + kSm2Size, pair.x.begin());
  std::copy(xyd + kSm2Size, xyd + 2 * kSm2Size, pair.y.begin());
  pair.d = secret_from(xyd + 2 * kSm2Size, kSm2Size);
  return pair;
}

// The number 256, 4 reserved bytes, x, y, d: d must give the point (x, y).
Reply import_sm2(DeviceState& state, uint32_t slot_number, frame::ByteReader& r) {
  const uint32_t bits = r.get_be32();
  r.skip(4);
  const uint8_t* xyd = r.view(kEnvelopedPairSize);
  AsymSlot* slot = state.slot(slot_number);
  if (!r.ok() || slot == nullptr || bits != kSm2Bits)
    return status_reply(frame::kStatusBadParameter);
  Sm2KeyPair pair = sm2_pair_from(xyd);
  if (!sm2_pair_holds(pair)) return status_reply(frame::kStatusBadParameter);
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
Reply export_key(const DeviceState& state, const Command& command) {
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
Reply key_info(const DeviceState& state, const Command& command) {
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

// An SM2 pair for the encryption slot 2i that arrives enveloped: the SM2 cipher C1 ‖ C3 ‖ C2
// (C2 of 16 bytes) under the signing pair of key index i carries an SM1 key, and x ‖ y ‖ d are
// SM1-ECB-encrypted under it. Like the plain import this needs no login: the signing key's
// private value and the opened SM1 key never leave the device, and only a pair whose d gives its
// point is stored.
Reply import_enveloped(DeviceState& state, const Command& command) {
  if (command.length != kEnvelopedImport) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const uint32_t slot_number = r.get_be32();
  const uint32_t kind = r.get_be32();
  const uint32_t bits = r.get_be32();
  r.skip(4);
  const uint8_t* c1 = r.view(2 * kSm2Size);
  const uint8_t* c3 = r.view(kSm2Size);
  const uint8_t* c2 = r.view(kEnvelopeKeySize);
  const uint8_t* sealed = r.view(kEnvelopedPairSize);
  r.skip(kReservedBeforeFlag);
  const uint8_t flag = r.get_u8();
  // The import flag is 0 or 1; either stores the pair.
  AsymSlot* slot = state.slot(slot_number);
  if (!r.ok() || kind != frame::kKeyKindSm2 || bits != kSm2Bits || flag > 1 ||
      slot_number % 2 != 0 || slot == nullptr)
    return status_reply(frame::kStatusBadParameter);
  const AsymSlot* signer = state.slot(slot_number - 1);
  if (signer == nullptr || !signer->sm2 || signer->sm2->d.size() != kSm2Size)
    return status_reply(frame::kStatusNoSuchKey);

  Sm2PrivateValue d;
  std::copy(signer->sm2->d.begin(), signer->sm2->d.end(), d.d.begin());
  std::vector<uint8_t> opened;
  if (!sm2_decrypt(d.d, c1, c3, c2, kEnvelopeKeySize, &opened) ||
      opened.size() != kEnvelopeKeySize) {
    OPENSSL_cleanse(opened.data(), opened.size());
    return status_reply(frame::kStatusBadCipher);
  }
  std::array<uint8_t, kCipherKeyField> key{};
  std::copy(opened.begin(), opened.end(), key.begin());
  OPENSSL_cleanse(opened.data(), opened.size());
  SecretBytes xyd(kEnvelopedPairSize);
  const bool ok = cipher_once(Cipher::kSm1, CipherMode::kEcb, false, key, nullptr, sealed,
                              kEnvelopedPairSize, xyd.data());
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return status_reply(frame::kStatusInternalError);
  Sm2KeyPair pair = sm2_pair_from(xyd.data());
  if (!sm2_pair_holds(pair)) return status_reply(frame::kStatusBadParameter);
  slot->sm2 = std::move(pair);
  return stored();
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdImportKeyPair, import_key},
    {frame::kCmdExportKey, export_key},
    {frame::kCmdSymmKeyInfo, key_info},
    {frame::kCmdImportEncryptedKeyPair, import_enveloped},
};

}  // namespace

std::span<const CommandEntry> keystore_commands() { return kCommands; }

}  // namespace firmware
