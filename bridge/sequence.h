// Sequence numbers that reader thread i gives its requests: i*1000000+1 ... i*1000000+999999,
// then round again. They are the tags by which device replies are routed, so two indexes never
// share one and none is 0.
#pragma once

#include <cstdint>

#include "frame/protocol.h"

namespace bridge {

class SequenceCounter {
 public:
  explicit SequenceCounter(uint32_t slot_index)
      : first_seq_(slot_index * kRange + 1), seq_limit_(slot_index * kRange + kRange),
        next_seq_(first_seq_) {}

  // The number for the request being stored now; the counter moves on.
  uint32_t take() {
    uint32_t s = next_seq_;
    next_seq_ = (next_seq_ + 1 < seq_limit_) ? next_seq_ + 1 : first_seq_;
    return s;
  }
  uint32_t peek() const { return next_seq_; }

  static constexpr uint32_t kRange = frame::kTagsPerSlot;

 private:
  uint32_t first_seq_;
  uint32_t seq_limit_;
  uint32_t next_seq_;
};

}  // namespace bridge
