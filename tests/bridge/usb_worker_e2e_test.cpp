// The USB worker against a device scripted by the test: what cardlink writes, in which order,
// and what reaches the clients.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/harness/bridge_client.h"
#include "devsim/harness/running_system.h"
#include "frame/frame.h"
#include "platform/net.h"
#include "tests/bridge/sanitizer_check.h"
#include "tests/bridge/scripted_device.h"

namespace {

using bridgetest::Bytes;
using bridgetest::DeviceFrame;
using bridgetest::parse_device_frame;
using bridgetest::slot_of;

constexpr int kWait = 10000;

// cardlink with the test as its device; the device is claimed and cycling once constructed.
class ScriptedSystem {
 public:
  explicit ScriptedSystem(int stale_seconds = 60)
      : sys_(options(stale_seconds)), dev_(sys_.socket_path()) {
    if (!dev_.wait_cycling(30000)) throw std::runtime_error("cardlink never claimed the scripted device");
  }
  ~ScriptedSystem() {
    bridgetest::expect_no_sanitizer_report(sys_);
    for (int fd : clients_)
      if (fd >= 0) ::close(fd);
  }
  bridgetest::ScriptedDevice& device() { return dev_; }
  harness::RunningSystem& system() { return sys_; }

  // Connections made one after the other take records 0, 1, 2, ... Returns once a reader thread
  // serves each of them: a refused header is answered without using a sequence number.
  void connect_clients(int n) {
    for (int i = 0; i < n; ++i) {
      int fd = harness::connect_bridge(sys_.port());
      if (fd < 0) throw std::runtime_error("connect failed");
      clients_.push_back(fd);
    }
    Bytes refused(frame::kHeaderSize);
    frame::put_tcp_header(refused.data(), {0, 0, 0x4000, uint32_t(frame::kMaxPayload + 1)});
    for (int fd : clients_) {
      frame::FrameHeader h;
      if (!platform::sock_send_all(fd, refused.data(), refused.size()) ||
          !harness::recv_frame(fd, &h, nullptr, kWait) || h.code != frame::kBridgeBadFrame)
        throw std::runtime_error("a connection is not served");
    }
  }
  int client(int i) const { return clients_[size_t(i)]; }
  void close_client(int i) {
    ::close(clients_[size_t(i)]);
    clients_[size_t(i)] = -1;
  }
  void send_request(int i, uint32_t code, const Bytes& payload = {}) {
    ASSERT_TRUE(harness::send_frame(client(i), code, payload));
  }

 private:
  static harness::SystemOptions options(int stale_seconds) {
    ::setenv("CARDLINK_RETRY_MS", "50", 1);
    ::setenv("CARDLINK_STALE_SECONDS", std::to_string(stale_seconds).c_str(), 1);
    harness::SystemOptions o;
    o.device = false;
    o.wait_claimed = false;
    return o;
  }
  harness::RunningSystem sys_;
  bridgetest::ScriptedDevice dev_;
  std::vector<int> clients_;
};

// Lets the reader threads store what the clients have just sent before the device answers the
// write it holds (storing takes microseconds; this is not a measurement).
void let_readers_store() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}

TEST(BridgeUsbWorkerE2E, FramesCrossWithHeadersRewrittenInWholeBlocks) {
  ScriptedSystem s;
  s.connect_clients(1);
  struct Case {
    uint32_t length;
    size_t out_size;  // bulk OUT transfer cardlink writes
  };
  uint32_t expected_tag = 1;  // record 0 numbers its requests 1, 2, 3, ...
  for (const Case& c : {Case{0, 512}, Case{496, 512}, Case{497, 1024}, Case{2032, 2048}}) {
    SCOPED_TRACE(c.length);
    const Bytes request = pattern(c.length, 3);
    s.send_request(0, 0x00074000, request);
    Bytes m;
    ASSERT_TRUE(s.device().next_request(&m, kWait));
    ASSERT_EQ(m.size(), c.out_size);
    const DeviceFrame f = parse_device_frame(m);
    EXPECT_EQ(f.marker, 0x22222222u);
    EXPECT_EQ(f.tag, expected_tag++);
    EXPECT_EQ(Bytes(m.begin() + 8, m.begin() + 12), (Bytes{0x00, 0x07, 0x40, 0x00}));  // code big-endian
    EXPECT_EQ(f.length, c.length);
    EXPECT_EQ(Bytes(m.begin() + 16, m.begin() + 16 + c.length), request);
    EXPECT_EQ(Bytes(m.begin() + 16 + c.length, m.end()), Bytes(m.size() - 16 - c.length, 0)) << "padding";

    const Bytes reply = pattern(c.length, 91);
    ASSERT_TRUE(s.device().reply_frame(f.tag, 0x0A0B0C0D, reply));
    frame::FrameHeader h;
    Bytes payload;
    ASSERT_TRUE(harness::recv_frame(s.client(0), &h, &payload, kWait));
    EXPECT_EQ(h.marker, 0x22222222u);
    EXPECT_EQ(h.tag, f.tag);
    EXPECT_EQ(h.code, 0x0A0B0C0Du);
    EXPECT_EQ(payload, reply);
  }
}

