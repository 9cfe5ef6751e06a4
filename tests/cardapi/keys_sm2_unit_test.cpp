// Pure logic of the key and SM2 layers: the key slot rule, the wire key block conversions and the
// identity pre-hash input (judged by an independent OpenSSL computation of Z).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "cardapi/keys/keys.h"
#include "cardapi/keys/key_block.h"
#include "cardapi/sm2/sm2.h"
#include "cardapi/sm2/sm2_cipher.h"
#include "sm2_openssl.h"

namespace {

using sm2test::Bytes;

// Examples of the slot rule. Types 0x20200, 1 and 0x10001 map index i to 2i − 1, and the others
// shown map it to 2i. The result wraps in 32 bits: index 0 with type 1 gives 0 − 1 = 0xFFFFFFFF,
// and index 0x80000000 with type 0x20200 gives 0x100000000 − 1 = 0xFFFFFFFF.
TEST(KeySlot, MapsTypeAndIndexToSlot) {
  struct Case {
    uint32_t type, index, slot;
  } cases[] = {
      {0x20200, 5, 9},   {0x20800, 5, 10},        {0x20400, 5, 10},    {1, 1, 1},
      {2, 1, 2},         {2, 0, 0},               {1, 0, 0xFFFFFFFF},  {0x10001, 3, 5},
      {0x10002, 3, 6},   {0x12345, 7, 14},        {0x20200, 0x80000000, 0xFFFFFFFF},
  };
  // On failure the message prints the type and index in hex.
  for (const auto& c : cases)
    EXPECT_EQ(cardapi::key_slot(c.type, c.index), c.slot) << std::hex << c.type << " " << c.index;
}

// A 96-byte wire block holds x || y || d with 32 bytes each. The record fields are 64 bytes, with
// the value in the last 32 and zeros before it.
TEST(Sm2KeyBlock, RecordsCarryValuesRightAlignedAndIgnoreLeadingBytes) {
  uint8_t block[96];
  for (int i = 0; i < 96; ++i) block[i] = uint8_t(i + 1);

  ECCrefPublicKey pub;
  std::memset(&pub, 0xEE, sizeof pub);
  // The 0xEE prefill proves the conversion zeroes the leading half and sets bits to 256 rather
  // than leaving old bytes.
  cardapi::public_from_wire_block(block, &pub);
  EXPECT_EQ(pub.bits, 256u);
  EXPECT_EQ(Bytes(pub.x, pub.x + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(pub.x + 32, pub.x + 64), Bytes(block, block + 32));
  EXPECT_EQ(Bytes(pub.y, pub.y + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(pub.y + 32, pub.y + 64), Bytes(block + 32, block + 64));

  ECCrefPrivateKey priv;
  std::memset(&priv, 0xEE, sizeof priv);
  // The private key takes only block bytes 64..95.
  cardapi::private_from_wire_block(block, &priv);
  EXPECT_EQ(priv.bits, 256u);
  EXPECT_EQ(Bytes(priv.K, priv.K + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(priv.K + 32, priv.K + 64), Bytes(block + 64, block + 96));

  // Back to the wire: only the last 32 bytes of each field count; the other key half stays zero.
  std::memset(pub.x, 0x77, 32);
  std::memset(priv.K, 0x77, 32);
  pub.bits = 0;
  cardapi::Sm2WireBlock from_pub, from_priv;
  cardapi::wire_block_from_public(pub, &from_pub);
  cardapi::wire_block_from_private(priv, &from_priv);
  // data() holds x || y, and d() stays zero for a public key.
  EXPECT_EQ(Bytes(from_pub.data(), from_pub.data() + 64), Bytes(block, block + 64));
  EXPECT_EQ(Bytes(from_pub.d(), from_pub.d() + 32), Bytes(32, 0));
  // A private key fills only d(); the 64 bytes of x || y are zero.
  EXPECT_EQ(Bytes(from_priv.data(), from_priv.data() + 64), Bytes(64, 0));
  EXPECT_EQ(Bytes(from_priv.d(), from_priv.d() + 32), Bytes(block + 64, block + 96));

  ECCSignature sig;
  std::memset(&sig, 0xEE, sizeof sig);
  // r and s come from block bytes 0..31 and 32..63, each right-aligned in its 64-byte field.
  cardapi::signature_from_rs(block, &sig);
  EXPECT_EQ(Bytes(sig.r, sig.r + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(sig.r + 32, sig.r + 64), Bytes(block, block + 32));
  EXPECT_EQ(Bytes(sig.s + 32, sig.s + 64), Bytes(block + 32, block + 64));
}

// Compares the pre-hash input with Z computed independently. A null id or a zero length falls back
// to the default identity, even with a length of 5 and no pointer.
TEST(Sm2Identity, PrehashInputGivesTheIdentityValue) {
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  ECCrefPublicKey pub = {};
  pub.bits = 256;
  std::memcpy(pub.x + 32, x.data(), 32);
  std::memcpy(pub.y + 32, y.data(), 32);
  std::memset(pub.x, 0x99, 32);  // leading bytes are not part of the key

  const std::string alice = "ALICE123@YAHOO.COM";
  struct Case {
    const uint8_t* id;
    uint32_t length;
    std::string effective_id;
  } cases[] = {
      {nullptr, 0, "1234567812345678"},
      {reinterpret_cast<const uint8_t*>(alice.data()), 0, "1234567812345678"},
      {nullptr, 5, "1234567812345678"},
      {reinterpret_cast<const uint8_t*>(alice.data()), uint32_t(alice.size()), alice},
  };
  for (const auto& c : cases) {
    const auto input = cardapi::identity_prehash_input(pub, c.id, c.length);
    // The input is the 2-byte identity bit length, the identity, and six 32-byte values (the curve
    // a, b, the base point x and y, and the key's x and y): 2 + 192 = 194 bytes plus the identity.
    EXPECT_EQ(input.size(), c.effective_id.size() + 194);
    EXPECT_EQ(sm2test::sm3(input), sm2test::identity_hash(x, y, c.effective_id)) << c.effective_id;
  }
}

TEST(Sm2Identity, OnlyCurvePointsAreKeys) {
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  auto record = [](const Bytes& px, const Bytes& py) {
    ECCrefPublicKey pub = {};
    pub.bits = 256;
    std::memcpy(pub.x + 32, px.data(), 32);
    std::memcpy(pub.y + 32, py.data(), 32);
    return pub;
  };
  Bytes y_plus_one = y;
  // Adds one to y as a 32-byte big-endian number, carrying into the earlier byte while a byte
  // wraps to zero. The point is then off the curve.
  for (int i = 31; i >= 0 && ++y_plus_one[size_t(i)] == 0; --i) {
  }
  const Bytes p = {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00,
                   0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // A generated key passes, while y + 1, the point (0, 0) and a point whose x is the 32 bytes of p
  // are all refused.
  EXPECT_TRUE(cardapi::sm2_public_key_on_curve(record(x, y)));
  EXPECT_FALSE(cardapi::sm2_public_key_on_curve(record(x, y_plus_one)));
  EXPECT_FALSE(cardapi::sm2_public_key_on_curve(record(Bytes(32, 0), Bytes(32, 0))));
  EXPECT_FALSE(cardapi::sm2_public_key_on_curve(record(p, y)));
}

// The device's C1 || C3 || C2 string fills an ECCCipher record only up to the longest C2 a record
// holds, and never writes past the record.
TEST(Sm2CipherRecord, ConversionLimits) {
  // 96 bytes is C1 (64) plus C3 (32), so this string carries a 1892-byte C2.
  Bytes string(1892 + 96, 0x11);
  Bytes record(ECCCipher_SIZE(1892) + 64, 0xAB);  // the record, then a guard area
  auto* cipher = reinterpret_cast<ECCCipher*>(record.data());
  // A C2 of exactly 1892 bytes converts into a record sized for 1892 and leaves the guard bytes at
  // 0xAB.
  EXPECT_EQ(cardapi::pci_to_sdf_cipher(string.data(), 1892 + 96, 1892, cipher), SDR_OK);
  EXPECT_TRUE(std::all_of(record.begin() + long(ECCCipher_SIZE(1892)), record.end(),
                          [](uint8_t b) { return b == 0xAB; }));
  // One byte more of C2 is refused with SDR_SM2_CIPHER_LEN.
  EXPECT_EQ(cardapi::pci_to_sdf_cipher(string.data(), 1893 + 96, 1893, cipher), SDR_SM2_CIPHER_LEN);
  // A 100-byte string does not match a 5-byte C2 (96 + 5 = 101), and the call returns the same
  // code.
  EXPECT_EQ(cardapi::pci_to_sdf_cipher(string.data(), 100, 5, cipher), SDR_SM2_CIPHER_LEN);
}

}  // namespace
