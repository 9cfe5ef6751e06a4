// The command builders of the key family: login (0xC019) and public key export (0xC013).
#include <cstring>

#include "cardapi/core/byte_order.h"
#include "cardapi/core/command_frame.h"
#include "cardapi/keys/keys.h"

namespace cardapi {

uint32_t DEV_client_priLogin_process(platform::Socket sock, uint32_t login_word,
                                     const uint8_t* password, uint32_t length) {
  // A login word without a slot names no key.
  if (password == nullptr || length > kMaxPasswordLength || (login_word & 0xFFFF) == 0)
    return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdLogin);
  cmd.payload()
      .put_be32(login_word)
      .put_bytes(password, length)
      .put_zeros(kMaxPasswordLength - length);
  return cmd.run(sock);
}

uint32_t DEV_client_get_pubkey_press(platform::Socket sock, uint32_t selector, uint32_t slot,
                                     DevicePublicKey* out) {
  if (slot == 0 || out == nullptr) return SDR_BUILDER_ARG;
  if (selector != kSelectRsa && selector != kSelectSm2) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdExportPublicKey);
  cmd.payload().put_be32(slot).put_be32(selector);
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;
  frame::ByteReader reply = cmd.reply();
  if (selector == kSelectSm2) {
    if (cmd.reply_length() != kSm2PublicReply) return SDR_SM2_PUBKEY_LEN;
    reply.get_bytes(out->xy, kSm2PublicReply);
    return 0;
  }
  const uint8_t* head = reply.view(8);
  const uint8_t* modulus = reply.view(kRsaModulusField);
  // A reply too short for its fields, or a bit count whose modulus would not fit the record, is
  // refused rather than read past.
  if (head == nullptr || modulus == nullptr) return SDR_LENGTH_MISMATCH;
  const uint32_t bits = bytes_to_u32(head, 4, 1);
  if (bits > RSAref_MAX_BITS) return SDR_LENGTH_MISMATCH;
  out->bits = bits;
  out->exponent = bytes_to_u32(head + 4, 4, 1);
  std::memcpy(out->modulus, modulus, kRsaModulusField);
  return 0;
}

}  // namespace cardapi
