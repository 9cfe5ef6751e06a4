// SM2 commands: generate a key pair (0x2000), sign a digest (0x2100), verify (0x2110), encrypt
// (0x2200, reply C1 ‖ C3 ‖ C2) and decrypt (0x2210). A slot in the code's high half names a stored
// key; without one the key travels in the payload.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> sm2_commands();

}  // namespace firmware
