/*
 * Counts the bytes held for one frame and, once the header is in, judges them against the total
 * the length word fixes.
 */
#include "bridge/frame_assembler.h"

namespace bridge {

uint32_t FrameAssembler::payload_length() const {
  if (held_ < frame::kHeaderSize) return 0;
  return frame::get_le32(buf_ + frame::kLengthOffset);
}

FrameAssembler::Decision FrameAssembler::commit(size_t n) {
  if (n > space_left()) n = space_left();
  held_ += n;
  if (held_ < frame::kHeaderSize) return Decision::kNeedMore;
  const uint64_t length = payload_length();
  if (length > frame::kMaxPayload) return Decision::kMalformed;
  // For example, a length of 100 gives a total of 116: 116 held is complete, 120 is malformed.
  const uint64_t total = frame::kHeaderSize + length;
  if (held_ > total) return Decision::kMalformed;
  return held_ == total ? Decision::kComplete : Decision::kNeedMore;
}

}  // namespace bridge
