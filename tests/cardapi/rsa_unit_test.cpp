// Pure logic of the RSA family: the PKCS#1 v1.5 encryption block of the session keys and the
// conversions between the GM/T 0018 records and RSA_DEVICE_KEY.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "cardapi/keys/keys.h"
#include "cardapi/keys/rsa.h"
#include "cardapi/keys/rsa_envelope.h"

namespace {

using namespace cardapi;
using Bytes = std::vector<uint8_t>;

// Returns the k-byte block that PaddRSAEncData writes for `data` under the encryption block type.
// The block starts as 0xEE, and the expectation records a failure whenever the call returns
// anything but 0.
Bytes pad(const Bytes& data, int k) {
  Bytes block(size_t(k), 0xEE);
  EXPECT_EQ(PaddRSAEncData(kPaddingEncryptionBlock, data.data(), int(data.size()), block.data(), k),
            0);
  return block;
}

// For k = 128 and 16 bytes of data, the layout is 00 02, then 128 - 3 - 16 = 109 filler bytes at
// indices 2..110, the zero separator at 111, and the data at 112..127.
TEST(RsaPadding, BlockLayoutForASessionKeyUnderA1024BitKey) {
  Bytes key(16);
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0xA0 + i);
  const Bytes block = pad(key, 128);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x02);
  // No filler byte may be zero, since the first zero after the header marks where the data starts.
  for (size_t i = 2; i < 2 + 109; ++i) EXPECT_NE(block[i], 0x00) << i;
  EXPECT_EQ(block[111], 0x00);
  EXPECT_EQ(Bytes(block.begin() + 112, block.end()), key);

  Bytes back(128);
  int length = -1;
  // Unpadding the same block must give back exactly the 16 bytes and report their length.
  ASSERT_EQ(UnpaddRSAEncData(kPaddingEncryptionBlock, block.data(), 128, back.data(), &length), 0);
  ASSERT_EQ(length, 16);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), key);
}

// The data limit is k - 11. With k = 128, 117 bytes fit and 118 do not. A 16-byte key needs k of
// at least 16 + 11 = 27.
TEST(RsaPadding, DataLengthLimitAndEmptyData) {
  Bytes block(128);
  const Bytes at_limit(117, 0x55), over(118, 0x55);
  EXPECT_EQ(PaddRSAEncData(kPaddingEncryptionBlock, at_limit.data(), 117, block.data(), 128), 0);
  EXPECT_EQ(PaddRSAEncData(kPaddingEncryptionBlock, over.data(), 118, block.data(), 128), -1);
  // A modulus shorter than 27 bytes cannot carry a 16-byte key.
  EXPECT_EQ(PaddRSAEncData(kPaddingEncryptionBlock, at_limit.data(), 16, block.data(), 26), -1);
  EXPECT_EQ(PaddRSAEncData(kPaddingEncryptionBlock, at_limit.data(), 16, block.data(), 27), 0);
  // The type argument is not the block's second byte: passing 2 is refused with -1, while the same
  // arguments with kPaddingEncryptionBlock succeed.
  EXPECT_EQ(PaddRSAEncData(2, at_limit.data(), 16, block.data(), 128), -1);
}

// The filler comes from the operating system: the first block of every thread is its own (a
// generator seeded alike in each thread would pad them identically).
TEST(RsaPadding, FillerDiffersBetweenThreadsAndCalls) {
  const Bytes key(16, 0x11);
  Bytes first, second;
  // Both threads pad the same key into 256-byte blocks, so any difference can only come from the
  // filler.
  std::thread a([&] { first = pad(key, 256); });
  std::thread b([&] { second = pad(key, 256); });
  a.join();
  b.join();
  EXPECT_NE(first, second);
  // Two calls in a row on one thread must differ as well.
  EXPECT_NE(pad(key, 256), pad(key, 256));
}

