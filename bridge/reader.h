// Reader thread i: serves whatever connection the acceptor places in record i, assembles its
// request frames and hands each good one to the USB worker through request slot i.
#pragma once

#include "bridge/shared_state.h"

namespace bridge {

// Runs for ever.
void run_reader(BridgeState& state, int index);

}  // namespace bridge