TEST(BridgeUsbWorkerE2E, SixteenOutstandingRequestsMakeTheNextCycleIdle) {
  ScriptedSystem s;
  s.connect_clients(17);
  Bytes held;
  ASSERT_TRUE(s.device().next_write(&held, kWait));  // the device sits on this cycle
  for (int i = 0; i < 17; ++i) s.send_request(i, 0x4000, {uint8_t(i)});
  let_readers_store();
  ASSERT_TRUE(s.device().reply_empty());

  std::vector<uint32_t> tags;
  for (int i = 0; i < 17; ++i) {
    Bytes m;
    ASSERT_TRUE(s.device().next_write(&m, kWait));
    tags.push_back(parse_device_frame(m).tag);
    if (i < 16) {
      ASSERT_TRUE(s.device().reply_empty());
    }
  }
  for (int i = 0; i < 16; ++i) EXPECT_EQ(slot_of(tags[size_t(i)]), uint32_t(i)) << i;
  EXPECT_EQ(tags[16], 0u) << "the 17th cycle writes an idle frame although slot 16 waits";

  // A reply frees an entry: the next cycle writes slot 16's request.
  ASSERT_TRUE(s.device().reply_frame(tags[0], 0, {0xEE}));
  Bytes m;
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  EXPECT_EQ(slot_of(parse_device_frame(m).tag), 16u);
  EXPECT_EQ(parse_device_frame(m).tag % 1000000, 1u);
  frame::FrameHeader h;
  Bytes payload;
  ASSERT_TRUE(harness::recv_frame(s.client(0), &h, &payload, kWait));
  EXPECT_EQ(payload, Bytes{0xEE});
}

TEST(BridgeUsbWorkerE2E, SlotsAreTakenFromNextSlotOnwardThenFromZeroAfterAnIdleCycle) {
  ScriptedSystem s;
  s.connect_clients(71);
  s.send_request(49, 0x4000);
  Bytes m;
  ASSERT_TRUE(s.device().next_request(&m, kWait));
  ASSERT_EQ(slot_of(parse_device_frame(m).tag), 49u);  // next_slot is now 50
  s.send_request(3, 0x4000);
  s.send_request(70, 0x4000);
  let_readers_store();
  ASSERT_TRUE(s.device().reply_empty());

  std::vector<uint32_t> order;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(s.device().next_write(&m, kWait));
    const uint32_t tag = parse_device_frame(m).tag;
    order.push_back(tag == 0 ? 0 : slot_of(tag));
    ASSERT_TRUE(s.device().reply_empty());
  }
  // Slot 70 first, then an idle frame (nothing from 71 to 127), then slot 3 from the restart at 0.
  EXPECT_EQ(order, (std::vector<uint32_t>{70, 0, 3}));
}

