// The device's hash engines against published vectors and OpenSSL, with the running state carried
// through the 112-byte blob between every piece of input, as the host does.
#include <openssl/evp.h>

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/firmware/hash_engine.h"

namespace {

using firmware::HashAlg;
using firmware::HashEngine;

// Lowercase hex, high nibble first, matching the published digest strings.
std::string hex(const std::vector<uint8_t>& v) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : v) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

// Hashes data in pieces of the given sizes, saving and reloading the state after each piece.
std::vector<uint8_t> hash_through_blobs(HashAlg alg, const std::vector<uint8_t>& data,
                                        const std::vector<size_t>& pieces) {
  // Starts from a fresh engine's saved state. Each piece, including a zero-length one, is applied
  // to an engine loaded from the blob and then saved back, so no engine object lives across
  // pieces.
  std::array<uint8_t, firmware::kHashStateSize> blob{};
  HashEngine(alg).save(blob.data());
  size_t at = 0;
  for (size_t piece : pieces) {
    auto e = HashEngine::load(blob.data());
    EXPECT_TRUE(e.has_value());
    e->update(data.data() + at, piece);
    at += piece;
    e->save(blob.data());
  }
  // The pieces must add up to the whole input, or the digest would cover only part of it.
  EXPECT_EQ(at, data.size());
  auto e = HashEngine::load(blob.data());
  std::vector<uint8_t> out(firmware::hash_digest_size(alg));
  // finish writes the digest and returns its length, which must equal hash_digest_size for the
  // algorithm.
  EXPECT_EQ(e->finish(out.data()), out.size());
  return out;
}

std::vector<uint8_t> openssl_digest(const EVP_MD* md, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned n = 0;
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), &n, md, nullptr), 1);
  out.resize(n);
  return out;
}

TEST(FwHashEngine, Sm3PublishedVectors) {
  const std::string abc = "abc";
  const std::string abcd16 = [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "abcd";
    return s;
  }();
  // {1, 0, 2} puts an empty update between pieces. The 64-byte message is one full 64-byte SM3
  // block, and {63, 1} completes that block only after a save and load.
  struct Case {
    std::string msg;
    std::vector<size_t> pieces;
    const char* digest;
  } cases[] = {
      {abc, {3}, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {abc, {1, 0, 2}, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
      {abcd16, {64}, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
      {abcd16, {63, 1}, "debe9ff92275b8a138604889c18e5a4d6fdb70e5387e5765293dcba39c0c5732"},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> data(c.msg.begin(), c.msg.end());
    EXPECT_EQ(hex(hash_through_blobs(HashAlg::kSm3, data, c.pieces)), c.digest) << c.msg;
  }
}

TEST(FwHashEngine, MatchesOpenSslAcrossPieces) {
  std::vector<uint8_t> data(5000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
  // Each split sums to 5000 (1880+1880+1240, 1+63+64+65+4807, 0+55+1+8+4936), putting piece edges
  // just before, on and after 64-byte block boundaries.
  const std::vector<std::vector<size_t>> splits = {
      {5000}, {1880, 1880, 1240}, {1, 63, 64, 65, 4807}, {0, 55, 1, 8, 4936}};
  struct Alg {
    HashAlg alg;
    const EVP_MD* md;
  } algs[] = {{HashAlg::kSm3, EVP_sm3()}, {HashAlg::kSha1, EVP_sha1()},
              {HashAlg::kSha256, EVP_sha256()}};
  for (const auto& a : algs) {
    // 55 is the longest input whose padding still fits one 64-byte block (55 + 1 + 8 = 64). 56
    // forces a second block, 64 is exactly one block, and 0 is the empty message.
    for (size_t len : {size_t(0), size_t(55), size_t(56), size_t(64), size_t(5000)}) {
      std::vector<uint8_t> part(data.begin(), data.begin() + long(len));
      EXPECT_EQ(hash_through_blobs(a.alg, part, {len}), openssl_digest(a.md, part))
          << int(a.alg) << " len " << len;
    }
    for (const auto& split : splits)
      EXPECT_EQ(hash_through_blobs(a.alg, data, split), openssl_digest(a.md, data)) << int(a.alg);
  }
}

TEST(FwHashEngine, RefusesBlobsItDidNotWrite) {
  std::array<uint8_t, firmware::kHashStateSize> blob{};
  HashEngine e(HashAlg::kSha256);
  const uint8_t data[3] = {1, 2, 3};
  e.update(data, 3);
  e.save(blob.data());
  ASSERT_TRUE(HashEngine::load(blob.data()).has_value());

  // Byte 3 set to 4 must be refused; the hash commands refuse 4 as an algorithm word as well.
  auto unknown_alg = blob;
  unknown_alg[3] = 4;
  EXPECT_FALSE(HashEngine::load(unknown_alg.data()).has_value());
  auto bad_fill = blob;
  // Any change to the last byte makes the blob one the engine did not write.
  bad_fill[111] ^= 1;
  EXPECT_FALSE(HashEngine::load(bad_fill.data()).has_value());
  const std::array<uint8_t, firmware::kHashStateSize> zeros{};
  // An all-zero buffer never loads, so a blob that was never saved cannot pass as a state.
  EXPECT_FALSE(HashEngine::load(zeros.data()).has_value());
}

}  // namespace
