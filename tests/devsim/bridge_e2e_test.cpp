// The real cardlink serving raw TCP clients with the real cardsim behind the USB shim. The shim
// reaches cardsim over its seqpacket link, and over its TCP link too in the tests of
// BridgeOverLinkE2E.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devsim/harness/bridge_client.h"
#include "devsim/harness/running_system.h"
#include "frame/frame.h"

namespace {

using harness::RunningSystem;
using harness::SystemOptions;

constexpr int kReplyTimeoutMs = 30000;

std::vector<uint8_t> be32(uint32_t v) {
  std::vector<uint8_t> b(4);
  frame::put_be32(b.data(), v);
  return b;
}

struct Client {
  explicit Client(uint16_t port) : fd(harness::connect_bridge(port)) {}
  ~Client() {
    if (fd >= 0) close(fd);
  }
  bool send_random(uint32_t count) { return harness::send_frame(fd, 0x4000, be32(count)); }
  bool receive(frame::FrameHeader* h, std::vector<uint8_t>* payload, int timeout_ms = kReplyTimeoutMs) {
    return harness::recv_frame(fd, h, payload, timeout_ms);
  }
  int fd;
};

// Reads the number after "name=" in a stats answer (0 when absent).
long stat_value(const std::string& stats, const std::string& name) {
  size_t at = stats.find(" " + name + "=");
  return at == std::string::npos ? 0 : std::stol(stats.substr(at + name.size() + 2));
}

// Each test of this suite runs over both of the virtual device's links.
class BridgeOverLinkE2E : public ::testing::TestWithParam<bool> {
 protected:
  static SystemOptions options() {
    SystemOptions o;
    o.device_tcp = GetParam();
    return o;
  }
};

INSTANTIATE_TEST_SUITE_P(Links, BridgeOverLinkE2E, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Seqpacket"; });

TEST_P(BridgeOverLinkE2E, RandomRequestComesBackWithTheAskedBytes) {
  RunningSystem sys(options());
  Client c(sys.port());
  ASSERT_GE(c.fd, 0);
  for (uint32_t asked : {4u, 8u, 496u, 497u, 1984u}) {
    ASSERT_TRUE(c.send_random(asked));
    frame::FrameHeader h;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(c.receive(&h, &payload)) << asked;
    EXPECT_EQ(h.code, 0u) << asked;
    EXPECT_EQ(h.length, asked);
    EXPECT_EQ(payload.size(), asked);
  }
}

TEST(BridgeWithCardsimE2E, EachOf128ClientsGetsExactlyItsOwnReplies) {
  RunningSystem sys;
  constexpr int kClients = 128;
  constexpr int kRequests = 12;
  std::atomic<int> wrong{0}, missing{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      Client c(sys.port());
      if (c.fd < 0) {
        missing += kRequests;
        return;
      }
      for (int k = 0; k < kRequests; ++k) {
        // Every client asks for its own series of sizes, so a reply meant for another client
        // shows up as a wrong length.
        uint32_t asked = 8 * (1 + (i * 31 + k * 17) % 248);
        frame::FrameHeader h;
        std::vector<uint8_t> payload;
        if (!c.send_random(asked) || !c.receive(&h, &payload)) {
          ++missing;
          return;
        }
        if (h.code != 0 || h.length != asked || payload.size() != asked) ++wrong;
      }
      // Nothing more arrives for this client.
      frame::FrameHeader h;
      std::vector<uint8_t> payload;
      if (c.receive(&h, &payload, 100)) ++wrong;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(stat_value(sys.device_control("stats"), "code_4000"), long(kClients * kRequests));
}

// cardlink searches again 50 ms after a loss instead of 2 s (the pause itself is the worker's
// logic, tested in-process).
void search_again_soon() { ::setenv("CARDLINK_RETRY_MS", "50", 1); }

TEST_P(BridgeOverLinkE2E, LosingTheDeviceFailsTheRequestsInsideItAndThoseWaiting) {
  search_again_soon();
  RunningSystem sys(options());
  constexpr int kInDevice = 16;
  ASSERT_EQ(sys.device_control("delay 60000 16"), "ok");
  std::vector<std::unique_ptr<Client>> inside;
  for (int i = 0; i < kInDevice; ++i) {
    inside.push_back(std::make_unique<Client>(sys.port()));
    ASSERT_GE(inside.back()->fd, 0);
    ASSERT_TRUE(inside.back()->send_random(16));
  }
  // Wait until all sixteen are in the device.
  for (int i = 0; i < 3000; ++i) {
    if (stat_value(sys.device_control("stats"), "code_4000") == kInDevice) break;
    usleep(10000);
  }
  ASSERT_EQ(stat_value(sys.device_control("stats"), "code_4000"), kInDevice);

  Client bystander(sys.port());
  Client waiting(sys.port());  // its request stays stored: sixteen are outstanding already
  ASSERT_TRUE(waiting.send_random(24));
  usleep(300000);  // lets the reader store it
  sys.stop_device();

  for (auto& c : inside) {
    frame::FrameHeader h;
    std::vector<uint8_t> payload;
    ASSERT_TRUE(c->receive(&h, &payload));
    EXPECT_EQ(h.code, frame::kBridgeReadFailed);
    EXPECT_EQ(h.length, 0u);
  }
  // The stored request will not be written to a device found later: it is refused now.
  frame::FrameHeader h;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(waiting.receive(&h, &payload));
  EXPECT_EQ(h.code, frame::kBridgeNotReady);

  // Once the device is back, the same connection is served again.
  sys.start_device();
  ASSERT_TRUE(sys.wait_for_log("Info: claimed interface #0 successfully.\n", 2, kReplyTimeoutMs));
  ASSERT_TRUE(waiting.send_random(24));
  ASSERT_TRUE(waiting.receive(&h, &payload));
  EXPECT_EQ(h.code, 0u);
  EXPECT_EQ(payload.size(), 24u);

  // Exactly one answer each, and nothing at all for the client that asked nothing.
  for (auto& c : inside) EXPECT_FALSE(c->receive(&h, &payload, 200));
  EXPECT_FALSE(waiting.receive(&h, &payload, 200));
  EXPECT_FALSE(bystander.receive(&h, &payload, 200));
}

// The device is killed while several clients keep it busy. Whatever each client's call was doing
// at that moment (in the device, waiting in its slot behind sixteen others, being written, or being
// read by its reader), the call comes back with a code of the bridge, and the next call too, long
// before the client's own 15 s time-out; none is left waiting for a device that has gone.
TEST(BridgeWithCardsimE2E, KillingTheDeviceUnderLoadAnswersEveryCallAtOnce) {
  search_again_soon();
  RunningSystem sys;
  constexpr int kClients = 24;  // more than the device holds, so that some wait in their slots
  constexpr int kRoundTripsBeforeKill = 5;
  // Only a hang guard: the client library gives up after 15 s, and every call must come back
  // before that.
  constexpr int kHangGuardMs = 15000;

  std::mutex mu;
  std::condition_variable changed;
  int warmed_up = 0;                 // guarded by mu: clients that have made their round trips
  bool killed = false;               // guarded by mu
  std::map<uint32_t, int> failures;  // guarded by mu: the word each client's failing call got
  std::atomic<int> hung{0}, wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&, i] {
      Client c(sys.port());
      if (c.fd < 0) {
        ++hung;
        return;
      }
      for (int k = 0;; ++k) {
        const uint32_t asked = 8 * (1 + (i * 31 + k * 17) % 248);
        frame::FrameHeader h;
        std::vector<uint8_t> payload;
        if (!c.send_random(asked) || !c.receive(&h, &payload, kHangGuardMs)) {
          ++hung;
          break;
        }
        if (h.code == 0 && h.length == asked) {
          if (k + 1 == kRoundTripsBeforeKill) {
            std::lock_guard<std::mutex> lock(mu);
            ++warmed_up;
            changed.notify_all();
          }
          continue;
        }
        if (h.code == 0 || h.length != 0) {
          ++wrong;
          break;
        }
        {
          std::lock_guard<std::mutex> lock(mu);
          ++failures[h.code];
        }
        // The device is gone: the next call is refused at once as well.
        if (!c.send_random(8) || !c.receive(&h, &payload, kHangGuardMs)) ++hung;
        else if (h.code != frame::kBridgeNotReady) ++wrong;
        break;
      }
      std::unique_lock<std::mutex> lock(mu);
      changed.wait(lock, [&] { return killed; });
    });
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    changed.wait(lock, [&] { return warmed_up == kClients || hung.load() + wrong.load() > 0; });
  }
  sys.stop_device();
  {
    std::lock_guard<std::mutex> lock(mu);
    killed = true;
    changed.notify_all();
  }
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(hung.load(), 0) << "calls left without an answer";
  EXPECT_EQ(wrong.load(), 0);
  int answered = 0;
  for (const auto& [word, count] : failures) {
    EXPECT_TRUE(word == frame::kBridgeNotReady || word == frame::kBridgeWriteFailed ||
                word == frame::kBridgeReadFailed)
        << std::hex << word;
    answered += count;
  }
  EXPECT_EQ(answered, kClients);
  const std::string log = sys.bridge_log();
  // The loss shows on whichever transfer came next: a write, or either block of a reply.
  EXPECT_TRUE(log.find("device read [1] failed") != std::string::npos ||
              log.find("device read [2] failed") != std::string::npos ||
              log.find("device write failed") != std::string::npos)
      << log;
}

