// Key store commands: import of a symmetric key, an RSA key pair or an SM2 key pair (0xC01B),
// export of a symmetric key (0xC01A), symmetric key information (0xC01C) and import of an
// enveloped SM2 key pair into an encryption slot (0xC01E). The first payload
// word names the symmetric key index (1..1024) or the device slot, read as a whole 32-bit word;
// the second names the kind of key. Imported keys are checked before they are stored and persist
// with the device state.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> keystore_commands();

}  // namespace firmware
