// RSA commands: key pair generation (0x3010, answered in CRT form and not stored), and the raw
// (unpadded) public (0x3100) and private (0x3210, CRT form) operations. Every payload starts with
// the key prefix, bit count and public exponent as 32-bit big-endian words. A slot in the code's
// upper 16 bits names a stored key pair, whose private operation needs the login of the slot's key
// index; slot 0 means that the key travels in the payload.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> rsa_commands();

}  // namespace firmware
