// The control socket's commands, one text line in, one answer line out ("ok ..." / "error ...").
#pragma once

#include <string>

#include "devsim/cardsim/device_core.h"
#include "devsim/cardsim/link_server.h"
#include "devsim/cardsim/state_store.h"

namespace cardsim {

// "drop N", "delay MS [N]", "short", "biglen", "cut", "failsave N", "stats". The answer has no
// line feed.
std::string handle_control(const std::string& line, DeviceCore* core, LinkServer* link,
                           StateStore* store);

}  // namespace cardsim
