/*
 * Implements the SM2 commands and the key helpers other command files share. Each handler checks
 * the payload length, then obtains its key through resolve_sm2_private or resolve_sm2_public and
 * calls the SM2 engine. Both helpers take the carried bytes when the slot is 0 and the stored slot
 * otherwise. Private values live in Sm2PrivateValue, so they are wiped when a handler returns.
 */
#include "devsim/firmware/cmd_sm2.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "devsim/firmware/cmd_login.h"
#include "devsim/firmware/sm2_engine.h"
#include "frame/bytes.h"
#include "frame/frame.h"

namespace firmware {
namespace {

constexpr size_t kSignPayload = 128;
constexpr size_t kVerifyPayload = 160;
constexpr size_t kEncryptHead = 68;   // x, y, length
constexpr size_t kDecryptHead = 132;  // d, length, C1, C3
constexpr size_t kCipherOverhead = 96;
// A ciphertext is C1 (64 bytes) ‖ C3 (32) ‖ C2, so the plaintext limit leaves 96 bytes of room for
// the encryption reply to fit one frame.
constexpr size_t kMaxPlain = frame::kMaxPayload - kCipherOverhead;

Sm2Scalar scalar_at(const uint8_t* p) {
  Sm2Scalar s;
  std::memcpy(s.data(), p, s.size());
  return s;
}

Reply generate(const DeviceState&, const Command&) {
  Sm2PrivateValue d;
  Sm2Point pub;
  if (!sm2_generate(&d.d, &pub)) return status_reply(frame::kStatusInternalError);
  Reply reply;
  reply.payload.resize(3 * kSm2Size);
  frame::ByteWriter(reply.payload.data(), reply.payload.size())
      .put_bytes(pub.x.data(), kSm2Size)
      .put_bytes(pub.y.data(), kSm2Size)
      .put_bytes(d.d.data(), kSm2Size);
  return reply;
}

Reply sign(const DeviceState& state, const Command& command) {
  if (command.length != kSignPayload) return status_reply(frame::kStatusBadParameter);
  Sm2PrivateValue d;
  // The private value sits at offset 96 behind the digest. The reply mirrors the verify layout: 32
  // zero bytes, then r and s.
  const uint32_t status = resolve_sm2_private(state, command, command.payload + 96, &d);
  if (status != frame::kStatusOk) return status_reply(status);
  Sm2Scalar r, s;
  if (!sm2_sign_digest(d.d, command.payload, &r, &s)) return status_reply(frame::kStatusBadParameter);
  Reply reply;
  reply.payload.assign(3 * kSm2Size, 0);
  std::memcpy(reply.payload.data() + kSm2Size, r.data(), kSm2Size);
  std::memcpy(reply.payload.data() + 2 * kSm2Size, s.data(), kSm2Size);
  return reply;
}

Reply verify(const DeviceState& state, const Command& command) {
  if (command.length != kVerifyPayload) return status_reply(frame::kStatusBadParameter);
  const uint8_t* p = command.payload;
  Sm2Point pub;
  const uint32_t status = resolve_sm2_public(state, command.parameter(), p + 96, &pub);
  if (status != frame::kStatusOk) return status_reply(status);
  // The layout is digest at 0, r at 32, s at 64 and, with slot 0, the public x ‖ y at 96. A failed
  // check gives kStatusBadSignature, not a parameter error.
  const bool good = sm2_verify_digest(pub, p, scalar_at(p + 32), scalar_at(p + 64));
  return status_reply(good ? frame::kStatusOk : frame::kStatusBadSignature);
}

Reply encrypt(const DeviceState& state, const Command& command) {
  if (command.length < kEncryptHead) return status_reply(frame::kStatusBadParameter);
  // The public x ‖ y sits at 0, the length at 64 and the plaintext from 68, and the length must
  // match the bytes that follow. For example, a 100-byte plaintext needs a 168-byte payload.
  const uint32_t n = frame::get_be32(command.payload + 64);
  if (n != command.length - kEncryptHead || n > kMaxPlain) return status_reply(frame::kStatusBadParameter);
  Sm2Point pub;
  const uint32_t status = resolve_sm2_public(state, command.parameter(), command.payload, &pub);
  if (status != frame::kStatusOk) return status_reply(status);
  Reply reply;
  if (!sm2_encrypt(pub, command.payload + kEncryptHead, n, &reply.payload))
    return status_reply(frame::kStatusBadParameter);  // the public key is not a curve point
  return reply;
}

Reply decrypt(const DeviceState& state, const Command& command) {
  if (command.length < kDecryptHead) return status_reply(frame::kStatusBadParameter);
  const uint8_t* p = command.payload;
  // The private value sits at 0, the C2 length at 32, C1 at 36, C3 at 100 and C2 from 132.
  const uint32_t n = frame::get_be32(p + 32);
  if (n != command.length - kDecryptHead) return status_reply(frame::kStatusBadParameter);
  Sm2PrivateValue d;
  const uint32_t status = resolve_sm2_private(state, command, p, &d);
  if (status != frame::kStatusOk) return status_reply(status);
  Reply reply;
  if (!sm2_decrypt(d.d, p + 36, p + 100, p + kDecryptHead, n, &reply.payload))
    return status_reply(frame::kStatusBadCipher);
  return reply;
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdSm2KeyPair, generate}, {frame::kCmdSm2Sign, sign},
    {frame::kCmdSm2Verify, verify},   {frame::kCmdSm2Encrypt, encrypt},
    {frame::kCmdSm2Decrypt, decrypt},
};

}  // namespace

std::span<const CommandEntry> sm2_commands() { return kCommands; }

// Wipes the value on every exit, early returns included.
Sm2PrivateValue::~Sm2PrivateValue() { OPENSSL_cleanse(d.data(), d.size()); }

uint32_t resolve_sm2_private(const DeviceState& state, const Command& command,
                             const uint8_t* carried, Sm2PrivateValue* out) {
  const uint32_t slot = command.parameter();
  if (slot == 0) {
    std::memcpy(out->d.data(), carried, kSm2Size);
    return frame::kStatusOk;
  }
  const uint32_t status = check_private_slot(state, command, slot, KeyPairKind::kSm2);
  if (status != frame::kStatusOk) return status;
  const SecretBytes& d = state.slot(slot)->sm2->d;
  // A stored value of another length cannot fill the 32-byte scalar, so it is reported instead of
  // copied.
  if (d.size() != kSm2Size) return frame::kStatusInternalError;
  std::copy(d.begin(), d.end(), out->d.begin());
  return frame::kStatusOk;
}

uint32_t resolve_sm2_public(const DeviceState& state, uint32_t slot, const uint8_t* carried,
                            Sm2Point* out) {
  if (slot == 0) {
    std::memcpy(out->x.data(), carried, kSm2Size);
    std::memcpy(out->y.data(), carried + kSm2Size, kSm2Size);
    return frame::kStatusOk;
  }
  const AsymSlot* s = state.slot(slot);
  // Stored public points are read with no login check.
  if (s == nullptr || !s->sm2) return frame::kStatusNoSuchKey;
  out->x = s->sm2->x;
  out->y = s->sm2->y;
  return frame::kStatusOk;
}

}  // namespace firmware
