// Request and reply share one layout (the two counts little-endian): step (0 start, 1 continue),
// 100-byte state, 16-byte key, 16-byte IV, length (keystream words in mode 1, bits in modes 2 and
// 3), then the data words (modes 2 and 3, big-endian). The reply carries the new state at 4, the
// result length at 136 and the result from 140: keystream words, the enciphered words, or the
// 32-bit MAC (result length 32) of the whole message so far.
#include "devsim/firmware/cmd_zuc.h"

#include <openssl/crypto.h>

#include <array>
#include <optional>

#include "devsim/firmware/zuc_engine.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

constexpr uint32_t kStepStart = 0;
constexpr uint32_t kStepContinue = 1;
constexpr size_t kStateAt = 4;
constexpr size_t kLengthAt = 136;
constexpr size_t kHead = 140;
constexpr uint64_t kMaxWords = 450;  // keeps a reply within one frame
constexpr uint32_t kMacBits = 32;

struct ZucKey {
  std::array<uint8_t, kZucKeySize> bytes{};
  ~ZucKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The start's key: the stored symmetric key `index`, or the payload's bytes when index is 0.
uint32_t start_key(const DeviceState& state, uint32_t index, const uint8_t* carried, ZucKey* out) {
  if (index == 0) {
    std::copy(carried, carried + kZucKeySize, out->bytes.begin());
    return frame::kStatusOk;
  }
  const SecretBytes* stored = state.symmetric_key(index);
  if (stored == nullptr || stored->size() != kZucKeySize) return frame::kStatusNoSuchKey;
  std::copy(stored->begin(), stored->end(), out->bytes.begin());
  return frame::kStatusOk;
}

Reply run(const DeviceState& state, const Command& command, ZucMode mode) {
  frame::ByteReader r(command.payload, command.length);
  const uint32_t step = r.get_le32();
  const uint8_t* blob = r.view(kZucStateSize);
  const uint8_t* key = r.view(kZucKeySize);
  const uint8_t* iv = r.view(kZucIvSize);
  const uint32_t length = r.get_le32();
  const uint64_t words = mode == ZucMode::kKeystream ? length : (uint64_t(length) + 31) / 32;
  if (!r.ok() || (step != kStepStart && step != kStepContinue) || length == 0 || words > kMaxWords)
    return status_reply(frame::kStatusBadParameter);
  const size_t data_bytes = mode == ZucMode::kKeystream ? 0 : size_t(4 * words);
  const uint8_t* data = r.view(data_bytes);
  if (!r.ok() || r.remaining() != 0) return status_reply(frame::kStatusBadParameter);

  std::optional<ZucOperation> op;
  if (step == kStepStart) {
    ZucKey k;
    const uint32_t status = start_key(state, command.parameter(), key, &k);
    if (status != frame::kStatusOk) return status_reply(status);
    op.emplace(mode, k.bytes.data(), iv);
  } else {
    // A state the device did not write, of another mode, or whose message has ended.
    op = ZucOperation::load(blob, mode);
    if (!op || !op->can_continue()) return status_reply(frame::kStatusBadParameter);
  }

  Reply reply;
  uint8_t* out = nullptr;
  uint32_t result_length = length;
  if (mode == ZucMode::kIntegrity) {
    op->absorb(data, length);
    reply.payload.assign(kHead + 4, 0);
    out = reply.payload.data() + kHead;
    frame::put_be32(out, op->mac());
    result_length = kMacBits;
  } else {
    reply.payload.assign(kHead + size_t(4 * words), 0);
    out = reply.payload.data() + kHead;
    if (mode == ZucMode::kKeystream) op->keystream(size_t(words), out);
    else op->crypt(data, length, out);
  }
  op->save(reply.payload.data() + kStateAt);
  frame::put_le32(reply.payload.data() + kLengthAt, result_length);
  return reply;
}

Reply keystream(const DeviceState& state, const Command& command) {
  return run(state, command, ZucMode::kKeystream);
}
Reply confidentiality(const DeviceState& state, const Command& command) {
  return run(state, command, ZucMode::kConfidentiality);
}
Reply integrity(const DeviceState& state, const Command& command) {
  return run(state, command, ZucMode::kIntegrity);
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdZucKeystream, keystream},
    {frame::kCmdZucConfidentiality, confidentiality},
    {frame::kCmdZucIntegrity, integrity},
};

}  // namespace

std::span<const CommandEntry> zuc_commands() { return kCommands; }

}  // namespace firmware
