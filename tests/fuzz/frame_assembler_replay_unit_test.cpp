// Replays random and corrupt client streams through the fuzz entry point, so that the default
// build exercises it without libFuzzer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "frame/frame.h"
#include "tests/fuzz/frame_assembler_entry.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A stream as the entry reads it: each receive is a size byte followed by its bytes.
void add_receive(Bytes* stream, const Bytes& bytes) {
  // Each receive carries at most 256 bytes because its size byte holds the count minus one. For
  // example, 300 bytes become size byte 255 with 256 bytes, then size byte 43 with 44 bytes. An
  // empty vector adds nothing.
  for (size_t pos = 0; pos < bytes.size(); pos += 256) {
    size_t n = std::min<size_t>(256, bytes.size() - pos);
    stream->push_back(uint8_t(n - 1));
    stream->insert(stream->end(), bytes.begin() + long(pos), bytes.begin() + long(pos + n));
  }
}

// A well-formed frame: a header announcing length, then length bytes of filler.
Bytes frame_of(uint32_t length) {
  Bytes f(frame::kHeaderSize + length, 0x33);
  frame::put_tcp_header(f.data(), {0, 0, 0x4000, length});
  return f;
}

// The fixed seed makes every round replay the same inputs, with lengths from 0 to 5999. The entry
// aborts on any broken promise, so the test passes simply by returning.
TEST(FrameAssemblerReplay, RandomStreamsKeepEveryPromise) {
  std::mt19937 rng(20240611);
  for (int round = 0; round < 200; ++round) {
    Bytes input(rng() % 6000);
    for (auto& b : input) b = uint8_t(rng());
    bridgefuzz::run_frame_assembler(input.data(), input.size());
  }
}

TEST(FrameAssemblerReplay, CorruptStreamsAreCountedAsTheRulesSay) {
  struct Case {
    const char* name;
    std::vector<Bytes> receives;
    size_t complete, malformed;
  };
  Bytes bad_length = frame_of(0);
  // Only the length field is overwritten after the header is built, so the frame announces
  // 0x80000000 payload bytes while carrying none.
  frame::put_le32(bad_length.data() + frame::kLengthOffset, 0x80000000);
  Bytes glued = frame_of(3);
  // Five extra bytes follow a complete 3-byte frame within one receive, so the frame is not
  // exactly header plus length.
  glued.insert(glued.end(), 5, 0x44);
  const Bytes whole = frame_of(10);
  // The first 20 bytes of the frame: too short for any decision, so both counts stay 0.
  const Bytes partial(whole.begin(), whole.begin() + 20);
  const std::vector<Case> cases = {
      {"frame not yet complete", {partial}, 0, 0},
      {"huge length", {bad_length}, 0, 1},
      {"trailing bytes", {glued}, 0, 1},
      {"largest then empty", {frame_of(2032), frame_of(0)}, 2, 0},
  };
  // Each case gets a fresh stream, its receives appended in order.
  for (const Case& c : cases) {
    Bytes stream;
    for (const Bytes& r : c.receives)
      add_receive(&stream, r);
    const auto counts = bridgefuzz::run_frame_assembler(stream.data(), stream.size());
    EXPECT_EQ(counts.complete, c.complete) << c.name;
    EXPECT_EQ(counts.malformed, c.malformed) << c.name;
  }
}

}  // namespace
