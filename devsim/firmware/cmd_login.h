// Private-key login (0xC019) and the rule that private-key commands on a stored key need it.
#pragma once

#include <cstdint>
#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> login_commands();

// The key index that owns a device slot (slots 2i - 1 and 2i belong to index i).
inline constexpr uint32_t key_index_of_slot(uint32_t slot) { return (slot + 1) / 2; }

// Status for a private-key operation on a slot: frame::kStatusNoSuchKey when the slot holds no SM2 key,
// frame::kStatusNotLoggedIn when its key index has not been logged in, else frame::kStatusOk.
uint32_t check_sm2_private_slot(const DeviceState& state, uint32_t slot);

}  // namespace firmware
