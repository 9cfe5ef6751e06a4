/*
 * Runs hashing without keeping anything on the device. init builds a HashEngine for the requested
 * algorithm and returns its saved state. update loads the state from the payload, feeds it the
 * data and returns the next state. finish loads the state and returns the digest, so the host must
 * hand back the latest state each time.
 */
#include "devsim/firmware/cmd_hash.h"

#include "devsim/firmware/hash_engine.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

// The update payload holds the state, a 32-bit algorithm code, a 32-bit data length, then the
// data.
constexpr size_t kUpdateHead = kHashStateSize + 8;  // state, algorithm, data length
constexpr size_t kFinalPayload = kHashStateSize + 4;

Reply state_reply(const HashEngine& engine) {
  Reply reply;
  reply.payload.resize(kHashStateSize);
  engine.save(reply.payload.data());
  return reply;
}

// The state of an update or final: it must be one this device wrote, for the algorithm named.
std::optional<HashEngine> load_state(const Command& command) {
  auto engine = HashEngine::load(command.payload);
  // The code after the state must match the algorithm stored inside it, so a state cannot be
  // continued under another algorithm.
  if (!engine || uint32_t(engine->alg()) != frame::get_be32(command.payload + kHashStateSize))
    return std::nullopt;
  return engine;
}

Reply init(const DeviceState&, const Command& command) {
  if (command.length != 4) return status_reply(frame::kStatusBadParameter);
  const auto alg = hash_alg_from_code(frame::get_be32(command.payload));
  if (!alg) return status_reply(frame::kStatusBadParameter);
  return state_reply(HashEngine(*alg));
}

Reply update(const DeviceState&, const Command& command) {
  if (command.length < kUpdateHead) return status_reply(frame::kStatusBadParameter);
  const uint32_t n = frame::get_be32(command.payload + kHashStateSize + 4);
  // The earlier length check keeps this subtraction from wrapping; for a payload of kUpdateHead +
  // 5 bytes, n must be 5.
  if (n != command.length - kUpdateHead) return status_reply(frame::kStatusBadParameter);
  auto engine = load_state(command);
  if (!engine) return status_reply(frame::kStatusBadParameter);
  engine->update(command.payload + kUpdateHead, n);
  return state_reply(*engine);
}

Reply finish(const DeviceState&, const Command& command) {
  if (command.length != kFinalPayload) return status_reply(frame::kStatusBadParameter);
  auto engine = load_state(command);
  if (!engine) return status_reply(frame::kStatusBadParameter);
  Reply reply;
  // The digest size follows the algorithm loaded from the state.
  reply.payload.resize(hash_digest_size(engine->alg()));
  engine->finish(reply.payload.data());
  return reply;
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdHashInit, init},
    {frame::kCmdHashUpdate, update},
    {frame::kCmdHashFinal, finish},
};

}  // namespace

std::span<const CommandEntry> hash_commands() { return kCommands; }

}  // namespace firmware
