// The USB worker's cycle driven one step at a time against a scripted link: what it writes, in
// which order, and what reaches which client.
#include <gtest/gtest.h>

#include <vector>

#include "frame/frame.h"
#include "tests/bridge/worker_rig.h"

namespace {

using bridgetest::Bytes;
using bridgetest::client_frame;
using bridgetest::tag_of;
using bridgetest::WorkerRig;

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}

const Bytes kIdleBlock(frame::kUsbBlock, 0);

TEST(BridgeWorkerCycle, FramesCrossWithHeadersRewrittenInWholeBlocks) {
  WorkerRig rig;
  rig.claim();
  struct Case {
    uint32_t length;
    size_t transfer;  // bytes of the bulk transfer that carries it, either way
  };
  // The longest first, so that a shorter frame after it shows that no old bytes are padding. One
  // client each, in slot order, so that each is written by the next cycle.
  int client = 0;
  for (const Case& c : {Case{2032, 2048}, Case{0, 512}, Case{496, 512}, Case{497, 1024}}) {
    SCOPED_TRACE(c.length);
    const Bytes request = pattern(c.length, 3);
    rig.request(client, 0x00074000, request);
    const Bytes reply = pattern(c.length, 91);
    const uint32_t tag = tag_of(client, 1);
    rig.link().queue_reply(tag, 0x0A0B0C0D, reply);
    ASSERT_EQ(rig.cycle(), tag);

    const auto write = rig.link().writes().back();
    EXPECT_EQ(write.timeout_ms, bridge::kWriteTimeoutMs);
    Bytes expected(c.transfer, 0);
    frame::put_le32(expected.data(), frame::kDeviceMarker);
    frame::put_le32(expected.data() + 4, tag);
    frame::put_be32(expected.data() + 8, 0x00074000);
    frame::put_be32(expected.data() + 12, c.length);
    std::copy(request.begin(), request.end(), expected.begin() + frame::kHeaderSize);
    EXPECT_EQ(write.data, expected);

    // The reply is read as one block, then the rest in one more transfer.
    const auto reads = rig.link().reads();
    const auto last = reads.end() - (c.transfer > frame::kUsbBlock ? 2 : 1);
    EXPECT_EQ(last->size, int(frame::kUsbBlock));
    EXPECT_EQ(last->timeout_ms, bridge::kFirstReadTimeoutMs);
    if (c.transfer > frame::kUsbBlock) {
      EXPECT_EQ(reads.back().size, int(c.transfer - frame::kUsbBlock));
      EXPECT_EQ(reads.back().timeout_ms, bridge::kSecondReadTimeoutMs);
    }
    EXPECT_EQ(rig.received(client), client_frame(tag, 0x0A0B0C0D, reply));
    ++client;
  }
  // With nothing waiting the worker writes one all-zero block, whatever the last reply held.
  EXPECT_EQ(rig.cycle(), 0u);
  EXPECT_EQ(rig.link().writes().back().data, kIdleBlock);
  EXPECT_EQ(rig.link().misuses(), 0);
}

TEST(BridgeWorkerCycle, EachReplyGoesToTheClientWaitingForItsTagWhateverTheOrder) {
  WorkerRig rig;
  rig.claim();
  for (int i = 0; i < 3; ++i) rig.request(i, 0x4000, {uint8_t(i)});
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rig.cycle(), tag_of(i, 1));
  // The device answers the last request first, and a tag that nobody ever asked for.
  for (int i : {2, 0, 1}) rig.link().queue_reply(tag_of(i, 1), 0x100 + uint32_t(i), {uint8_t(0xA0 + i)});
  rig.link().queue_reply(tag_of(9, 1), 0, {0xEE});
  for (int k = 0; k < 4; ++k) ASSERT_EQ(rig.cycle(), 0u);
  // Each client has exactly its own reply, converted back to the client's byte order.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(rig.received(i), client_frame(tag_of(i, 1), 0x100 + uint32_t(i), {uint8_t(0xA0 + i)})) << i;
}

TEST(BridgeWorkerCycle, SixteenOutstandingRequestsMakeTheNextCycleIdleUntilAReplyFreesAnEntry) {
  WorkerRig rig;
  rig.claim();
  for (int i = 0; i < 17; ++i) rig.request(i, 0x4000, {uint8_t(i)});
  for (int i = 0; i < 16; ++i) ASSERT_EQ(rig.cycle(), tag_of(i, 1)) << i;
  // Slot 16 waits, but all sixteen entries are taken: idle frames, however many cycles.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(rig.cycle(), 0u);
    EXPECT_EQ(rig.link().writes().back().data, kIdleBlock);
  }
  // A reply frees an entry: the next cycle writes slot 16's request.
  rig.link().queue_reply(tag_of(5, 1), 0, {0x55});
  EXPECT_EQ(rig.cycle(), 0u);
  EXPECT_EQ(rig.received(5), client_frame(tag_of(5, 1), 0, {0x55}));
  EXPECT_EQ(rig.cycle(), tag_of(16, 1));
  EXPECT_EQ(rig.cycle(), 0u);
}

