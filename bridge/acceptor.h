// The listening socket and the acceptor loop that hands each connection to a reader thread.
#pragma once

#include <cstdint>

#include "bridge/shared_state.h"
#include "platform/net.h"

namespace bridge {

// A listener on the address and port; kInvalidSocket after logging the failing step.
platform::Socket open_listener(const char* address, uint16_t port);

// Accepts connections for ever: each goes to the free record with the lowest index, or gets
// kBridgeBusy and is closed when all 128 are taken. Never touches the request slots.
void run_acceptor(BridgeState& state, platform::Socket listener);

}  // namespace bridge
