/*
 * Handles the RSA commands. generate builds a fresh pair and writes it out without touching the
 * device state. public_operation and private_operation read the key prefix and input block, then
 * use either the key carried in the payload or, when the command parameter names a slot, the
 * stored pair, and pass it to the raw RSA engine. answer maps the engine result onto a reply
 * status. Only the private path calls check_private_slot, so a stored key's public operation needs
 * no login.
 */
#include "devsim/firmware/cmd_rsa.h"

#include "devsim/firmware/cmd_login.h"
#include "devsim/firmware/keygen.h"
#include "devsim/firmware/rsa_engine.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

constexpr size_t kPrefixSize = 8;
constexpr size_t kCrtSize = 5 * kRsaHalfSize;                               // p, q, dp, dq, qinv
constexpr size_t kPublicPayload = kPrefixSize + 2 * kRsaBlockSize;          // input, m
constexpr size_t kPrivatePayload = kPrefixSize + kRsaBlockSize + kCrtSize;  // input, CRT values
constexpr size_t kKeyPairReply = kRsaBlockSize + kCrtSize;                  // m, CRT values

// The key prefix as the numbers of a carried key.
void read_prefix(frame::ByteReader& r, RsaKeyPair* key) {
  key->bits = r.get_be32();
  // The exponent word becomes bytes through rsa_exponent_bytes. The caller reads n or the CRT
  // fields afterwards.
  key->e = rsa_exponent_bytes(r.get_be32());
}

Reply answer(RsaResult result, Reply reply) {
  // Bad input and a bad key both come from the caller's values and give kStatusBadParameter.
  // kFailed, and any value outside the enum, fall through to kStatusInternalError.
  switch (result) {
    case RsaResult::kOk:
      return reply;
    case RsaResult::kBadInput:
    case RsaResult::kBadKey:
      return status_reply(frame::kStatusBadParameter);
    case RsaResult::kFailed:
      break;
  }
  return status_reply(frame::kStatusInternalError);
}

Reply generate(const DeviceState&, const Command& command) {
  if (command.length != kPrefixSize) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const uint32_t bits = r.get_be32();
  const uint32_t e = r.get_be32();
  // Only whole-byte sizes are accepted, and only the single exponent kRsaGeneratedExponent.
  if (!valid_rsa_bits(bits) || bits % 8 != 0 || e != kRsaGeneratedExponent)
    return status_reply(frame::kStatusBadParameter);
  RsaKeyPair key;
  if (!generate_rsa(bits, &key)) return status_reply(frame::kStatusInternalError);
  Reply reply;
  reply.payload.resize(kKeyPairReply);
  frame::ByteWriter w(reply.payload.data(), reply.payload.size());
  put_number(w, key.n, kRsaBlockSize);
  for (const SecretBytes* v : {&key.p, &key.q, &key.dp, &key.dq, &key.qinv})
    put_number(w, *v, kRsaHalfSize);
  // If any value could not be written into its field, the partly filled reply is dropped for
  // kStatusInternalError.
  return w.ok() ? reply : status_reply(frame::kStatusInternalError);
}

Reply public_operation(const DeviceState& state, const Command& command) {
  if (command.length != kPublicPayload) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  RsaKeyPair carried;
  read_prefix(r, &carried);
  const uint8_t* input = r.view(kRsaBlockSize);
  read_number(r, kRsaBlockSize, &carried.n);
  const RsaKeyPair* key = &carried;
  // With a slot, the stored pair replaces the carried one entirely. The payload's prefix and
  // modulus were still read but go unused.
  if (command.parameter() != 0) {
    const AsymSlot* slot = state.slot(command.parameter());
    if (slot == nullptr || !slot->rsa) return status_reply(frame::kStatusNoSuchKey);
    key = &*slot->rsa;
  }
  Reply reply;
  reply.payload.resize(kRsaBlockSize);
  const RsaResult result = rsa_public_raw(*key, input, reply.payload.data());
  return answer(result, std::move(reply));
}

Reply private_operation(const DeviceState& state, const Command& command) {
  if (command.length != kPrivatePayload) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  RsaKeyPair carried;
  read_prefix(r, &carried);
  const uint8_t* input = r.view(kRsaBlockSize);
  read_crt_fields(r, &carried);
  const RsaKeyPair* key = &carried;
  if (const uint32_t slot = command.parameter(); slot != 0) {
    const uint32_t status = check_private_slot(state, command, slot, KeyPairKind::kRsa);
    if (status != frame::kStatusOk) return status_reply(status);
    key = &*state.slot(slot)->rsa;
  }
  Reply reply;
  reply.payload.resize(kRsaBlockSize);
  const RsaResult result = rsa_private_raw(*key, input, reply.payload.data());
  return answer(result, std::move(reply));
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdRsaKeyPair, generate},
    {frame::kCmdRsaPublic, public_operation},
    {frame::kCmdRsaPrivate, private_operation},
};

}  // namespace

std::span<const CommandEntry> rsa_commands() { return kCommands; }

}  // namespace firmware