TEST(BridgeUsbWorkerE2E, ReplyForATagNoSlotWaitsForIsDroppedAndFreesItsEntry) {
  ScriptedSystem s;
  s.connect_clients(17);
  Bytes m;
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  for (int i = 0; i < 17; ++i) s.send_request(i, 0x4000);
  let_readers_store();
  ASSERT_TRUE(s.device().reply_empty());
  uint32_t tag_of_client0 = 0;
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(s.device().next_write(&m, kWait));
    if (i == 0) tag_of_client0 = parse_device_frame(m).tag;
    ASSERT_TRUE(s.device().reply_empty());
  }
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  ASSERT_EQ(parse_device_frame(m).tag, 0u);  // all 16 entries in use

  s.close_client(0);  // nobody waits for its tag any more
  let_readers_store();
  ASSERT_TRUE(s.device().reply_frame(tag_of_client0, 0, {0x11, 0x22}));
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  EXPECT_EQ(slot_of(parse_device_frame(m).tag), 16u) << "the dropped reply freed its entry";
  ASSERT_TRUE(s.device().reply_empty());
  for (int i = 1; i < 17; ++i) EXPECT_EQ(platform::wait_readable(s.client(i), 0), 0) << i;
}

TEST(BridgeUsbWorkerE2E, UnansweredRequestsOfEndedConnectionsDoNotHoldTheEntriesForEver) {
  ScriptedSystem s(/*stale_seconds=*/1);
  s.connect_clients(17);
  Bytes m;
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  for (int i = 0; i < 16; ++i) s.send_request(i, 0x4000);
  let_readers_store();
  ASSERT_TRUE(s.device().reply_empty());
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(s.device().next_write(&m, kWait));
    ASSERT_EQ(slot_of(parse_device_frame(m).tag), uint32_t(i));
    ASSERT_TRUE(s.device().reply_empty());
  }
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  ASSERT_EQ(parse_device_frame(m).tag, 0u);  // all 16 entries in use
  for (int i = 0; i < 16; ++i) s.close_client(i);
  s.send_request(16, 0x4000);
  let_readers_store();
  ASSERT_TRUE(s.device().reply_empty());
  // The device never answers the abandoned requests; once they are old, slot 16 is served.
  ASSERT_TRUE(s.device().next_request(&m, kWait));
  EXPECT_EQ(slot_of(parse_device_frame(m).tag), 16u);
}

