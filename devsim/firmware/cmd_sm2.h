// SM2 commands: generate a key pair (0x2000), sign a digest (0x2100), verify (0x2110), encrypt
// (0x2200, reply C1 ‖ C3 ‖ C2) and decrypt (0x2210). A slot in the code's high half names a stored
// key; without one the key travels in the payload.
#pragma once

#include <span>

#include "devsim/firmware/command.h"
#include "devsim/firmware/sm2_engine.h"

namespace firmware {

std::span<const CommandEntry> sm2_commands();

// The wiped copy of a private value, from a stored slot or from a payload.
struct Sm2PrivateValue {
  Sm2Scalar d{};
  ~Sm2PrivateValue();
};

// The private value of an SM2 command: the slot in its code's upper half (which needs the login
// of its key index by the sending connection, see check_private_slot) or, with slot 0, the 32
// bytes carried in the payload.
uint32_t resolve_sm2_private(const DeviceState& state, const Command& command,
                             const uint8_t* carried, Sm2PrivateValue* out);
// The public point of an SM2 command: the slot's (no login) or, with slot 0, the x ‖ y carried in
// the payload.
uint32_t resolve_sm2_public(const DeviceState& state, uint32_t slot, const uint8_t* carried,
                            Sm2Point* out);

}  // namespace firmware
