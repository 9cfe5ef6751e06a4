/*
 * Builds one request in a zeroed heap buffer: the header is written at construction, and the
 * payload is appended through writer_. run stamps the length and exchanges the buffer with the
 * bridge; the reply accessors then read the answer from that same buffer.
 */
#include "cardapi/core/command_frame.h"

#include "cardapi/core/session.h"

namespace cardapi {

CommandFrame::CommandFrame(uint32_t code)
    : buf_(new uint8_t[kFrameBufferSize]()),
      writer_(buf_.get() + frame::kHeaderSize, kFrameBufferSize - frame::kHeaderSize) {
  frame::FrameHeader h;
  h.code = code;
  frame::put_tcp_header(buf_.get(), h);
}

CommandFrame::~CommandFrame() { secure_wipe(buf_.get(), kFrameBufferSize); }

uint32_t CommandFrame::run(platform::Socket sock, int reply_timeout_s) {
  // A frame whose writer reports a failed write is never sent; SDR_BUILDER_ARG is returned
  // instead.
  if (!writer_.ok()) return SDR_BUILDER_ARG;
  frame::put_le32(buf_.get() + frame::kLengthOffset, uint32_t(writer_.size()));
  if (uint32_t rc = exchange(sock, buf_.get(), reply_timeout_s); rc != 0) return rc;
  return reply_code();
}

uint32_t CommandFrame::reply_code() const { return frame::get_le32(buf_.get() + frame::kCodeOffset); }

uint32_t CommandFrame::reply_length() const {
  uint32_t length = frame::get_le32(buf_.get() + frame::kLengthOffset);
  uint32_t room = uint32_t(kFrameBufferSize - frame::kHeaderSize);
  // Capped at the buffer's payload room, so a reported length larger than the buffer cannot make
  // reply() read past it.
  return length < room ? length : room;
}

frame::ByteReader CommandFrame::reply() const {
  return frame::ByteReader(buf_.get() + frame::kHeaderSize, reply_length());
}

}  // namespace cardapi

// The public words of sdf.h are the wire's own.
static_assert(BRIDGE_ERR_BAD_FRAME == frame::kBridgeBadFrame);
static_assert(BRIDGE_ERR_NOT_READY == frame::kBridgeNotReady);
static_assert(BRIDGE_ERR_WRITE_FAILED == frame::kBridgeWriteFailed);
static_assert(BRIDGE_ERR_READ_FAILED == frame::kBridgeReadFailed);
static_assert(BRIDGE_ERR_BUSY == frame::kBridgeBusy);