TEST(BridgeWithCardsimE2E, WithoutADeviceClientsAreToldNotReady) {
  search_again_soon();
  SystemOptions o;
  o.device = false;
  o.wait_claimed = false;
  RunningSystem sys(o);
  ASSERT_TRUE(sys.wait_for_log("Error: Can't find a Kova USB Device.\n", 2, kReplyTimeoutMs));
  Client c(sys.port());
  ASSERT_GE(c.fd, 0);
  ASSERT_TRUE(c.send_random(8));
  frame::FrameHeader h;
  std::vector<uint8_t> payload;
  ASSERT_TRUE(c.receive(&h, &payload));
  EXPECT_EQ(h.code, frame::kBridgeNotReady);
  EXPECT_NE(sys.bridge_stdout().find("Error: Can't find a Kova USB Device.\n"), std::string::npos);

  // Plugging the device in makes the same connection work.
  sys.start_device();
  ASSERT_TRUE(sys.wait_for_log("Info: claimed interface #0 successfully.\n", 1, kReplyTimeoutMs));
  ASSERT_TRUE(c.send_random(8));
  ASSERT_TRUE(c.receive(&h, &payload));
  EXPECT_EQ(h.code, 0u);
  EXPECT_EQ(payload.size(), 8u);
}

}  // namespace
