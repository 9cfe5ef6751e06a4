/*
 * Turns raw request frames into reply frames: the header is parsed and bounds-checked, a Command
 * is built over the frame's own bytes, and execute or execute_reading runs it, depending on
 * whether the caller holds the state for change or only for reading. Each reply carries the
 * request's tag bytes back.
 */
#include "devsim/firmware/dispatch.h"

#include "devsim/firmware/command.h"
#include "frame/bytes.h"
#include "frame/frame.h"

namespace firmware {

bool is_idle_frame(const uint8_t* data, size_t n) {
  // A frame too short to carry a tag also counts as idle.
  return n < frame::kTagOffset + 4 || frame::get_le32(data + frame::kTagOffset) == 0;
}

std::vector<uint8_t> build_reply_frame(const uint8_t* tag_bytes, uint32_t status,
                                       const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(frame::kHeaderSize + payload.size());
  frame::ByteWriter w(out.data(), out.size());
  w.put_le32(frame::kDeviceMarker)
      .put_bytes(tag_bytes, 4)
      .put_be32(status)
      .put_be32(static_cast<uint32_t>(payload.size()))
      .put_bytes(payload.data(), payload.size());
  return out;
}

namespace {

// The frame's header, when it is well formed.
bool parse_frame(const uint8_t* data, size_t n, frame::FrameHeader* h) {
  // Checking n first keeps n - kHeaderSize below from wrapping.
  if (n < frame::kHeaderSize) return false;
  *h = frame::get_usb_header(data);
  return h->length <= frame::kMaxPayload && h->length <= n - frame::kHeaderSize;
}

template <typename State, typename Run>
FrameReply dispatch_with(State& state, const uint8_t* data, size_t n, Run run) {
  uint8_t tag[4] = {};
  // The tag is copied before parsing so that even a malformed frame is answered under its own tag;
  // a frame too short to hold one is answered with zero tag bytes.
  if (n >= frame::kTagOffset + 4) std::memcpy(tag, data + frame::kTagOffset, 4);
  frame::FrameHeader h;
  if (!parse_frame(data, n, &h)) return {build_reply_frame(tag, frame::kStatusBadFrame, {}), false};

  Command command{h.code, data + frame::kHeaderSize, h.length, frame::get_le32(tag)};
  Reply reply = run(state, command);
  return {build_reply_frame(tag, reply.status, reply.payload), reply.state_changed};
}

}  // namespace

FrameReply dispatch_frame(DeviceState& state, const uint8_t* data, size_t n) {
  return dispatch_with(state, data, n, execute);
}

FrameReply dispatch_frame(const DeviceState& state, const uint8_t* data, size_t n) {
  return dispatch_with(state, data, n, execute_reading);
}

bool frame_reads_only(const uint8_t* data, size_t n) {
  frame::FrameHeader h;
  // The low 16 bits of the code are the operation, as in Command::operation.
  return parse_frame(data, n, &h) && reads_only(static_cast<uint16_t>(h.code & 0xFFFF));
}

}  // namespace firmware
