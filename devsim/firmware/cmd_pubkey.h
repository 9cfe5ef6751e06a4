// Public key export (0xC013): payload slot and algorithm selector (1 RSA, 2 SM2), both 32-bit
// big-endian. RSA answers bits, exponent and a 256-byte right-aligned modulus; SM2 answers x ‖ y.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> pubkey_commands();

}  // namespace firmware
