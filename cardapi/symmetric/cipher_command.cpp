// The command builders of SM4, SSF33, SM1 and DES/3DES. Payload: key field (16), IV field (16, or
// 8 for DES and 3DES), data; the reply has the same layout with the result where the data stood.
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/symmetric/cipher.h"
#include "frame/frame.h"

namespace cardapi {
namespace {

struct StepCommand {
  uint32_t step;
  uint32_t code;
  bool needs_iv;  // CBC and keystream steps send the caller's IV; ECB steps a zero field
};

constexpr StepCommand kSm4Steps[] = {
    {kStepSm4EcbEnc, frame::kCmdSm4EcbEncrypt, false},
    {kStepSm4EcbDec, frame::kCmdSm4EcbDecrypt, false},
    {kStepSm4CbcEnc, frame::kCmdSm4CbcEncrypt, true},
    {kStepSm4CbcDec, frame::kCmdSm4CbcDecrypt, true},
};
constexpr StepCommand kSsf33Steps[] = {
    {kStepSsf33EcbEnc, frame::kCmdSsf33EcbEncrypt, false},
    {kStepSsf33EcbDec, frame::kCmdSsf33EcbDecrypt, false},
    {kStepSsf33CbcEnc, frame::kCmdSsf33CbcEncrypt, true},
    {kStepSsf33CbcDec, frame::kCmdSsf33CbcDecrypt, true},
};
constexpr StepCommand kSm1Steps[] = {
    {kStepSm1EcbEnc, frame::kCmdSm1EcbEncrypt, false},
    {kStepSm1EcbDec, frame::kCmdSm1EcbDecrypt, false},
    {kStepSm1CbcEnc, frame::kCmdSm1CbcEncrypt, true},
    {kStepSm1CbcDec, frame::kCmdSm1CbcDecrypt, true},
    {kStepSm1Keystream, frame::kCmdSm1Keystream, true},
    {kStepSm1OfbXor, frame::kCmdSm1Keystream, true},
};
constexpr StepCommand kDesSteps[] = {
    {kStepDesEcbEnc, frame::kCmdDesEcbEncrypt, false},
    {kStepDesEcbDec, frame::kCmdDesEcbDecrypt, false},
    {kStepDesCbcEnc, frame::kCmdDesCbcEncrypt, true},
    {kStepDesCbcDec, frame::kCmdDesCbcDecrypt, true},
    {kStep3desEcbEnc, frame::kCmd3desEcbEncrypt, false},
    {kStep3desEcbDec, frame::kCmd3desEcbDecrypt, false},
    {kStep3desCbcEnc, frame::kCmd3desCbcEncrypt, true},
    {kStep3desCbcDec, frame::kCmd3desCbcDecrypt, true},
};

template <size_t N>
const StepCommand* find_step(const StepCommand (&table)[N], uint32_t step) {
  for (const StepCommand& entry : table)
    if (entry.step == step) return &entry;
  return nullptr;
}

struct BlockRequest {
  const StepCommand* command;  // null: a step this builder does not have
  uint32_t iv_field;
  bool exact_reply;  // the reply must hold exactly the data sent, not merely at least as much
  bool send_data;    // false: a zero data area of the same length
};

uint32_t block_command(platform::Socket sock, const BlockRequest& request, uint32_t key_index,
                       const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                       uint32_t length, uint8_t* out) {
  const StepCommand* step = request.command;
  if (step == nullptr || (step->needs_iv && iv == nullptr)) return SDR_BUILDER_ARG;
  if (key == nullptr && (key_index < 1 || key_index > kMaxDeviceKeyIndex)) return SDR_BUILDER_ARG;
  if (length != 0 && (out == nullptr || (request.send_data && data == nullptr)))
    return SDR_BUILDER_ARG;
  const size_t data_offset = kCipherKeyField + request.iv_field;
  // The bridge refuses a longer frame with this word but then reads the rest of it as further
  // frames, which would leave the session's replies out of step: it is never sent.
  if (length > frame::kMaxPayload - data_offset) return frame::kBridgeBadFrame;

  CommandFrame cmd(frame::with_key(step->code, key != nullptr ? 0 : key_index));
  frame::ByteWriter& w = cmd.payload();
  if (key != nullptr) w.put_bytes(key, kCipherKeyField);
  else w.put_zeros(kCipherKeyField);
  if (step->needs_iv) w.put_bytes(iv, request.iv_field);
  else w.put_zeros(request.iv_field);
  if (request.send_data) w.put_bytes(data, length);
  else w.put_zeros(length);
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;

  frame::ByteReader reply = cmd.reply();
  if (request.exact_reply && reply.remaining() != data_offset + length) return SDR_LENGTH_MISMATCH;
  reply.skip(data_offset);
  const uint8_t* result = reply.view(length);
  if (result == nullptr) return SDR_LENGTH_MISMATCH;
  if (length != 0) std::memcpy(out, result, length);
  return 0;
}

}  // namespace

uint32_t DEV_client_sm4_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                uint32_t length, uint8_t* out) {
  return block_command(sock, {find_step(kSm4Steps, step), kCipherIvField, false, true}, key_index,
                       key, iv, data, length, out);
}

uint32_t DEV_client_ssf33_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                  const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                  uint32_t length, uint8_t* out) {
  return block_command(sock, {find_step(kSsf33Steps, step), kCipherIvField, false, true},
                       key_index, key, iv, data, length, out);
}

uint32_t DEV_client_des_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                uint32_t length, uint8_t* out) {
  return block_command(sock, {find_step(kDesSteps, step), kDesIvField, false, true}, key_index,
                       key, iv, data, length, out);
}

uint32_t DEV_client_sm1_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                uint32_t length, uint8_t* out) {
  return block_command(
      sock, {find_step(kSm1Steps, step), kCipherIvField, true, step != kStepSm1Keystream},
      key_index, key, iv, data, length, out);
}

}  // namespace cardapi
