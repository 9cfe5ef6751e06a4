// The device's cipher engine: SM4 against its published vectors, the stand-ins against what they
// promise (a round trip, a key that matters, ciphertexts of their own), chaining across runs, and
// the keystream as OFB.
#include <gtest/gtest.h>

#include <cstring>

#include "devsim/firmware/cipher_engine.h"
#include "tests/devsim/cipher_openssl.h"

namespace {

using namespace firmware;
using ciphertest::Bytes;
using ciphertest::from_hex;
using ciphertest::pattern;

CipherKey key_of(const Bytes& k) { return CipherKey(k.data(), kCipherKeyField); }

Bytes run(Cipher c, CipherMode m, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in) {
  Bytes out(in.size());
  if (!cipher_once(c, m, enc, key_of(key), iv.empty() ? nullptr : iv.data(), in.data(), in.size(),
                   out.data()))
    return {};
  return out;
}

TEST(FwCipherEngine, Sm4PublishedVectors) {
  const Bytes k = from_hex("0123456789abcdeffedcba9876543210");
  EXPECT_EQ(run(Cipher::kSm4, CipherMode::kEcb, true, k, {}, k),
            from_hex("681edf34d206965e86b3e94f536e4246"));
  EXPECT_EQ(run(Cipher::kSm4, CipherMode::kEcb, false, k, {},
                from_hex("681edf34d206965e86b3e94f536e4246")),
            k);

  // The same block encrypted 1,000,000 times, on one keyed run.
  CipherRun sm4(Cipher::kSm4, CipherMode::kEcb, true, key_of(k), nullptr);
  ASSERT_TRUE(sm4.ok());
  Bytes block = k;
  for (int i = 0; i < 1000000; ++i) ASSERT_TRUE(sm4.run(block.data(), 16, block.data()));
  EXPECT_EQ(block, from_hex("595298c7c6fd271f0402f804c33d3f66"));
}

TEST(FwCipherEngine, CbcChainsAcrossRunsAndRefusesPartialBlocks) {
  const Bytes key = pattern(16, 1), iv = pattern(16, 2), data = pattern(96, 3);
  const Bytes whole = run(Cipher::kSm4, CipherMode::kCbc, true, key, iv, data);
  CipherRun pieces(Cipher::kSm4, CipherMode::kCbc, true, key_of(key), iv.data());
  Bytes out(data.size());
  ASSERT_TRUE(pieces.run(data.data(), 32, out.data()));
  ASSERT_TRUE(pieces.run(data.data() + 32, 64, out.data() + 32));
  EXPECT_EQ(out, whole);
  EXPECT_FALSE(pieces.run(data.data(), 15, out.data()));

  CipherRun des(Cipher::kDes, CipherMode::kEcb, true, key_of(key), nullptr);
  EXPECT_TRUE(des.run(data.data(), 8, out.data()));
  EXPECT_FALSE(des.run(data.data(), 12, out.data()));
}

// The keystream is OFB: E(IV), E(E(IV)), ...; XOR with it encrypts and decrypts, any length.
TEST(FwCipherEngine, KeystreamIsOfbOfTheBlockCipher) {
  const Bytes key = pattern(16, 4);
  for (Cipher c : {Cipher::kSm4, Cipher::kSm1, Cipher::kSm7}) {
    const size_t b = cipher_block_size(c);
    const Bytes iv = pattern(b, 5);
    Bytes stream(3 * b + 5);
    ASSERT_TRUE(cipher_keystream(c, key_of(key), iv.data(), stream.size(), stream.data()));
    Bytes expect;
    Bytes block = iv;
    while (expect.size() < stream.size()) {
      block = run(c, CipherMode::kEcb, true, key, {}, block);
      expect.insert(expect.end(), block.begin(), block.end());
    }
    expect.resize(stream.size());
    EXPECT_EQ(stream, expect) << int(c);
  }
}

// SM1, SSF33 and SM7 stand in with their block sizes (16, 16, 8), round-trip in ECB and CBC, give
// other bytes under another key, and differ from the public cipher they are built on.
TEST(FwCipherEngine, StandInsRoundTripAndDependOnTheKey) {
  struct Case {
    Cipher cipher;
    Cipher base;
    size_t block;
  } cases[] = {{Cipher::kSm1, Cipher::kSm4, 16},
               {Cipher::kSsf33, Cipher::kSm4, 16},
               {Cipher::kSm7, Cipher::kDes3, 8}};
  const Bytes key = pattern(16, 6), other = pattern(16, 7), data = pattern(64, 8);
  for (const auto& c : cases) {
    EXPECT_EQ(cipher_block_size(c.cipher), c.block);
    const Bytes iv = pattern(c.block, 9);
    for (CipherMode m : {CipherMode::kEcb, CipherMode::kCbc}) {
      const Bytes enc = run(c.cipher, m, true, key, iv, data);
      ASSERT_EQ(enc.size(), data.size());
      EXPECT_NE(enc, data);
      EXPECT_EQ(run(c.cipher, m, false, key, iv, enc), data);
      EXPECT_NE(run(c.cipher, m, true, other, iv, data), enc);
      EXPECT_NE(run(c.base, m, true, key, iv, data), enc);
    }
  }
  // Each stand-in has its own key: SM1 and SSF33 under one key are not the same cipher.
  EXPECT_NE(run(Cipher::kSm1, CipherMode::kEcb, true, key, {}, data),
            run(Cipher::kSsf33, CipherMode::kEcb, true, key, {}, data));
}

}  // namespace
