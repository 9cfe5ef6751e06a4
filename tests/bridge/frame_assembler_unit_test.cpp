/*
 * Unit tests for bridge::FrameAssembler that feed it byte chunks as the reader thread receives
 * them and compare the decisions with expected ones. A table covers split headers and payloads,
 * lengths over the limit, extra bytes after a frame and reuse after a reset. A second test sends
 * frames byte by byte and checks the assembled bytes.
 */
#include "bridge/frame_assembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Decision = bridge::FrameAssembler::Decision;
using Bytes = std::vector<uint8_t>;

Bytes header(uint32_t length, uint32_t code = 0x4000) {
  Bytes h(frame::kHeaderSize);
  frame::put_tcp_header(h.data(), {0, 0, code, length});
  return h;
}
Bytes frame_of(uint32_t length) {
  Bytes f = header(length);
  // Payload bytes vary with their index, so comparing a completed frame with the sent one shows
  // misplaced or lost bytes.
  for (uint32_t i = 0; i < length; ++i) f.push_back(uint8_t(i * 7 + 1));
  return f;
}
Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + long(from), b.begin() + long(to)); }

// Feeds each chunk as one receive would deliver it (at most space_left bytes) and starts a new
// frame after every decision other than kNeedMore, as the reader thread does.
std::vector<Decision> feed(bridge::FrameAssembler& a, const std::vector<Bytes>& chunks,
                           std::vector<Bytes>* completed = nullptr) {
  std::vector<Decision> out;
  for (const Bytes& c : chunks) {
    // A chunk larger than the space left is cut here, and the rest never reaches the assembler.
    size_t n = std::min(c.size(), a.space_left());
    std::copy_n(c.begin(), n, a.space());
    Decision d = a.commit(n);
    out.push_back(d);
    if (d == Decision::kComplete && completed) completed->emplace_back(a.frame(), a.frame() + a.held());
    if (d != Decision::kNeedMore) a.reset();
  }
  return out;
}

struct Case {
  std::string name;
  std::vector<Bytes> chunks;
  std::vector<Decision> expected;
};

TEST(FrameAssembler, DecidesEachReceiveAsTheFrameRulesSay) {
  const Bytes f4 = frame_of(4);
  const Bytes f10 = frame_of(10);
  // The slices assume a 16-byte header: f4 is 20 bytes, so 0-5 and 5-16 split the header and 16-20
  // is the payload. 2032 is the largest length accepted and 2033 the first refused.
  const std::vector<Case> cases = {
      {"header only, length 0", {frame_of(0)}, {Decision::kComplete}},
      {"largest frame", {frame_of(2032)}, {Decision::kComplete}},
      {"header in two pieces", {slice(f4, 0, 5), slice(f4, 5, 16), slice(f4, 16, 20)},
       {Decision::kNeedMore, Decision::kNeedMore, Decision::kComplete}},
      {"payload in two pieces", {slice(f10, 0, 19), slice(f10, 19, 26)},
       {Decision::kNeedMore, Decision::kComplete}},
      {"length 2033 refused with the header", {header(2033)}, {Decision::kMalformed}},
      {"length 0xFFFFFFFF refused", {header(0xFFFFFFFF)}, {Decision::kMalformed}},
      {"one byte too many", {cat(f4, Bytes{0x55})}, {Decision::kMalformed}},
      {"two frames in one segment", {cat(frame_of(0), frame_of(0))}, {Decision::kMalformed}},
      {"next frame after a malformed one", {header(5000), f4}, {Decision::kMalformed, Decision::kComplete}},
      {"next frame after a complete one", {f4, f10}, {Decision::kComplete, Decision::kComplete}},
      {"more than the buffer holds", {Bytes(4096, 0)}, {Decision::kMalformed}},
  };
  for (const Case& c : cases) {
    bridge::FrameAssembler a;
    EXPECT_EQ(feed(a, c.chunks), c.expected) << c.name;
  }
}

TEST(FrameAssembler, FrameSentOneByteAtATimeCompletesOnlyWithItsLastByte) {
  for (uint32_t length : {0u, 1u, 496u, 2032u}) {
    const Bytes f = frame_of(length);
    std::vector<Bytes> bytes;
    for (uint8_t b : f) bytes.push_back({b});
    // A frame of 16 + length bytes gives one kNeedMore per byte before the last: length 0 gives 15
    // kNeedMore and then one kComplete.
    std::vector<Decision> expected(f.size() - 1, Decision::kNeedMore);
    expected.push_back(Decision::kComplete);
    bridge::FrameAssembler a;
    std::vector<Bytes> completed;
    EXPECT_EQ(feed(a, bytes, &completed), expected) << length;
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0], f);
  }
}

}  // namespace
