/*
 * Answers the public-key export command. export_public reads the slot word and selector from an
 * 8-byte payload, looks the slot up in the device state and hands its RSA or SM2 pair to
 * rsa_public or sm2_public, which lay out the reply. A missing slot, or one without a pair of the
 * selected kind, gives kStatusNoSuchKey.
 */
#include "devsim/firmware/cmd_pubkey.h"

#include "frame/bytes.h"

namespace firmware {
namespace {

constexpr uint32_t kSelectRsa = 1;
constexpr uint32_t kSelectSm2 = 2;
constexpr size_t kModulusField = 256;

Reply rsa_public(const RsaKeyPair& key) {
  // The exponent must fold into one 32-bit word and n must fit the 256-byte field, where it is
  // right-aligned behind zeros. For example, the e bytes 01 00 01 fold to 65537.
  if (key.n.size() > kModulusField || key.e.size() > 4) return status_reply(frame::kStatusInternalError);
  uint32_t e = 0;
  for (uint8_t b : key.e) e = e << 8 | b;
  Reply reply;
  reply.payload.resize(8 + kModulusField);
  frame::ByteWriter(reply.payload.data(), reply.payload.size())
      .put_be32(key.bits)
      .put_be32(e)
      .put_zeros(kModulusField - key.n.size())
      .put_bytes(key.n.data(), key.n.size());
  return reply;
}

Reply sm2_public(const Sm2KeyPair& key) {
  Reply reply;
  reply.payload.resize(2 * kSm2FieldSize);
  frame::ByteWriter(reply.payload.data(), reply.payload.size())
      .put_bytes(key.x.data(), kSm2FieldSize)
      .put_bytes(key.y.data(), kSm2FieldSize);
  return reply;
}

Reply export_public(const DeviceState& state, const Command& command) {
  if (command.length != 8) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const uint32_t slot_number = r.get_be32();
  const uint32_t selector = r.get_be32();
  if (selector != kSelectRsa && selector != kSelectSm2) return status_reply(frame::kStatusBadParameter);
  const AsymSlot* slot = state.slot(slot_number);
  if (selector == kSelectRsa)
    return slot && slot->rsa ? rsa_public(*slot->rsa) : status_reply(frame::kStatusNoSuchKey);
  return slot && slot->sm2 ? sm2_public(*slot->sm2) : status_reply(frame::kStatusNoSuchKey);
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdExportPublicKey, export_public},
};

}  // namespace

std::span<const CommandEntry> pubkey_commands() { return kCommands; }

}  // namespace firmware
