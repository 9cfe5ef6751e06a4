// The device's hash commands: the host carries the state from reply to request, the device keeps
// nothing, and requests with a foreign or mismatched state are refused.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <vector>

#include "devsim/firmware/command.h"
#include "frame/bytes.h"

namespace {

using namespace firmware;
using Bytes = std::vector<uint8_t>;

// Wraps the payload in a Command pointing into the caller's vector for the length of the execute
// call.
Reply run(DeviceState& state, uint32_t code, const Bytes& payload) {
  return execute(state, Command{code, payload.data(), payload.size()});
}

// Four-byte big-endian word; for example 3 becomes 00 00 00 03.
Bytes word(uint32_t v) {
  Bytes b(4);
  frame::put_be32(b.data(), v);
  return b;
}

// Update request: the 112-byte state from the last reply, the algorithm word, the data length
// word, then the data. This puts the length word at offsets 116 to 119.
Bytes update_payload(const Bytes& state_blob, uint32_t alg, const Bytes& data) {
  Bytes p = state_blob;
  const Bytes a = word(alg), n = word(uint32_t(data.size()));
  p.insert(p.end(), a.begin(), a.end());
  p.insert(p.end(), n.begin(), n.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Final request: the state, then the algorithm word, 116 bytes in all.
Bytes final_payload(const Bytes& state_blob, uint32_t alg) {
  Bytes p = state_blob;
  const Bytes a = word(alg);
  p.insert(p.end(), a.begin(), a.end());
  return p;
}

TEST(FwHashCommands, StateTravelsThroughTheHost) {
  struct Case {
    uint32_t alg;
    const EVP_MD* md;
  } cases[] = {{1, EVP_sm3()}, {2, EVP_sha1()}, {3, EVP_sha256()}};
  Bytes data(4000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 3));
  for (const auto& c : cases) {
    DeviceState device;
    // Init with only the algorithm word answers the 112-byte state, which the host sends back with
    // every update.
    Reply r = run(device, 0x8100, word(c.alg));
    ASSERT_EQ(r.status, frame::kStatusOk);
    ASSERT_EQ(r.payload.size(), 112u);
    // 4000 bytes go in pieces of 1880, 1880 and 240; min clamps the last piece to the end of the
    // data.
    for (size_t at = 0; at < data.size(); at += 1880) {
      const Bytes piece(data.begin() + long(at), data.begin() + long(std::min(data.size(), at + 1880)));
      r = run(device, 0x8200, update_payload(r.payload, c.alg, piece));
      ASSERT_EQ(r.status, frame::kStatusOk);
      ASSERT_EQ(r.payload.size(), 112u);
    }
    // Final answers the digest itself, compared below with OpenSSL's one-shot digest of all the
    // data.
    r = run(device, 0x8300, final_payload(r.payload, c.alg));
    ASSERT_EQ(r.status, frame::kStatusOk);
    Bytes expected(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    EVP_Digest(data.data(), data.size(), expected.data(), &n, c.md, nullptr);
    expected.resize(n);
    EXPECT_EQ(r.payload, expected) << c.alg;
  }
}

TEST(FwHashCommands, RefusesBadRequests) {
  DeviceState device;
  const Bytes sm3_state = run(device, 0x8100, word(1)).payload;
  Bytes foreign = sm3_state;
  // Flipping a bit of the last state byte gives a blob the device did not issue.
  foreign[111] ^= 1;
  Bytes bad_length = update_payload(sm3_state, 1, Bytes(10, 1));
  // Overwrites the length word at 116 with 11 while only 10 data bytes follow.
  frame::put_be32(bad_length.data() + 116, 11);
  struct Case {
    uint32_t code;
    Bytes payload;
  } cases[] = {
      {0x8100, word(0)},
      {0x8100, word(4)},
      {0x8100, Bytes(3, 0)},
      {0x8200, update_payload(sm3_state, 3, Bytes(10, 1))},  // state of another algorithm
      {0x8200, update_payload(foreign, 1, Bytes(10, 1))},
      {0x8200, bad_length},
      {0x8200, Bytes(119, 0)},
      {0x8300, final_payload(foreign, 1)},
      {0x8300, final_payload(sm3_state, 2)},
      {0x8300, Bytes(115, 0)},
  };
  // Each case is refused with bad parameter. They cover a payload one byte short of its header
  // (119 < 120, 115 < 116), an algorithm outside 1 to 3, a state of another algorithm, and an
  // altered state.
  for (const auto& c : cases)
    EXPECT_EQ(run(device, c.code, c.payload).status, frame::kStatusBadParameter) << std::hex << c.code;
}

}  // namespace
