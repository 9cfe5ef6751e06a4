/*
 * Prepares the shared tables once before any thread starts, and sends the bridge's fixed-size
 * error frame to one client connection.
 */
#include "bridge/shared_state.h"

namespace bridge {

void init_state(BridgeState& state) {
  for (int i = 0; i < kSlotCount; ++i) {
    state.records[i].slot_index = i;
    state.slots[i].socket = -1;
  }
  state.started_at = state.clock();
}

void send_error_frame(platform::Socket s, uint32_t word) {
  const auto f = frame::bridge_error_frame(word);
  platform::sock_send(s, f.data(), f.size());
}

}  // namespace bridge
