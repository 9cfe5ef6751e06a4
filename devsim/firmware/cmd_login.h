// Private-key login (0xC019) and the rule that private-key commands on a stored key need it.
#pragma once

#include <cstdint>
#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> login_commands();

// The key index that owns a device slot (slots 2i - 1 and 2i belong to index i).
inline constexpr uint32_t key_index_of_slot(uint32_t slot) { return (slot + 1) / 2; }

// The one rule for every private-key operation on a stored slot, RSA or SM2: frame::kStatusNoSuchKey
// when the slot holds no key pair of that kind, frame::kStatusNotLoggedIn when the connection
// slot that sent the command is not logged in to the slot's key index, else frame::kStatusOk.
uint32_t check_private_slot(const DeviceState& state, const Command& command, uint32_t slot,
                            KeyPairKind kind);

}  // namespace firmware
