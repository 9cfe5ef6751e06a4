// The device as a pure function: a request frame as written to bulk OUT (code and length
// big-endian) and the device state in, the reply frame out. No sockets, no threads; the caller
// serialises calls on one state, except that commands which only read it may run together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devsim/firmware/device_state.h"

namespace firmware {

struct FrameReply {
  // 16-byte header (marker 0x22222222, the request's tag bytes, status and length big-endian)
  // and the payload; not padded to USB blocks.
  std::vector<uint8_t> frame;
  bool state_changed = false;
};

// A frame whose tag is 0 asks for nothing (the idle frame); it gets an empty block, not a reply.
bool is_idle_frame(const uint8_t* data, size_t n);

// Runs the frame's command. A malformed frame (shorter than a header, length above 2032 or past
// the bytes given) is answered with frame::kStatusBadFrame; nothing in the input can make it fail.
FrameReply dispatch_frame(DeviceState& state, const uint8_t* data, size_t n);
// The same for a frame whose command only reads the state (frame_reads_only), which callers may
// run side by side on one state; another command is answered with frame::kStatusInternalError.
FrameReply dispatch_frame(const DeviceState& state, const uint8_t* data, size_t n);
// Whether the frame is well formed and its command only reads the state.
bool frame_reads_only(const uint8_t* data, size_t n);

// Builds a reply frame for the given tag bytes (as they stand in the request).
std::vector<uint8_t> build_reply_frame(const uint8_t* tag_bytes, uint32_t status,
                                       const std::vector<uint8_t>& payload);

}  // namespace firmware
