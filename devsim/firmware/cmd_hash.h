// Hash commands: init (0x8100), update (0x8200) and final (0x8300) for SM3, SHA-1 and SHA-256. The
// device keeps nothing between them: each command takes the 112-byte state and returns the next.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> hash_commands();

}  // namespace firmware
