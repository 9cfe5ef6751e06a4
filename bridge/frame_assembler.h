// Collects one request frame from a client's byte stream. It owns no socket: the caller receives
// straight into space() and reports the count with commit(), which says what the bytes held so
// far amount to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.h"

namespace bridge {

class FrameAssembler {
 public:
  enum class Decision {
    kNeedMore,   // fewer bytes than the header announces (or no full header yet)
    kComplete,   // exactly 16 + length bytes held
    kMalformed,  // length above 2032, or more bytes than the frame announces
  };

  // Where the next received bytes go, and how many may go there.
  uint8_t* space() { return buf_ + held_; }
  size_t space_left() const { return frame::kMaxFrame - held_; }

  // n bytes were placed at space(); n is clamped to space_left().
  Decision commit(size_t n);
  // Drops what is held and starts a new frame.
  void reset() { held_ = 0; }

  const uint8_t* frame() const { return buf_; }
  size_t held() const { return held_; }
  // The header's length word (little-endian); meaningful once 16 bytes are held.
  uint32_t payload_length() const;

 private:
  uint8_t buf_[frame::kMaxFrame] = {};
  size_t held_ = 0;
};

}  // namespace bridge
