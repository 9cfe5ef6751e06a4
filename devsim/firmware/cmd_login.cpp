// Login word: signing slot in the low half, the caller's qualifier in the high half; then 16 bytes
// of password, zero-padded. The device compares against the password of the slot's key index.
#include "devsim/firmware/cmd_login.h"

#include <openssl/crypto.h>

#include <array>

#include "frame/bytes.h"

namespace firmware {
namespace {

constexpr size_t kLoginPayload = 20;
constexpr size_t kPasswordField = 16;

Reply login(DeviceState& state, const Command& command) {
  if (command.length != kLoginPayload) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const uint32_t word = r.get_be32();
  const uint32_t slot = word & 0xFFFF;
  const uint16_t qualifier = uint16_t(word >> 16);
  const uint32_t key_index = key_index_of_slot(slot);
  const SecretBytes* stored = state.password(key_index);
  if (stored == nullptr || stored->empty() || stored->size() > kPasswordField)
    return status_reply(frame::kStatusNoSuchKey);

  std::array<uint8_t, kPasswordField> expected{};
  std::copy(stored->begin(), stored->end(), expected.begin());
  const bool match = CRYPTO_memcmp(expected.data(), r.view(kPasswordField), kPasswordField) == 0;
  OPENSSL_cleanse(expected.data(), expected.size());
  // A refused password leaves an earlier login of the slot as it was.
  if (!match) return status_reply(frame::kStatusWrongPassword);
  state.log_in(command.client_slot(), key_index, qualifier);
  return status_reply(frame::kStatusOk);
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdLogin, login},
};

}  // namespace

std::span<const CommandEntry> login_commands() { return kCommands; }

uint32_t check_private_slot(const DeviceState& state, const Command& command, uint32_t slot,
                            KeyPairKind kind) {
  const AsymSlot* s = state.slot(slot);
  if (s == nullptr || !s->holds(kind)) return frame::kStatusNoSuchKey;
  if (!state.is_logged_in(command.client_slot(), key_index_of_slot(slot)))
    return frame::kStatusNotLoggedIn;
  return frame::kStatusOk;
}

}  // namespace firmware