TEST(RsaPadding, UnpaddingRefusesMalformedBlocks) {
  // Builds a 128-byte block: 00, the type byte, `filler` bytes of 0x5C, an optional zero, then
  // 0x33 data up to 128 bytes. An unterminated block is refilled with 0x5C from index 2, so no
  // zero follows the header.
  auto block_with = [](uint8_t second, size_t filler, bool terminated) {
    Bytes b = {0x00, second};
    b.insert(b.end(), filler, 0x5C);
    if (terminated) b.push_back(0x00);
    b.resize(128, 0x33);  // the data
    if (!terminated) std::fill(b.begin() + 2, b.end(), 0x5C);
    return b;
  };
  // At least 8 filler bytes are required. Seven are refused. Eight leave 128 - 2 - 8 - 1 = 117
  // data bytes, and 101 leave 128 - 2 - 101 - 1 = 24.
  struct Case {
    const char* what;
    Bytes block;
    int rc;
    int length;
  } cases[] = {
      {"block type 1", block_with(0x01, 8, true), -1, 0},
      {"7 filler bytes", block_with(0x02, 7, true), -1, 0},
      {"no zero after the filler", block_with(0x02, 0, false), -1, 0},
      {"8 filler bytes", block_with(0x02, 8, true), 0, 117},
      {"data of 24 bytes", block_with(0x02, 101, true), 0, 24},
  };
  for (const Case& c : cases) {
    Bytes data(128);
    int length = 0;
    EXPECT_EQ(UnpaddRSAEncData(kPaddingEncryptionBlock, c.block.data(), 128, data.data(), &length),
              c.rc)
        << c.what;
    // The length is checked only on success; its value after a refusal is not part of the rule.
    if (c.rc == 0) {
      EXPECT_EQ(length, c.length) << c.what;
    }
  }
}

// Makes a record with n = ceil(bits/8) bytes of m and d right-aligned in 256-byte fields, and e =
// 01 00 01 = 65537 in the last three bytes. The five CRT halves hold h = ceil(n/2) bytes of
// 0xB0..0xB4, right-aligned in 128-byte fields. For 1032 bits, n = 129 and h = 65.
RSArefPrivateKey sample_private_key(uint32_t bits) {
  RSArefPrivateKey key;
  std::memset(&key, 0, sizeof key);
  key.bits = bits;
  const size_t n = (bits + 7) / 8, h = (n + 1) / 2;
  std::memset(key.m + 256 - n, 0xA1, n);
  std::memset(key.d + 256 - n, 0xD1, n);
  key.e[253] = 0x01;
  key.e[255] = 0x01;
  uint8_t* halves[] = {key.prime[0], key.prime[1], key.pexp[0], key.pexp[1], key.coef};
  for (size_t i = 0; i < 5; ++i) std::memset(halves[i] + 128 - h, int(0xB0 + i), h);
  return key;
}

// 1032 bits checks the odd-length case, where h rounds up.
TEST(RsaDeviceKey, PrivateRecordRoundTripsRightAligned) {
  for (uint32_t bits : {1024u, 1032u, 2048u}) {
    SCOPED_TRACE(bits);
    const RSArefPrivateKey key = sample_private_key(bits);
    RSA_DEVICE_KEY device;
    ASSERT_TRUE(rsa_device_key_from_private(key, &device));
    EXPECT_EQ(device.bits, bits);
    // e is read from its big-endian field as a number.
    EXPECT_EQ(device.e, 65537u);
    EXPECT_EQ(device.crt, 1u);
    const size_t h = ((bits + 7) / 8 + 1) / 2;
    EXPECT_EQ(Bytes(device.p, device.p + 128 - h), Bytes(128 - h, 0));
    // qinv comes from coef, the fifth half, so it ends in h bytes of 0xB4.
    EXPECT_EQ(Bytes(device.qinv + 128 - h, device.qinv + 128), Bytes(h, 0xB4));

    RSArefPrivateKey back;
    // `back` starts as 0x77, so the memcmp proves that every byte, the zero padding included, is
    // written back.
    std::memset(&back, 0x77, sizeof back);
    rsa_private_from_device_key(device, &back);
    EXPECT_EQ(std::memcmp(&back, &key, sizeof key), 0);

    RSArefPublicKey pub;
    std::memset(&pub, 0x77, sizeof pub);
    rsa_public_from_device_key(device, &pub);
    EXPECT_EQ(pub.bits, bits);
    EXPECT_EQ(std::memcmp(pub.m, key.m, 256), 0);
    EXPECT_EQ(std::memcmp(pub.e, key.e, 256), 0);
  }
}

