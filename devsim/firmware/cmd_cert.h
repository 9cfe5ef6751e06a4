// Certificate export (0xC026).
#pragma once

#include <span>

#include "devsim/firmware/command.h"

namespace firmware {

std::span<const CommandEntry> cert_commands();

}  // namespace firmware
