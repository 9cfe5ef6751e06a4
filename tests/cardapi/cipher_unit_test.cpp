// Pure logic of the block cipher layer: the checks of SM7's framed reply.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cardapi/symmetric/cipher.h"
#include "sdf.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

uint8_t check_byte(const Bytes& b, size_t from, size_t to) {
  uint8_t x = 0;
  for (size_t i = from; i < to; ++i) x ^= b[i];
  return uint8_t(~x);
}

// The framed reply's checks as the fuzz target drives them: a well-formed reply is taken whole,
// and no reply, however damaged, yields a result outside its own bytes.
TEST(Sm7Reply, DamagedRepliesNeverReachOutsideTheirBytes) {
  std::mt19937 rng(3221);
  for (int round = 0; round < 2000; ++round) {
    Bytes reply = {0xFF, 0x55, 0x90, 0x00, 0, 0};
    const size_t n = rng() % 64;
    reply[5] = uint8_t(n);
    for (size_t i = 0; i < n; ++i) reply.push_back(uint8_t(rng()));
    reply.push_back(check_byte(reply, 2, reply.size()));
    const uint8_t* result = nullptr;
    size_t length = 0;
    ASSERT_EQ(cardapi::check_sm7_reply(reply.data(), reply.size(), &result, &length), SDR_OK);
    ASSERT_EQ(Bytes(result, result + length), slice(reply, 6, n));
    // One byte changed, or the reply cut or grown: refused, or still inside its bytes.
    Bytes damaged = reply;
    switch (rng() % 3) {
      case 0: damaged[rng() % damaged.size()] ^= uint8_t(1 + rng() % 255); break;
      case 1: damaged.resize(rng() % damaged.size()); break;
      default: damaged.push_back(uint8_t(rng())); break;
    }
    Bytes exact(damaged);  // a buffer of exactly the reply's size, so that ASan sees any overread
    result = nullptr;
    if (cardapi::check_sm7_reply(exact.data(), exact.size(), &result, &length) == SDR_OK) {
      ASSERT_GE(result, exact.data());
      ASSERT_LE(result + length, exact.data() + exact.size());
    }
  }
}

}  // namespace