TEST(RsaDeviceKey, BytesBeyondTheKeyLengthAreNotCarried) {
  RSArefPublicKey pub;
  std::memset(&pub, 0, sizeof pub);
  pub.bits = 1024;
  // Only the last bits/8 = 128 bytes of m belong to the key. The 0xFF bytes ahead of them must
  // come out as zeros.
  std::memset(pub.m, 0xFF, 128);  // outside a 1024-bit modulus
  std::memset(pub.m + 128, 0x42, 128);
  pub.e[255] = 3;
  RSA_DEVICE_KEY device;
  ASSERT_TRUE(rsa_device_key_from_public(pub, &device));
  EXPECT_EQ(Bytes(device.m, device.m + 128), Bytes(128, 0));
  EXPECT_EQ(Bytes(device.m + 128, device.m + 256), Bytes(128, 0x42));
  EXPECT_EQ(device.e, 3u);
}

// The command prefix carries 24 bits of e, the records hold at most 2048 bits: a key that would
// be cut short is refused, never converted.
TEST(RsaDeviceKey, KeysThatDoNotFitTheCommandsAreRefused) {
  struct Case {
    const char* what;
    uint32_t bits;
    // e[253] = 1 gives 2^16, which fits 24 bits. e[252] = 1 gives 2^24, which needs 25 bits. e[0]
    // = 1 is 2^(8*255). 2056 bits needs 257 bytes, more than a 256-byte field holds.
    size_t e_byte;  // index of a non-zero byte of e
    bool fits;
  } cases[] = {
      {"2048 bits, e below 2^24", 2048, 253, true},
      {"2056 bits", 2056, 255, false},
      {"e = 2^24", 1024, 252, false},
      {"e far above 2^32", 1024, 0, false},
  };
  for (const Case& c : cases) {
    RSArefPrivateKey key = sample_private_key(1024);
    key.bits = c.bits;
    std::memset(key.e, 0, sizeof key.e);
    // The same bits and e are given to both the private and the public conversion.
    key.e[c.e_byte] = 1;
    RSArefPublicKey pub;
    std::memset(&pub, 0, sizeof pub);
    pub.bits = c.bits;
    std::memcpy(pub.e, key.e, sizeof pub.e);
    RSA_DEVICE_KEY device;
    EXPECT_EQ(rsa_device_key_from_private(key, &device), c.fits) << c.what;
    EXPECT_EQ(rsa_device_key_from_public(pub, &device), c.fits) << c.what;
    // A refused conversion leaves bits at 0, so a caller that ignores the result cannot use a
    // cut-down key.
    if (!c.fits) {
      EXPECT_EQ(device.bits, 0u) << c.what;
    }
  }
}

// The slot numbers follow 2*index - 1 for signing and 2*index for encryption. In an 8-bit field,
// index 128 gives 255 and 256, and 256 wraps to 0.
TEST(KeySlots, ImportKeyTypesNameTheirSlots) {
  EXPECT_EQ(key_slot(kKeyTypeRsaSignImport, 1), 1u);
  EXPECT_EQ(key_slot(kKeyTypeRsaEncImport, 1), 2u);
  EXPECT_EQ(key_slot_in_field(kKeyTypeRsaSignImport, 128, kSlotField8), 255u);
  EXPECT_EQ(key_slot_in_field(kKeyTypeRsaEncImport, 128, kSlotField8), 0u);  // 256 would be 0
}

}  // namespace