TEST(BridgeUsbWorkerE2E, BadFirstBlockIsAReadFailureForTheWaitingClientsOnly) {
  struct Case {
    const char* name;
    Bytes first_block;
    const char* log_line;
  };
  Bytes announces_2033(frame::kUsbBlock, 0);
  const std::vector<Case> cases = {
      {"short first block", Bytes(100, 0), "device read [1] failed rc: 100."},
      {"reply length 2033", announces_2033, "device read [2] failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSystem s;
    s.connect_clients(3);  // client 2 stays idle
    s.send_request(0, 0x4000);
    Bytes m;
    ASSERT_TRUE(s.device().next_request(&m, kWait));
    s.send_request(1, 0x4000);  // stored while the worker waits for the reply: not in the device
    let_readers_store();
    Bytes block = c.first_block;
    if (block.size() == frame::kUsbBlock)
      frame::put_usb_header(block.data(), {0x22222222, parse_device_frame(m).tag, 0, 2033});
    ASSERT_TRUE(s.device().send_message(block));

    frame::FrameHeader h;
    ASSERT_TRUE(harness::recv_frame(s.client(0), &h, nullptr, kWait));
    EXPECT_EQ(h.code, frame::kBridgeReadFailed);
    EXPECT_EQ(h.length, 0u);
    EXPECT_EQ(platform::wait_readable(s.client(0), 100), 0) << "exactly one notice";
    for (int idle : {1, 2})
      EXPECT_EQ(platform::wait_readable(s.client(idle), 0), 0) << "no notice without a request in the device";

    // The device is closed and searched for again; on the new link the request that was stored
    // but never written goes out.
    ASSERT_TRUE(s.device().next_request(&m, kWait));
    EXPECT_EQ(slot_of(parse_device_frame(m).tag), 1u);
    EXPECT_EQ(s.device().links_accepted(), 2);
    EXPECT_TRUE(s.system().wait_for_log("Info: claimed interface #0 successfully.\n", 2, kWait));
    // The refused headers of connect_clients were logged without a line feed: the failure runs on
    // in the same line.
    const std::string log = s.system().bridge_log();
    const size_t at = log.find(c.log_line);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t line_start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    EXPECT_NE(log.substr(line_start, at - line_start).find("Receive incorrect data from tcp.<"),
              std::string::npos)
        << log;
  }
}

TEST(BridgeUsbWorkerE2E, NextConnectionOnTheSameRecordContinuesItsNumbering) {
  ScriptedSystem s;
  s.connect_clients(1);
  auto round_trip = [&](int fd) -> uint32_t {
    if (!harness::send_frame(fd, 0x4000, {})) return 0;
    Bytes m;
    if (!s.device().next_request(&m, kWait)) return 0;
    const uint32_t tag = parse_device_frame(m).tag;
    frame::FrameHeader h;
    if (!s.device().reply_frame(tag, 0, {}) || !harness::recv_frame(fd, &h, nullptr, kWait)) return 0;
    return tag;
  };
  ASSERT_EQ(round_trip(s.client(0)), 1u);
  s.close_client(0);
  // Record 0 is free again once its reader has seen the close; until then a new connection takes
  // record 1, so connect until one lands on record 0.
  uint32_t tag = 0;
  for (int attempt = 0; attempt < 50 && (tag == 0 || slot_of(tag) != 0); ++attempt) {
    const int fd = harness::connect_bridge(s.system().port());
    ASSERT_GE(fd, 0);
    tag = round_trip(fd);
    ::close(fd);
    ASSERT_NE(tag, 0u);
    if (slot_of(tag) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(tag, 2u) << "numbering goes on from the first connection of record 0";
}

TEST(BridgeUsbWorkerE2E, FailedWriteIsReportedToItsClientAndTheDeviceSearchedAgain) {
  ScriptedSystem s;
  s.connect_clients(1);
  Bytes m;
  ASSERT_TRUE(s.device().next_write(&m, kWait));  // the device sits on this cycle
  s.send_request(0, 0x4000);
  let_readers_store();
  s.device().refuse_writes();  // the next write, the client's request, fails
  ASSERT_TRUE(s.device().reply_empty());

  frame::FrameHeader h;
  ASSERT_TRUE(harness::recv_frame(s.client(0), &h, nullptr, kWait));
  EXPECT_EQ(h.code, frame::kBridgeWriteFailed);
  EXPECT_TRUE(s.system().wait_for_log("device write failed. rc: ", 1, kWait));
  // Searched for and claimed again; the consumed request is not written again.
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  EXPECT_EQ(parse_device_frame(m).tag, 0u);
  EXPECT_TRUE(s.system().wait_for_log("Info: claimed interface #0 successfully.\n", 2, kWait));
  EXPECT_EQ(platform::wait_readable(s.client(0), 0), 0);
}

TEST(BridgeUsbWorkerE2E, UnansweredRequestIsWrittenAgainWithTheSameTagAndAnsweredOnce) {
  ScriptedSystem s(/*stale_seconds=*/1);
  s.connect_clients(1);
  s.send_request(0, 0x4000, {1, 2, 3});
  Bytes first;
  ASSERT_TRUE(s.device().next_request(&first, kWait));
  ASSERT_TRUE(s.device().reply_empty());
  // Only idle frames until the stale age has passed, then the very same request again.
  Bytes again;
  ASSERT_TRUE(s.device().next_request(&again, kWait));
  EXPECT_EQ(again, first);

  // The device answers both writes: the client gets one reply.
  const uint32_t tag = parse_device_frame(first).tag;
  ASSERT_TRUE(s.device().reply_frame(tag, 0, {0xAB}));
  Bytes m;
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  EXPECT_EQ(parse_device_frame(m).tag, 0u) << "answered: not armed again";
  ASSERT_TRUE(s.device().reply_frame(tag, 0, {0xAB}));
  ASSERT_TRUE(s.device().next_write(&m, kWait));
  ASSERT_TRUE(s.device().reply_empty());

  frame::FrameHeader h;
  Bytes payload;
  ASSERT_TRUE(harness::recv_frame(s.client(0), &h, &payload, kWait));
  EXPECT_EQ(payload, Bytes{0xAB});
  EXPECT_EQ(platform::wait_readable(s.client(0), 200), 0) << "the second answer is not delivered";
}

}  // namespace
