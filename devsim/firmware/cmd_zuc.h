// ZUC commands: keystream (0x8400), confidentiality (0x8500) and integrity (0x8600). The device
// keeps nothing between them: a start answers the 100-byte state of the running operation and each
// continue takes it back and answers the next one. On a start the key is the stored symmetric key
// whose index is in the code's high half, or, with index 0, the 16 key bytes of the payload.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> zuc_commands();

}  // namespace firmware