TEST(BridgeWorkerCycle, SlotsAreTakenFromNextSlotOnwardThenFromZeroAfterAnIdleCycle) {
  WorkerRig rig;
  rig.claim();
  rig.request(49, 0x4000);
  ASSERT_EQ(rig.cycle(), tag_of(49, 1));  // next_slot is now 50
  rig.request(3, 0x4000);
  rig.request(70, 0x4000);
  std::vector<uint32_t> order;
  for (int k = 0; k < 4; ++k) order.push_back(rig.cycle());
  // Slot 70 first, then an idle frame (nothing from 71 to 127), then slot 3 from the restart at 0.
  EXPECT_EQ(order, (std::vector<uint32_t>{tag_of(70, 1), 0, tag_of(3, 1), 0}));
}

// A reply that no slot waits for any more reaches nobody and gives its entry back.
TEST(BridgeWorkerCycle, ReplyForATagNobodyWaitsForIsDroppedAndFreesItsEntry) {
  struct Case {
    const char* name;
    bool hang_up;  // else client 0 stores a newer request, which replaces the one in the device
  };
  for (const Case& c : {Case{"connection ended", true}, Case{"newer request stored", false}}) {
    SCOPED_TRACE(c.name);
    WorkerRig rig;
    rig.claim();
    for (int i = 0; i < 17; ++i) rig.request(i, 0x4000);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(rig.cycle(), tag_of(i, 1));
    ASSERT_EQ(rig.cycle(), 0u);  // all sixteen entries in use
    if (c.hang_up) rig.hang_up(0);
    else rig.request(0, 0x4000);

    rig.link().queue_reply(tag_of(0, 1), 0, {0x11, 0x22});
    ASSERT_EQ(rig.cycle(), 0u);
    EXPECT_EQ(rig.cycle(), tag_of(16, 1)) << "the dropped reply freed its entry";
    for (int i = 0; i < 17; ++i) EXPECT_EQ(rig.received(i), Bytes{}) << i;
  }
}

TEST(BridgeWorkerStale, UnansweredRequestIsWrittenAgainAfterTheAgeWithTheSameTagAndAnsweredOnce) {
  WorkerRig rig;  // the stale age of the program, 60 s, on the rig's clock
  rig.claim();
  rig.request(0, 0x4000, {1, 2, 3});
  const uint32_t tag = tag_of(0, 1);
  ASSERT_EQ(rig.cycle(), tag);
  const Bytes first = rig.link().writes().back().data;
  rig.advance_clock(59);
  EXPECT_EQ(rig.cycle(), 0u) << "59 s: still waiting for the device";
  rig.advance_clock(1);
  EXPECT_EQ(rig.cycle(), 0u);  // the empty reply of this cycle re-arms the request
  ASSERT_EQ(rig.cycle(), tag);
  EXPECT_EQ(rig.link().writes().back().data, first);
  // Still unanswered: armed again by every empty reply while it is not in the device, so it goes
  // out once more as soon as the search reaches its slot again.
  EXPECT_EQ(rig.cycle(), 0u);
  // The device answers this write and then once more: the client gets one reply, and the request
  // is not armed again.
  rig.link().queue_reply(tag, 0, {0xAB});
  rig.link().queue_reply(tag, 0, {0xAB});
  ASSERT_EQ(rig.cycle(), tag);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rig.cycle(), 0u) << k;
  EXPECT_EQ(rig.received(0), client_frame(tag, 0, {0xAB}));
}

TEST(BridgeWorkerStale, RequestsNobodyWaitsForGiveUpTheirEntriesAfterTheAge) {
  WorkerRig rig(bridge::WorkerTiming{/*stale_seconds=*/10, /*retry_ms=*/0});
  rig.claim();
  for (int i = 0; i < 16; ++i) rig.request(i, 0x4000);
  for (int i = 0; i < 16; ++i) ASSERT_EQ(rig.cycle(), tag_of(i, 1));
  for (int i = 0; i < 16; ++i) rig.hang_up(i);
  rig.request(16, 0x4000);
  rig.advance_clock(9);
  EXPECT_EQ(rig.cycle(), 0u) << "younger than the age: the entries are still held";
  rig.advance_clock(1);
  EXPECT_EQ(rig.cycle(), 0u);  // the empty reply of this cycle frees them
  EXPECT_EQ(rig.cycle(), tag_of(16, 1));
}

}  // namespace
