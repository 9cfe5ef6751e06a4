// The client side of cardlink with no device attached: the acceptor, its 128 records and the
// reader threads' frame checks.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "devsim/harness/bridge_client.h"
#include "devsim/harness/process.h"
#include "devsim/harness/running_system.h"
#include "frame/frame.h"
#include "platform/net.h"
#include "tests/bridge/sanitizer_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

harness::SystemOptions no_device() {
  harness::SystemOptions o;
  o.device = false;
  o.wait_claimed = false;
  return o;
}

Bytes frame_bytes(uint32_t length, uint32_t code = 0x4000) {
  Bytes f(frame::kHeaderSize + length, 0x5A);
  frame::put_tcp_header(f.data(), {0, 0, code, length});
  return f;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Closes every connection it holds when the test ends.
struct Connections {
  std::vector<int> fds;
  ~Connections() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

// The bridge error word that arrives next, or 0 when nothing (or something else) arrives.
uint32_t next_error_word(int fd, int timeout_ms = 5000) {
  frame::FrameHeader h;
  std::vector<uint8_t> payload;
  if (!harness::recv_frame(fd, &h, &payload, timeout_ms)) return 0;
  if (h.marker != 0 || h.tag != 0 || h.length != 0) return 0;
  return h.code;
}

bool nothing_arrives(int fd, int wait_ms) { return platform::wait_readable(fd, wait_ms) == 0; }

TEST(BridgeClientsE2E, The129thConnectionIsBusyAndAFreedRecordIsReused) {
  harness::RunningSystem sys(no_device());
  Connections held;
  for (int i = 0; i < 128; ++i) {
    int fd = harness::connect_bridge(sys.port());
    ASSERT_GE(fd, 0);
    held.fds.push_back(fd);
  }
  // Every one of the 128 is served: a frame from the last one is answered by its reader.
  ASSERT_TRUE(harness::send_frame(held.fds.back(), 0x4000, {}));
  EXPECT_EQ(next_error_word(held.fds.back()), frame::kBridgeNotReady);

  Connections extra;
  extra.fds.push_back(harness::connect_bridge(sys.port()));
  ASSERT_GE(extra.fds[0], 0);
  uint8_t got[64];
  size_t n = 0;
  for (;;) {
    ASSERT_EQ(platform::wait_readable(extra.fds[0], 5000), 1);
    long r = platform::sock_recv(extra.fds[0], got + n, sizeof got - n);
    if (r <= 0) break;  // closed by the bridge
    n += size_t(r);
  }
  const Bytes busy = {0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0x00, 0x00, 0xF0, 0, 0, 0, 0};
  EXPECT_EQ(Bytes(got, got + n), busy);

  // Once one of the 128 ends, a new connection is served again (the record is freed by its
  // reader thread, so the first attempts may still meet a full table).
  ::close(held.fds[5]);
  held.fds[5] = -1;
  uint32_t word = 0;
  for (int attempt = 0; attempt < 100 && word != frame::kBridgeNotReady; ++attempt) {
    int fd = harness::connect_bridge(sys.port());
    ASSERT_GE(fd, 0);
    extra.fds.push_back(fd);
    harness::send_frame(fd, 0x4000, {});
    word = next_error_word(fd);
    if (word != frame::kBridgeNotReady) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(word, frame::kBridgeNotReady);
  // The others were never disturbed.
  ASSERT_TRUE(harness::send_frame(held.fds[0], 0x4000, {}));
  EXPECT_EQ(next_error_word(held.fds[0]), frame::kBridgeNotReady);
  bridgetest::expect_no_sanitizer_report(sys);
}

struct Step {
  Bytes bytes;                  // one send
  std::vector<uint32_t> words;  // error frames expected after it, and nothing else
};
struct StreamCase {
  const char* name;
  std::vector<Step> steps;
};

std::vector<Step> one_byte_at_a_time(const Bytes& f, uint32_t word) {
  std::vector<Step> steps;
  for (size_t i = 0; i < f.size(); ++i)
    steps.push_back({{f[i]}, i + 1 == f.size() ? std::vector<uint32_t>{word} : std::vector<uint32_t>{}});
  return steps;
}

TEST(BridgeClientsE2E, ReaderAnswersEachFrameOnlyOnceItIsCompleteOrMalformed) {
  const Bytes too_long = frame_bytes(2033);
  const Bytes header_2033(too_long.begin(), too_long.begin() + frame::kHeaderSize);
  const std::vector<StreamCase> cases = {
      {"length 2033 is refused as soon as its header arrives",
       {{header_2033, {frame::kBridgeBadFrame}}, {frame_bytes(4), {frame::kBridgeNotReady}}}},
      {"a frame sent one byte at a time", one_byte_at_a_time(frame_bytes(4), frame::kBridgeNotReady)},
      {"two frames in one segment are one malformed frame",
       {{concat(frame_bytes(0), frame_bytes(0)), {frame::kBridgeBadFrame}},
        {frame_bytes(0), {frame::kBridgeNotReady}}}},
      {"largest frame", {{frame_bytes(2032), {frame::kBridgeNotReady}}}},
      {"length 0", {{frame_bytes(0), {frame::kBridgeNotReady}}}},
  };
  harness::RunningSystem sys(no_device());
  int malformed = 0;
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    Connections conn;
    conn.fds.push_back(harness::connect_bridge(sys.port()));
    const int fd = conn.fds[0];
    ASSERT_GE(fd, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (const Step& step : c.steps) {
      ASSERT_TRUE(platform::sock_send_all(fd, step.bytes.data(), step.bytes.size()));
      for (uint32_t word : step.words) {
        EXPECT_EQ(next_error_word(fd), word);
        if (word == frame::kBridgeBadFrame) ++malformed;
      }
      EXPECT_TRUE(nothing_arrives(fd, 30));
    }
  }
  EXPECT_TRUE(sys.wait_for_log("Receive incorrect data from tcp.", malformed, 5000));
  bridgetest::expect_no_sanitizer_report(sys);
}

TEST(BridgeClientsE2E, HalfFramesAndSilentClientsDoNotHoldUpOthers) {
  harness::RunningSystem sys(no_device());
  Connections conn;
  for (int i = 0; i < 3; ++i) conn.fds.push_back(harness::connect_bridge(sys.port()));
  const Bytes f = frame_bytes(100);
  ASSERT_TRUE(platform::sock_send_all(conn.fds[0], f.data(), 40));  // half a frame, then silence
  ASSERT_TRUE(platform::sock_send_all(conn.fds[1], f.data(), 10));  // half a header, then close
  ::close(conn.fds[1]);
  conn.fds[1] = -1;
  ASSERT_TRUE(harness::send_frame(conn.fds[2], 0x4000, {}));
  EXPECT_EQ(next_error_word(conn.fds[2]), frame::kBridgeNotReady);
  EXPECT_TRUE(nothing_arrives(conn.fds[0], 30));
  bridgetest::expect_no_sanitizer_report(sys);
}

// True once the bridge has closed the connection; false when the deadline (a hang guard) passes.
bool closed_by_bridge(int fd, std::chrono::steady_clock::time_point deadline) {
  uint8_t b[64];
  for (;;) {
    using std::chrono::milliseconds;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || platform::wait_readable(fd, int(left.count())) != 1) return false;
    if (platform::sock_recv(fd, b, sizeof b) <= 0) return true;
  }
}

// Clients that stop in the middle of a frame would hold every record for good: a partial frame
// that gains no byte for the partial-frame time (2 s here instead of 30 s) closes its connection
// and frees its record. A frame that keeps coming, however slowly, is not cut, and a connection
// idle between frames stays open however long it waits.
TEST(BridgeClientsE2E, StalledPartialFramesAreClosedWhileSlowFramesAndIdleConnectionsStay) {
  ::setenv("CARDLINK_PARTIAL_FRAME_SECONDS", "2", 1);
  harness::RunningSystem sys(no_device());
  ::unsetenv("CARDLINK_PARTIAL_FRAME_SECONDS");
  Connections idle, slow, stalled;
  idle.fds.push_back(harness::connect_bridge(sys.port()));
  ASSERT_GE(idle.fds[0], 0);
  ASSERT_TRUE(harness::send_frame(idle.fds[0], 0x4000, {}));
  ASSERT_EQ(next_error_word(idle.fds[0]), frame::kBridgeNotReady);  // served, now between frames

  // One byte every 200 ms: the frame takes longer than the partial-frame time, but each byte is
  // progress.
  slow.fds.push_back(harness::connect_bridge(sys.port()));
  ASSERT_GE(slow.fds[0], 0);
  std::thread slow_sender([fd = slow.fds[0]] {
    for (uint8_t byte : frame_bytes(0)) {
      if (platform::sock_send(fd, &byte, 1) != 1) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });

  // The other 126 records go to clients that send half a header and stop.
  const Bytes f = frame_bytes(100);
  for (int i = 0; i < 126; ++i) {
    const int fd = harness::connect_bridge(sys.port());
    ASSERT_GE(fd, 0);
    stalled.fds.push_back(fd);
    ASSERT_TRUE(platform::sock_send_all(fd, f.data(), 8));
  }
  const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int open_still = 0;
  for (int fd : stalled.fds) open_still += closed_by_bridge(fd, guard) ? 0 : 1;
  EXPECT_EQ(open_still, 0) << "stalled connections left open";
  EXPECT_TRUE(sys.wait_for_log("Close tcp connection: no progress in a partial frame.\n", 126, 5000));

  // Their records serve new clients again.
  Connections fresh;
  fresh.fds.push_back(harness::connect_bridge(sys.port()));
  ASSERT_GE(fresh.fds[0], 0);
  ASSERT_TRUE(harness::send_frame(fresh.fds[0], 0x4000, {}));
  EXPECT_EQ(next_error_word(fresh.fds[0]), frame::kBridgeNotReady);

  slow_sender.join();
  EXPECT_EQ(next_error_word(slow.fds[0]), frame::kBridgeNotReady) << "the slow frame was taken whole";
  // Idle for longer than the partial-frame time by now, and still served.
  ASSERT_TRUE(harness::send_frame(idle.fds[0], 0x4000, {}));
  EXPECT_EQ(next_error_word(idle.fds[0]), frame::kBridgeNotReady);
  EXPECT_EQ(harness::count_occurrences(sys.bridge_log(), "no progress"), 126);
  bridgetest::expect_no_sanitizer_report(sys);
}

}  // namespace
