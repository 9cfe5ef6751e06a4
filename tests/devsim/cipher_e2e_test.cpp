// Block cipher commands of the real cardsim behind the real cardlink, from raw TCP clients on
// several connections at once, so the device's worker threads meet its cipher set-up together.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "devsim/harness/bridge_client.h"
#include "devsim/harness/process.h"
#include "devsim/harness/running_system.h"
#include "frame/frame.h"
#include "tests/devsim/cipher_openssl.h"

namespace {

using ciphertest::Bytes;
using ciphertest::pattern;
using harness::RunningSystem;

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One request and its reply on the client's connection; the reply's status and payload.
struct Client {
  explicit Client(uint16_t port) : fd(harness::connect_bridge(port)) {}
  ~Client() {
    if (fd >= 0) close(fd);
  }
  bool call(uint32_t code, const Bytes& payload, uint32_t* status, Bytes* reply) {
    frame::FrameHeader h;
    if (!harness::send_frame(fd, code, payload) || !harness::recv_frame(fd, &h, reply, 30000))
      return false;
    *status = h.code;
    return true;
  }
  int fd;
};

TEST(CiphersThroughTheBridgeE2E, ConcurrentClientsGetResultsThatMatchOpenSsl) {
  const Bytes key = pattern(16, 1), iv16 = pattern(16, 2), iv8 = pattern(8, 3);
  const Bytes sm4_data = pattern(2000, 4), des_data = pattern(2008, 5);
  const Bytes sm4_cbc = ciphertest::openssl_cipher("SM4-CBC", key, iv16, sm4_data, true);
  const Bytes des_ecb = ciphertest::openssl_cipher("DES-ECB", Bytes(key.begin(), key.begin() + 8),
                                                   {}, des_data, true);
  ASSERT_EQ(sm4_cbc.size(), sm4_data.size());
  ASSERT_EQ(des_ecb.size(), des_data.size());

  RunningSystem sys;
  constexpr int kClients = 6;
  constexpr int kRounds = 3;
  std::atomic<int> wrong{0}, missing{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kClients; ++i) {
    threads.emplace_back([&] {
      Client c(sys.port());
      uint32_t status = 0;
      Bytes reply;
      auto expect_data = [&](uint32_t code, const Bytes& payload, size_t at, const Bytes& want) {
        if (!c.call(code, payload, &status, &reply)) return void(++missing);
        if (status != 0 || reply.size() != payload.size() ||
            Bytes(reply.begin() + at, reply.end()) != want)
          ++wrong;
      };
      for (int round = 0; round < kRounds; ++round) {
        // Single DES first: the legacy provider is set up on the device's first DES command.
        expect_data(0x7000, concat({key, Bytes(8, 0), des_data}), 24, des_ecb);
        expect_data(0x9010, concat({key, iv16, sm4_data}), 32, sm4_cbc);
        // Provisioned symmetric key 1: what it encrypts, it decrypts.
        const Bytes block = pattern(64, 6);
        if (!c.call(frame::with_key(0x9000, 1), concat({Bytes(32, 0), block}), &status, &reply))
          return void(++missing);
        if (status != 0 || reply.size() != 96) return void(++wrong);
        expect_data(frame::with_key(0x9100, 1), reply, 32, block);
        // A key index that holds nothing is refused with the device's status word.
        if (!c.call(frame::with_key(0x7101, 17), concat({Bytes(24, 0), iv8}), &status, &reply))
          return void(++missing);
        if (status != frame::kStatusNoSuchKey) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  // In a sanitizer build a report from the child processes would not fail the test by itself.
  const std::string device_out = harness::read_file(sys.dir() + "/cardsim.out");
  EXPECT_EQ(device_out.find("Sanitizer"), std::string::npos) << device_out;
  EXPECT_EQ(sys.bridge_stdout().find("Sanitizer"), std::string::npos) << sys.bridge_stdout();
}

}  // namespace
