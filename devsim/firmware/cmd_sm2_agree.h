// SM2 key agreement: 0x2300 for the sponsor, 0x2310 for the responder. The own static key pair
// comes from the slot in the code's high half (its private value needs the login of the slot's
// key index) or, without a slot, from the payload; temporary pairs and the peer's points always
// travel in the payload. The reply is the agreed key.
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> sm2_agree_commands();

}  // namespace firmware
