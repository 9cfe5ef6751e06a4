// cardlink's real device link, through the USB shim, against a device scripted by the test: a
// request and its reply cross in whole blocks, a lost device is found again, and a reply too long
// for the buffer is a failed read. The worker's logic itself is tested in-process
// (worker_cycle_test.cpp, worker_failure_test.cpp).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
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
  ScriptedSystem() : sys_(options()), dev_(sys_.socket_path()) {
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
  static harness::SystemOptions options() {
    ::setenv("CARDLINK_RETRY_MS", "50", 1);
    harness::SystemOptions o;
    o.device = false;
    o.wait_claimed = false;
    return o;
  }
  harness::RunningSystem sys_;
  bridgetest::ScriptedDevice dev_;
  std::vector<int> clients_;
};

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
  return b;
}

TEST(BridgeDeviceLinkE2E, FramesCrossWithHeadersRewrittenInWholeBlocks) {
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

// Answers the request that the client sends with an empty reply: true when it made the round trip.
bool round_trip(ScriptedSystem& s, int client) {
  if (!harness::send_frame(s.client(client), 0x4000, {})) return false;
  Bytes m;
  frame::FrameHeader h;
  return s.device().next_request(&m, kWait) && s.device().reply_frame(parse_device_frame(m).tag, 0, {}) &&
         harness::recv_frame(s.client(client), &h, nullptr, kWait) && h.code == 0;
}

// The device goes away while a request is in it (the shim's read fails), or answers with a first
// block that announces more than the buffer holds: either way the client is told once, the failure
// is logged, and the device is searched for and claimed again.
TEST(BridgeDeviceLinkE2E, LostDeviceOrOverlongReplyFailsTheReadAndTheDeviceIsClaimedAgain) {
  struct Case {
    const char* name;
    bool unplug;  // else a first block announcing 2033 bytes
    const char* log_line;
  };
  for (const Case& c : {Case{"device unplugged", true, "device read [1] failed rc: -19."},
                        Case{"reply length 2033", false, "device read [2] failed. rc: -75.\n"}}) {
    SCOPED_TRACE(c.name);
    ScriptedSystem s;
    s.connect_clients(2);  // client 1 stays idle
    s.send_request(0, 0x4000);
    Bytes m;
    ASSERT_TRUE(s.device().next_request(&m, kWait));
    if (c.unplug) {
      s.device().drop_link();
    } else {
      // The whole frame is sent, so that it is refused for what it announces and not because its
      // rest fails to come (which would log the same words with another rc). The rest may find the
      // link closed already.
      Bytes all(frame::usb_transfer_size(frame::kHeaderSize + 2033), 0x33);
      frame::put_usb_header(all.data(), {0x22222222, parse_device_frame(m).tag, 0, 2033});
      ASSERT_TRUE(s.device().send_message(Bytes(all.begin(), all.begin() + frame::kUsbBlock)));
      s.device().send_message(Bytes(all.begin() + frame::kUsbBlock, all.end()));
    }

    frame::FrameHeader h;
    ASSERT_TRUE(harness::recv_frame(s.client(0), &h, nullptr, kWait));
    EXPECT_EQ(h.code, frame::kBridgeReadFailed);
    EXPECT_EQ(h.length, 0u);
    // Found and claimed again on a new link, where requests make the round trip again (until
    // then they are refused: no device is claimed).
    ASSERT_TRUE(s.system().wait_for_log("Info: claimed interface #0 successfully.\n", 2, kWait));
    ASSERT_TRUE(round_trip(s, 0));
    EXPECT_EQ(s.device().links_accepted(), 2);
    EXPECT_EQ(platform::wait_readable(s.client(0), 0), 0) << "exactly one notice";
    EXPECT_EQ(platform::wait_readable(s.client(1), 0), 0) << "no notice without a request in the device";

    // The refused headers of connect_clients were logged by reader threads without a line feed:
    // the worker's failure runs on in the same line.
    const std::string log = s.system().bridge_log();
    const size_t at = log.find(c.log_line);
    ASSERT_NE(at, std::string::npos) << log;
    const size_t line_start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    EXPECT_NE(log.substr(line_start, at - line_start).find("Receive incorrect data from tcp.<"),
              std::string::npos)
        << log;
  }
}

TEST(BridgeDeviceLinkE2E, NextConnectionOnTheSameRecordContinuesItsNumbering) {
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

}  // namespace
