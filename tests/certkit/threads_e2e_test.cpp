// Signing from several threads at once: the counter is advanced under its lock, so no two
// signatures share a counter.
#include <algorithm>
#include <thread>

#include "tests/certkit/certkit_system.h"

namespace certkit_test {
namespace {

using ConcurrentSigningE2E = CertkitSystem;

// Each of kThreads threads signs kEach times, verifies every signature, and keeps the counters it
// was given.
TEST_F(ConcurrentSigningE2E, ThreadsNeverShareACounter) {
  provision();
  constexpr int kThreads = 3;
  constexpr int kEach = 4;
  std::vector<std::vector<uint32_t>> counters(kThreads);
  std::vector<uint32_t> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint8_t data[] = {uint8_t(t)};
      for (int i = 0; i < kEach; ++i) {
        uint8_t counter[4], serial[6], signature[64];
        const uint32_t code = GenerateSignatureWithDevicePrivateKey(device_, 0, data, 1, counter,
                                                                    serial, signature);
        // A signing error is recorded and the thread stops, so it also leaves fewer counters and
        // the final comparison fails.
        if (code != 0) {
          failures[size_t(t)] = code;
          return;
        }
        if (VerifySignatureWithTrustedCert(device_, 0, data, 1, counter, serial, signature) != 0) {
          failures[size_t(t)] = 1;
        }
        // The four counter bytes are read big-endian; for example {0,0,1,2} gives 258.
        counters[size_t(t)].push_back(uint32_t(counter[0]) << 24 | uint32_t(counter[1]) << 16 |
                                      uint32_t(counter[2]) << 8 | counter[3]);
      }
    });
  }
  for (auto& t : threads) t.join();
  for (uint32_t f : failures) EXPECT_EQ(f, 0u);
  std::vector<uint32_t> all;
  for (const auto& c : counters) all.insert(all.end(), c.begin(), c.end());
  std::sort(all.begin(), all.end());
  std::vector<uint32_t> expected(kThreads * kEach);
  // The sorted counters must be exactly 1 to 12, with none repeated or skipped. On this freshly
  // provisioned device, the first signature gets counter 1.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = uint32_t(i + 1);
  EXPECT_EQ(all, expected);
}

}  // namespace
}  // namespace certkit_test
