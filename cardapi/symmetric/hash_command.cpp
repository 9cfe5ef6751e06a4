// The hash family's command builder: init (0x8100), update (0x8200) and final (0x8300).
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/symmetric/hash.h"

namespace cardapi {
namespace {

constexpr uint32_t kHashCommands[] = {frame::kCmdHashInit, frame::kCmdHashUpdate,
                                      frame::kCmdHashFinal};

size_t digest_size(uint32_t code) { return code == 2 ? 20 : 32; }

}  // namespace

uint32_t DEV_client_hash_process(platform::Socket sock, uint32_t step, HashContext* context,
                                 const uint8_t* data, uint32_t length, uint8_t* out,
                                 unsigned int* out_length) {
  if (context == nullptr || context->algorithm >= 4 || step > kHashFinal) return SDR_BUILDER_ARG;
  if (step == kHashUpdate && (data == nullptr || length == 0)) return SDR_BUILDER_ARG;
  if (step == kHashFinal && (out == nullptr || out_length == nullptr)) return SDR_BUILDER_ARG;
  CommandFrame cmd(kHashCommands[step]);
  frame::ByteWriter& w = cmd.payload();
  if (step == kHashInit) {
    w.put_be32(context->algorithm);
  } else {
    w.put_bytes(context->state.data(), kHashStateSize).put_be32(context->algorithm);
    // The length field carries the low 16 bits only; updates never exceed 1880 bytes.
    if (step == kHashUpdate) w.put_be32(length & 0xFFFF).put_bytes(data, length);
  }
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;
  frame::ByteReader reply = cmd.reply();
  if (step == kHashFinal) {
    // A reply shorter than the digest would hand back bytes the device never sent.
    const size_t n = digest_size(context->algorithm);
    const uint8_t* digest = reply.view(n);
    if (digest == nullptr) return SDR_LENGTH_MISMATCH;
    std::memcpy(out, digest, n);
    *out_length = static_cast<unsigned int>(n);
    return 0;
  }
  const uint8_t* state = reply.view(kHashStateSize);
  if (state == nullptr) return SDR_LENGTH_MISMATCH;
  std::memcpy(context->state.data(), state, kHashStateSize);
  return 0;
}

}  // namespace cardapi
