// The library as an application sees it (libcardapi.so), against the real cardlink and the
// virtual device of the shared fixture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "devsim/harness/running_system.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using harness::RunningSystem;

// Session and device handles are small numbers carried in a pointer; this builds one from its
// number, as the library hands out session 1 first.
void* as_handle(uintptr_t h) { return reinterpret_cast<void*>(h); }

// Random commands the device has seen, from its "stats" answer.
int random_commands(const RunningSystem& sys) {
  // Parses the decimal count right after the key in the device's stats text; a stats answer
  // without the key counts as 0.
  const std::string stats = sys.device_control("stats");
  const std::string key = " code_4000=";
  size_t at = stats.find(key);
  return at == std::string::npos ? 0 : std::atoi(stats.c_str() + at + key.size());
}

class CoreE2E : public ::testing::Test {
 protected:
  // sys_ is declared before client_, so the running system exists when the client is built from
  // it; subclasses pass other options through this constructor.
  explicit CoreE2E(harness::SystemOptions options = {}) : sys_(options), client_(sys_) {}
  void* open_session() { return client_.open_session(); }
  void* device() const { return client_.device(); }

  RunningSystem sys_;
  testsupport::ClientSide client_;
};

TEST_F(CoreE2E, OpenUseAndClose) {
  ASSERT_EQ(client_.open_device(), SDR_OK);
  void* again = nullptr;
  // A second open of an already open device yields the same device handle.
  EXPECT_EQ(SDF_OpenDevice(&again), SDR_OK);
  EXPECT_EQ(again, device());
  void* s = open_session();
  EXPECT_EQ(s, as_handle(1));
  DEVICEINFO info{};
  ASSERT_EQ(SDF_GetDeviceInfo(s, &info), SDR_OK);
  EXPECT_STREQ(reinterpret_cast<const char*>(info.IssuerName), "Kova Technology Co., Ltd");
  EXPECT_NE(info.DeviceName[0], 0);

  void* closed = open_session();
  ASSERT_EQ(SDF_CloseSession(closed), SDR_OK);
  // Handle 0, a never-issued handle and a closed one are all rejected the same way by each of the
  // three session calls.
  for (void* bad : {as_handle(0), as_handle(1000), closed}) {
    uint8_t r[8];
    EXPECT_EQ(SDF_GenerateRandom(bad, 8, r), SDR_INVALID_SESSION);
    EXPECT_EQ(SDF_GetDeviceInfo(bad, &info), SDR_INVALID_SESSION);
    EXPECT_EQ(SDF_CloseSession(bad), SDR_INVALID_SESSION);
  }
  // Closing the device ends its sessions, and a second close still succeeds.
  EXPECT_EQ(SDF_CloseDevice(device()), SDR_OK);
  EXPECT_EQ(SDF_GetDeviceInfo(s, &info), SDR_DEVICE_NOT_OPEN);
  EXPECT_EQ(SDF_CloseDevice(device()), SDR_OK);
}

TEST_F(CoreE2E, RandomLengthsAndTheirCommands) {
  struct Case {
    unsigned length;
    uint32_t want;
    int commands;
  };
  // The counts imply the library splits a request into device commands of at most 1984 bytes: 1985
  // needs 2, and 8192 needs 5, the ceiling of 8192/1984. Length 0 and anything above 8192 fail
  // before any command is sent.
  const Case cases[] = {{0, SDR_BUILDER_ARG, 0}, {1, SDR_OK, 1},    {5, SDR_OK, 1},
                        {1984, SDR_OK, 1},       {1985, SDR_OK, 2}, {8192, SDR_OK, 5},
                        {8193, SDR_INARGERR, 0}};
  ASSERT_EQ(client_.open_device(), SDR_OK);
  void* s = open_session();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // One byte more than requested, kept at 0, catches writes past the length.
    std::vector<uint8_t> out(c.length + 1, 0);
    const int before = random_commands(sys_);
    EXPECT_EQ(SDF_GenerateRandom(s, c.length, out.data()), c.want);
    EXPECT_EQ(random_commands(sys_) - before, c.commands);
    EXPECT_EQ(out[c.length], 0) << "written past the length";
  }
}

TEST_F(CoreE2E, BridgeErrorFrameIsTheResult) {
  ASSERT_EQ(client_.open_device(), SDR_OK);
  // 128 sessions take every client slot of the bridge; the next one is answered "busy".
  std::vector<void*> sessions;
  DEVICEINFO info{};
  for (int i = 0; i < 128; ++i) {
    sessions.push_back(open_session());
    // Each session makes a call so that it holds a bridge slot.
    ASSERT_EQ(SDF_GetDeviceInfo(sessions.back(), &info), SDR_OK) << i;
  }
  void* extra = open_session();
  // The bridge's own error code reaches the caller unchanged instead of a library code.
  EXPECT_EQ(SDF_GetDeviceInfo(extra, &info), BRIDGE_ERR_BUSY);
}

TEST_F(CoreE2E, ManyThreadsOnManySessions) {
  ASSERT_EQ(client_.open_device(), SDR_OK);
  void* shared = open_session();
  // Atomic because all threads add to it at once.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Even threads share one session (serialised by its lock), odd ones open their own.
      void* s = shared;
      if (t % 2 == 1 && SDF_OpenSession(device(), &s) != SDR_OK) {
        ++failures;
        return;
      }
      for (int i = 0; i < 10; ++i) {
        uint8_t r[100];
        DEVICEINFO info;
        if (SDF_GenerateRandom(s, sizeof r, r) != SDR_OK) ++failures;
        if (SDF_GetDeviceInfo(s, &info) != SDR_OK) ++failures;
      }
      // Only the sessions opened by odd threads are closed; the shared one stays open.
      if (s != shared && SDF_CloseSession(s) != SDR_OK) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

class CoreWithoutBridgeE2E : public CoreE2E {
 protected:
  // Options under which the test expects no connection to the bridge can be made.
  CoreWithoutBridgeE2E() : CoreE2E(harness::SystemOptions{"fast", true, false, false}) {}
};

TEST_F(CoreWithoutBridgeE2E, OpenFailsAndNoDeviceIsOpen) {
  // Preset to a non-null value so the test sees that a failed open clears it.
  void* device = as_handle(0x1234);
  EXPECT_EQ(SDF_OpenDevice(&device), TCP_ERR_CONNECT);
  EXPECT_EQ(device, nullptr);
  void* s = nullptr;
  // The stale handle is not accepted after the failed open.
  EXPECT_EQ(SDF_OpenSession(as_handle(0x1234), &s), SDR_DEVICE_NOT_OPEN);
}

}  // namespace
