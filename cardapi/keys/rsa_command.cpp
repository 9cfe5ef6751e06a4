// The one RSA command builder: key pair generation (0x3010), public operation (0x3100) and
// private operation (0x3210). Every payload begins with the key prefix: bit count and public
// exponent, 32-bit big-endian words (zero for an internal key).
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/keys/keys.h"
#include "cardapi/keys/rsa.h"

namespace cardapi {
namespace {

uint32_t command_for(uint32_t operation, bool crt) {
  switch (operation) {
    case kRsaPublicOperation:
      return frame::kCmdRsaPublic;
    case kRsaPrivateOperation:
      return crt ? frame::kCmdRsaPrivate : frame::kCmdRsaPrivatePlain;
    default:
      return crt ? frame::kCmdRsaKeyPair : frame::kCmdRsaKeyPairPlain;
  }
}

bool arguments_ok(uint32_t operation, uint32_t slot, const RSA_DEVICE_KEY* key,
                  const uint8_t* input, uint32_t length, const uint8_t* output,
                  const uint32_t* output_length) {
  if (key == nullptr && slot == 0) return false;
  if (operation > kRsaGenerate || slot > kSlotField16) return false;
  // The prefix carries 16 bits of the bit count and 24 of the exponent: nothing may be cut off.
  if (key != nullptr && (key->bits > kRsaMaxBits || key->e >= kRsaExponentLimit)) return false;
  if (operation == kRsaGenerate) return key != nullptr && slot == 0;
  if (input == nullptr || output == nullptr || output_length == nullptr || length > kRsaBlock)
    return false;
  return key == nullptr || length == key->bits / 8;
}

// The key prefix, the input right-aligned, then the key's numbers (zeros for an internal key).
void put_request(frame::ByteWriter& w, uint32_t operation, const RSA_DEVICE_KEY* key,
                 const uint8_t* input, uint32_t length) {
  w.put_be32(key != nullptr ? key->bits : 0).put_be32(key != nullptr ? key->e : 0);
  if (operation == kRsaGenerate) return;
  w.put_zeros(kRsaBlock - length).put_bytes(input, length);
  if (operation == kRsaPublicOperation) {
    if (key != nullptr)
      w.put_bytes(key->m, kRsaBlock);
    else
      w.put_zeros(kRsaBlock);
  } else if (key == nullptr) {
    w.put_zeros(5 * kRsaHalf);
  } else if (key->crt != 0) {
    for (const uint8_t* v : {key->p, key->q, key->dp, key->dq, key->qinv}) w.put_bytes(v, kRsaHalf);
  } else {
    w.put_bytes(key->m, kRsaBlock).put_bytes(key->d, kRsaBlock);
  }
}

// A generated pair: m, then the CRT values (or d for the plain form).
uint32_t take_key(frame::ByteReader reply, RSA_DEVICE_KEY* key) {
  const uint8_t* m = reply.view(kRsaBlock);
  if (key->crt == 0) {
    const uint8_t* d = reply.view(kRsaBlock);
    if (m == nullptr || d == nullptr) return SDR_LENGTH_MISMATCH;
    std::memcpy(key->m, m, kRsaBlock);
    std::memcpy(key->d, d, kRsaBlock);
    return 0;
  }
  const uint8_t* crt = reply.view(5 * kRsaHalf);
  if (m == nullptr || crt == nullptr) return SDR_LENGTH_MISMATCH;
  std::memcpy(key->m, m, kRsaBlock);
  uint8_t* fields[] = {key->p, key->q, key->dp, key->dq, key->qinv};
  for (size_t i = 0; i < 5; ++i) std::memcpy(fields[i], crt + i * kRsaHalf, kRsaHalf);
  return 0;
}

// The last `length` bytes of the 256-byte result. A result with a non-zero byte before them does
// not fit what the caller asked for (an input shorter than the stored key's modulus) and is
// refused rather than handed out cut short.
uint32_t take_result(frame::ByteReader reply, uint32_t length, uint8_t* output,
                     uint32_t* output_length) {
  const uint8_t* result = reply.view(kRsaBlock);
  if (result == nullptr) return SDR_LENGTH_MISMATCH;
  for (size_t i = 0; i < kRsaBlock - length; ++i)
    if (result[i] != 0) return SDR_LENGTH_MISMATCH;
  std::memcpy(output, result + kRsaBlock - length, length);
  *output_length = length;
  return 0;
}

}  // namespace

uint32_t DEV_client_rsa_process(platform::Socket sock, uint32_t operation, uint32_t slot,
                                RSA_DEVICE_KEY* key, const uint8_t* input, uint32_t length,
                                uint8_t* output, uint32_t* output_length) {
  if (!arguments_ok(operation, slot, key, input, length, output, output_length))
    return SDR_BUILDER_ARG;
  const bool crt = key == nullptr || key->crt != 0;
  CommandFrame cmd(frame::with_key(command_for(operation, crt), slot));
  put_request(cmd.payload(), operation, key, input, length);
  const int timeout = operation == kRsaGenerate ? kRsaGenerateTimeoutSeconds : kReplyTimeoutSeconds;
  if (const uint32_t rc = cmd.run(sock, timeout); rc != 0) return rc;
  if (operation == kRsaGenerate) return take_key(cmd.reply(), key);
  return take_result(cmd.reply(), length, output, output_length);
}

}  // namespace cardapi
