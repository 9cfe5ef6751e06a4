// The ZUC command builder: keystream (0x8400), confidentiality (0x8500), integrity (0x8600).
// Request and reply share one layout; its two counts are little-endian: step, 100-byte state,
// 16-byte key, 16-byte IV, length, then the data words (modes 2 and 3). The reply carries the new
// state at 4, the result length at 136 and the result from 140.
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/symmetric/zuc.h"

namespace cardapi {
namespace {

constexpr uint32_t kZucCommands[] = {0, frame::kCmdZucKeystream, frame::kCmdZucConfidentiality,
                                     frame::kCmdZucIntegrity};
constexpr size_t kMacSize = 4;

// Words a length occupies in the context's mode.
uint64_t words_of(uint32_t mode, uint32_t length) {
  return mode == kZucKeystream ? length : (uint64_t(length) + 31) / 32;
}

bool arguments_ok(uint32_t step, const ZucContext* context, uint32_t key_index,
                  const uint8_t* key, const uint8_t* data, uint32_t length, const uint8_t* out) {
  if (context == nullptr || context->mode < kZucKeystream || context->mode > kZucIntegrity)
    return false;
  if (step != kZucStart && step != kZucContinue) return false;
  if (step == kZucStart && (key_index > 0xFFFF || (key_index == 0 && key == nullptr))) return false;
  if (length == 0 || out == nullptr || words_of(context->mode, length) > kZucMaxWords) return false;
  return context->mode == kZucKeystream || data != nullptr;
}

// Bytes of output a result length gives, or -1 when it is more than the request made room for.
long output_size(uint32_t mode, uint32_t request_length, uint32_t result_length) {
  switch (mode) {
    case kZucKeystream:
      return result_length <= request_length ? long(result_length) * 4 : -1;
    case kZucConfidentiality:
      return words_of(mode, result_length) <= words_of(mode, request_length)
                 ? long(words_of(mode, result_length)) * 4
                 : -1;
    default:  // integrity: the MAC, once there is one
      return result_length >= 1 ? long(kMacSize) : 0;
  }
}

}  // namespace

uint32_t DEV_client_zuc_process(platform::Socket sock, uint32_t step, ZucContext* context,
                                uint32_t key_index, const uint8_t* key, const uint8_t* iv,
                                const uint8_t* data, uint32_t length, uint8_t* out) {
  if (!arguments_ok(step, context, key_index, key, data, length, out)) return SDR_BUILDER_ARG;
  const bool start = step == kZucStart;
  CommandFrame cmd(frame::with_key(kZucCommands[context->mode], start ? key_index : 0));
  frame::ByteWriter& w = cmd.payload();
  w.put_le32(step);
  if (start) w.put_zeros(kZucStateSize);
  else w.put_bytes(context->state.data(), kZucStateSize);
  if (start && key_index == 0) w.put_bytes(key, kZucKeySize);
  else w.put_zeros(kZucKeySize);
  if (start && iv != nullptr) w.put_bytes(iv, kZucIvSize);
  else w.put_zeros(kZucIvSize);
  w.put_le32(length);
  if (context->mode != kZucKeystream) w.put_bytes(data, size_t(4 * words_of(context->mode, length)));
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;

  frame::ByteReader reply = cmd.reply();
  reply.skip(sizeof(uint32_t));
  const uint8_t* state = reply.view(kZucStateSize);
  reply.skip(kZucKeySize + kZucIvSize);
  const uint32_t result_length = reply.get_le32();
  const long size = output_size(context->mode, length, result_length);
  const uint8_t* result = size > 0 ? reply.view(size_t(size)) : nullptr;
  if (!reply.ok() || size < 0) return SDR_LENGTH_MISMATCH;
  std::memcpy(context->state.data(), state, kZucStateSize);
  if (size > 0) std::memcpy(out, result, size_t(size));
  return 0;
}

}  // namespace cardapi
