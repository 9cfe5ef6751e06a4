// One device command: the frame buffer a DEV_client_ builder fills, sends with exchange() and
// unpacks. The buffer is zeroed on construction and wiped on destruction (keys pass through it).
//
//   CommandFrame cmd(frame::kCmdRandom);            // marker 0, tag 0, code, length 0
//   cmd.payload().put_be32(count);                  // big-endian payload fields, bounded
//   if (uint32_t rc = cmd.run(sock); rc != 0) return rc;  // transport code or device status
//   frame::ByteReader reply = cmd.reply();          // bounded by the reply's length
//   if (!reply.get_bytes(out, count)) return SDR_LENGTH_MISMATCH;
#pragma once

#include <cstdint>
#include <memory>

#include "cardapi/core/transport.h"
#include "frame/bytes.h"
#include "frame/frame.h"

namespace cardapi {

class CommandFrame {
 public:
  // code: the command in the low 16 bits, a key slot or index in the upper 16 where the command
  // takes one (frame::with_key()).
  explicit CommandFrame(uint32_t code);
  ~CommandFrame();
  CommandFrame(const CommandFrame&) = delete;
  CommandFrame& operator=(const CommandFrame&) = delete;

  // Writer over the payload area; a field that does not fit fails the writer (run() then refuses).
  frame::ByteWriter& payload() { return writer_; }

  // Sets length to the payload written, runs exchange() and checks the reply: 0, the transport
  // code, or the reply's non-zero status word. SDR_BUILDER_ARG when the payload overflowed.
  uint32_t run(platform::Socket sock, int reply_timeout_s = kReplyTimeoutSeconds);

  // The reply after run(): its status word, its payload length and a reader over that payload
  // (never past the reply's own length nor the buffer).
  uint32_t reply_code() const;
  uint32_t reply_length() const;
  frame::ByteReader reply() const;

  // The raw kFrameBufferSize-byte buffer (header little-endian), for the rare builder that needs it.
  uint8_t* data() { return buf_.get(); }

 private:
  std::unique_ptr<uint8_t[]> buf_;
  frame::ByteWriter writer_;
};

}  // namespace cardapi
