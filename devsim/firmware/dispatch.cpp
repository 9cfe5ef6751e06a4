#include "devsim/firmware/dispatch.h"

#include "devsim/firmware/command.h"
#include "frame/bytes.h"
#include "frame/frame.h"

namespace firmware {

bool is_idle_frame(const uint8_t* data, size_t n) {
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

FrameReply dispatch_frame(DeviceState& state, const uint8_t* data, size_t n) {
  uint8_t tag[4] = {};
  if (n >= frame::kTagOffset + 4) std::memcpy(tag, data + frame::kTagOffset, 4);
  if (n < frame::kHeaderSize) return {build_reply_frame(tag, frame::kStatusBadFrame, {}), false};

  frame::FrameHeader h = frame::get_usb_header(data);
  if (h.length > frame::kMaxPayload || h.length > n - frame::kHeaderSize)
    return {build_reply_frame(tag, frame::kStatusBadFrame, {}), false};

  Command command{h.code, data + frame::kHeaderSize, h.length, frame::get_le32(tag)};
  Reply reply = execute(state, command);
  return {build_reply_frame(tag, reply.status, reply.payload), reply.state_changed};
}

}  // namespace firmware
