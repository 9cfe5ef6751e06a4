// Block cipher commands: SM4 (0x9000-0x9110), SSF33 (0xA000-0xA110), SM1 (0x1000-0x1110 and the
// keystream 0x1111), DES and two-key 3DES (0x7000-0x7111) and SM7's framed command (0x1777).
// A symmetric key index in the code's high half names a stored key; index 0 takes the key field
// of the payload.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> cipher_commands();

}  // namespace firmware
