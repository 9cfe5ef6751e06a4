// A raw TCP client of cardlink for the harness and its users: frames sent and received exactly as
// they are on the wire, without the library.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/frame.h"

namespace harness {

// A TCP port on the loopback that nothing listens on right now.
uint16_t free_port();

// A connected socket to the bridge on 127.0.0.1, or -1.
int connect_bridge(uint16_t port);
// One request frame (marker and tag 0) with the payload.
bool send_frame(int fd, uint32_t code, const std::vector<uint8_t>& payload);
// One reply frame within the time-out; false on time-out, close, or a length above 64 KiB.
bool recv_frame(int fd, frame::FrameHeader* header, std::vector<uint8_t>* payload, int timeout_ms);

}  // namespace harness
