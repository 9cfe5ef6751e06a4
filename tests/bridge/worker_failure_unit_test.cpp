// The USB worker's search and its handling of lost devices, against a scripted link: who is told
// what, what is logged, and what is written once the device is back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/service_log.h"
#include "frame/frame.h"
#include "platform/net.h"
#include "tests/bridge/worker_rig.h"

namespace {

using bridgetest::Bytes;
using bridgetest::bridge_word;
using bridgetest::client_frame;
using bridgetest::FakeUsbLink;
using bridgetest::tag_of;
using bridgetest::WorkerRig;
using bridgetest::written_tag;

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kCantFind = "Error: Can't find a Kova USB Device.\n";
const std::string kOpened = "Info: Open a KOVA USB device successfully.\n";
const std::string kClaimed = "Info: claimed interface #0 successfully.\n";

TEST(BridgeWorkerSearch, EachSearchIsReportedAndTheDeviceIsReadyOnlyOnceClaimed) {
  WorkerRig rig;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(rig.worker().search_once());
  EXPECT_FALSE(rig.worker().search_once());
  rig.link().set_present(true);
  rig.link().fail_claims(1);
  EXPECT_FALSE(rig.worker().search_once());
  EXPECT_EQ(rig.state().device_ready.load(), 0);
  EXPECT_EQ(rig.link().closes(), 1) << "an unclaimed device is closed before the next search";
  EXPECT_TRUE(rig.worker().search_once());
  EXPECT_EQ(rig.state().device_ready.load(), 1);
  const std::string console = testing::internal::GetCapturedStdout();

  EXPECT_EQ(console, times(2, kCantFind) + times(2, kOpened));
  // A failed claim is not logged; the claim is logged but not shown on the console.
  EXPECT_EQ(rig.log(), times(2, "<> " + kCantFind) + times(2, "<> " + kOpened) + "<> " + kClaimed);
  EXPECT_EQ(rig.link().misuses(), 0);
}

TEST(BridgeWorkerFailure, FailedWriteIsReportedToItsClientOnlyAndTheDeviceSearchedAgain) {
  struct Case {
    const char* name;
    bool request_written;  // else the failing write is an idle frame
  };
  for (const Case& c : {Case{"a request", true}, Case{"an idle frame", false}}) {
    SCOPED_TRACE(c.name);
    WorkerRig rig;
    rig.claim();
    for (int i = 0; i < 15; ++i) rig.request(i, 0x4000);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(rig.cycle(), tag_of(i, 1));
    if (c.request_written) rig.request(15, 0x4000, {7});
    rig.link().fail_next_write(-5);
    EXPECT_FALSE(rig.worker().cycle());
    EXPECT_EQ(written_tag(rig.link().writes().back().data), c.request_written ? tag_of(15, 1) : 0u);
    EXPECT_EQ(rig.link().releases(), 1);
    EXPECT_EQ(rig.log(), "<> [1000] device write failed. rc: -5.\n");
    EXPECT_EQ(rig.received(15), c.request_written ? bridge_word(frame::kBridgeWriteFailed) : Bytes{});
    for (int i = 0; i < 15; ++i) EXPECT_EQ(rig.received(i), Bytes{}) << i;

    rig.link().set_present(false);
    EXPECT_FALSE(rig.worker().search_once());
    EXPECT_EQ(rig.state().device_ready.load(), 0) << "not ready while the device is searched for";
    rig.claim();
    // The failed write gave its entry back, the fifteen in the device kept theirs: slot 16 takes
    // the sixteenth, and a reply for a request written before the loss still reaches its client.
    rig.request(16, 0x4000);
    rig.link().queue_reply(tag_of(1, 1), 0, {0x42});
    EXPECT_EQ(rig.cycle(), tag_of(16, 1));
    EXPECT_EQ(rig.received(1), client_frame(tag_of(1, 1), 0, {0x42}));
    // The consumed request is not written again.
    EXPECT_EQ(rig.cycle(), 0u);
    EXPECT_EQ(rig.cycle(), 0u);
    EXPECT_EQ(rig.received(15), Bytes{});
    EXPECT_EQ(rig.link().misuses(), 0);
  }
}

Bytes first_block_announcing(uint32_t length) {
  Bytes block(frame::kUsbBlock, 0);
  frame::put_usb_header(block.data(), {frame::kDeviceMarker, tag_of(0, 1), 0, length});
  return block;
}

// Every client whose request is in the device is told once, and so is a client whose request was
// stored but not yet written: it will not be written to a device found later. The others hear
// nothing.
TEST(BridgeWorkerFailure, FailedReadIsReportedOnceToEachClientWithARequestInTheDevice) {
  struct Case {
    const char* name;
    std::function<void(FakeUsbLink&)> fault;
    std::string logged;
    size_t reads;  // transfers the failing cycle reads
  };
  const std::vector<Case> cases = {
      {"link error on the first block", [](FakeUsbLink& l) { l.queue_read_failure(-19); },
       "[1000] device read [1] failed rc: -19.", 1},
      {"short first block", [](FakeUsbLink& l) { l.queue_block(Bytes(100, 0)); },
       "[1000] device read [1] failed rc: 100.", 1},
      // The whole frame is there, but nothing is read past the 2048-byte buffer: the rest is not
      // asked for at all.
      {"reply of 2033 bytes", [](FakeUsbLink& l) { l.queue_reply(tag_of(0, 1), 0, Bytes(2033, 0x33)); },
       "[1000] device read [2] failed. rc: -75.\n", 1},
      {"rest of the reply missing",
       [](FakeUsbLink& l) {
         l.queue_block(first_block_announcing(600));
         l.queue_read_failure(-110);
       },
       "[1000] device read [2] failed. rc: -110.\n", 2},
      {"rest of the reply short",
       [](FakeUsbLink& l) {
         l.queue_block(first_block_announcing(600));
         l.queue_block(Bytes(100, 0));
       },
       "[1000] device read [2] failed. rc: 100.\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRig rig;
    rig.claim();
    for (int i : {0, 1, 4}) rig.request(i, 0x4000);
    ASSERT_EQ(rig.cycle(), tag_of(0, 1));
    ASSERT_EQ(rig.cycle(), tag_of(1, 1));
    rig.link().queue_reply(tag_of(4, 1), 0, {});
    ASSERT_EQ(rig.cycle(), tag_of(4, 1));  // client 4 has had its answer
    ASSERT_EQ(rig.received(4), client_frame(tag_of(4, 1), 0, {}));
    rig.request(2, 0x4000);  // stored behind next_slot: the next cycle writes an idle frame

    // A reader's malformed-frame line has no line feed: the failure runs on in the same line.
    bridge::service_log(bridge::kLogError, "Receive incorrect data from tcp.");
    c.fault(rig.link());
    const size_t reads_before = rig.link().reads().size();
    EXPECT_FALSE(rig.worker().cycle());
    EXPECT_EQ(written_tag(rig.link().writes().back().data), 0u);
    EXPECT_EQ(rig.link().reads().size() - reads_before, c.reads);
    EXPECT_EQ(rig.link().releases(), 1);
    EXPECT_EQ(rig.log(), "<> Receive incorrect data from tcp.<> " + c.logged);

    for (int i : {0, 1}) EXPECT_EQ(rig.received(i), bridge_word(frame::kBridgeReadFailed)) << i;
    EXPECT_EQ(rig.received(2), bridge_word(frame::kBridgeNotReady));
    EXPECT_EQ(rig.received(4), Bytes{});

    rig.claim();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rig.cycle(), 0u) << "nothing of before the loss is written";
    for (int i : {0, 1, 2, 4}) EXPECT_EQ(rig.received(i), Bytes{}) << "exactly one notice, " << i;
    EXPECT_EQ(rig.link().misuses(), 0);
  }
}

// From the failing transfer on, no request waits for the lost device: those stored behind the one
// being written are answered at once, a request handed over before the next search is refused by
// its reader, and none of them is written to the device found next. The request in the device
// before the failing cycle is told on a failed read and on a write that finds the device gone
// (-ENODEV: its reply will never come); after another write error it keeps its entry.
TEST(BridgeWorkerFailure, NoRequestIsLeftWaitingForALostDevice) {
  struct Case {
    const char* name;
    bool write_fails;          // else the read of the failing cycle fails
    int rc;                    // the link's result for the failing transfer
    uint32_t word_for_written;  // what the client whose request the failing cycle wrote is told
    Bytes told_in_device;       // what the client whose request was already in the device is told
  };
  const std::vector<Case> cases = {
      {"failed write, device gone", true, -19, frame::kBridgeWriteFailed,
       bridge_word(frame::kBridgeReadFailed)},
      {"failed write, I/O error", true, -5, frame::kBridgeWriteFailed, {}},
      {"failed read", false, -19, frame::kBridgeReadFailed, bridge_word(frame::kBridgeReadFailed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRig rig;
    rig.claim();
    rig.request(0, 0x4000);
    ASSERT_EQ(rig.cycle(), tag_of(0, 1));
    for (int i : {3, 5, 7}) rig.request(i, 0x4000);  // the failing cycle takes 3; 5 and 7 wait
    if (c.write_fails) rig.link().fail_next_write(c.rc);
    else rig.link().queue_read_failure(c.rc);
    EXPECT_FALSE(rig.worker().cycle());
    EXPECT_EQ(written_tag(rig.link().writes().back().data), tag_of(3, 1));
    EXPECT_EQ(rig.state().device_ready.load(), 0) << "not ready from the failure on, before any search";
    EXPECT_EQ(rig.received(0), c.told_in_device);
    EXPECT_EQ(rig.received(3), bridge_word(c.word_for_written));
    for (int i : {5, 7}) EXPECT_EQ(rig.received(i), bridge_word(frame::kBridgeNotReady)) << i;
    rig.request(9, 0x4000);
    EXPECT_EQ(rig.received(9), bridge_word(frame::kBridgeNotReady)) << "refused before the next search";

    rig.claim();
    for (int k = 0; k < 3; ++k) EXPECT_EQ(rig.cycle(), 0u) << "nothing of before the loss is written";
    for (int i : {0, 3, 5, 7, 9}) EXPECT_EQ(rig.received(i), Bytes{}) << "one answer only, " << i;
    // The device found next serves the same clients as ever; a refused request took no number.
    rig.request(5, 0x4000);
    rig.request(9, 0x4000);
    EXPECT_EQ(rig.cycle(), tag_of(5, 2));
    EXPECT_EQ(rig.cycle(), tag_of(9, 1));
    EXPECT_EQ(rig.link().misuses(), 0);
  }
}

// A request that was written again after the stale age and then answered by the device counts as
// unwritten until the worker reaches its slot once more; its client has its answer, so losing the
// device in between tells it nothing more.
TEST(BridgeWorkerFailure, AClientThatHasItsAnswerIsNotToldAgainWhenTheDeviceIsLost) {
  WorkerRig rig;
  rig.claim();
  const uint32_t tag = tag_of(0, 1);
  rig.request(0, 0x4000);
  ASSERT_EQ(rig.cycle(), tag);
  rig.advance_clock(60);
  ASSERT_EQ(rig.cycle(), 0u);   // the empty reply arms it again
  ASSERT_EQ(rig.cycle(), tag);  // written again; the empty reply arms it once more
  rig.request(5, 0x4000);
  rig.link().queue_reply(tag, 0, {0xAB});
  ASSERT_EQ(rig.cycle(), tag_of(5, 1));  // the search goes on from slot 1; the device answers 0
  ASSERT_EQ(rig.received(0), client_frame(tag, 0, {0xAB}));

  rig.link().queue_read_failure(-19);
  EXPECT_FALSE(rig.worker().cycle());
  EXPECT_EQ(rig.received(5), bridge_word(frame::kBridgeReadFailed));
  EXPECT_EQ(rig.received(0), Bytes{});
  rig.claim();
  EXPECT_EQ(rig.cycle(), 0u) << "nor is it written to the device found next";
}

// One reply frame from the client end of a connection.
bool read_reply(int fd, Bytes* out) {
  uint8_t header[frame::kHeaderSize];
  if (platform::wait_readable(fd, 20000) != 1 || !platform::sock_recv_all(fd, header, sizeof header)) return false;
  const uint32_t length = frame::get_tcp_header(header).length;
  if (length > frame::kMaxPayload) return false;
  out->assign(header, header + sizeof header);
  out->resize(sizeof header + length);
  return platform::sock_recv_all(fd, out->data() + sizeof header, length);
}

// Client i's call on its own thread: its request is sent again while the reader refuses it because
// no device is claimed yet, as an application would retry; the reply that ends the call.
bool call(WorkerRig& rig, int i, int fd, const Bytes& payload, Bytes* reply) {
  for (int attempt = 0; attempt < 10000; ++attempt) {
    rig.request(i, 0x4000, payload);
    rig.link().wake();
    if (!read_reply(fd, reply)) return false;
    if (*reply != bridge_word(frame::kBridgeNotReady)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the worker searches every 1 ms
  }
  return false;
}

// The worker on its own thread, as the program runs it: it searches again after each pause,
// serves clients that hand over requests from their own threads, finds the device again after a
// loss, and returns once asked to stop.
TEST(BridgeWorkerRun, SearchesServesAndRecoversOnItsOwnThreadUntilStopped) {
  WorkerRig rig(bridge::WorkerTiming{/*stale_seconds=*/60, /*retry_ms=*/1});
  rig.link().plug_in_after(3);
  rig.link().echo_requests();
  rig.link().set_idle_wait_ms(50);
  constexpr int kClients = 8;
  constexpr int kRequests = 20;
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) fds.push_back(rig.client_fd(i));

  testing::internal::CaptureStdout();
  std::atomic<int> wrong{0};
  {
    std::jthread worker(
        [&](std::stop_token stop) { bridge::run_usb_worker(rig.state(), rig.link(), rig.timing(), stop); });
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.emplace_back([&, i] {
        for (uint32_t k = 1; k <= kRequests; ++k) {
          const Bytes payload = {uint8_t(i), uint8_t(k), 0x5A};
          Bytes reply;
          if (!call(rig, i, fds[size_t(i)], payload, &reply) ||
              reply != client_frame(tag_of(i, k), 0, payload)) {
            ++wrong;
            return;
          }
        }
      });
    }
    for (std::thread& t : clients) t.join();

    // The device is lost while idle, then found again on the next search.
    rig.link().queue_read_failure(-19);
    rig.link().wake();
    ASSERT_TRUE(rig.link().wait_for_searches(5, 20000));
    Bytes reply;
    EXPECT_TRUE(call(rig, 0, fds[0], {0x77}, &reply));
    EXPECT_EQ(reply, client_frame(tag_of(0, kRequests + 1), 0, {0x77}));
  }  // the worker is asked to stop and joined here
  const std::string console = testing::internal::GetCapturedStdout();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(console, times(3, kCantFind) + times(2, kOpened));
  EXPECT_EQ(rig.log(), times(3, "<> " + kCantFind) + "<> " + kOpened + "<> " + kClaimed +
                           "<> [1000] device read [1] failed rc: -19.<> " + kOpened + "<> " + kClaimed);
  EXPECT_EQ(rig.link().searches(), 5);
  EXPECT_EQ(rig.link().misuses(), 0);
}

}  // namespace
