// Private-key access rights, public key export, SM2 command words and hash limits against a
// scripted bridge: exact bytes on the wire, what is never sent, and replies a real device would not
// give (a 96-byte SM2 key, an oversized RSA bit count, a short digest).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/bytes.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using testsupport::FakeReply;
using testsupport::reply_frame;
using Bytes = std::vector<uint8_t>;

// The scripted device compares 8 bytes of the login payload with this string.
constexpr char kGoodPassword[] = "goodpass";
// The device answers a wrong password with this status, and the login call returns it unchanged.
constexpr uint32_t kWrongPassword = 0xFB000004;
// Index 3 signs with slot 2 × 3 − 1 = 5, the slot on which the device answers a 4096-bit RSA key.
constexpr uint32_t kOversizedRsaSlot = 5;
// Index 4 signs with slot 7, the slot on which the device answers a 96-byte SM2 key.
constexpr uint32_t kLongSm2Slot = 7;

Bytes head(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + long(n)); }

Bytes be32(uint32_t v) {
  Bytes b(4);
  frame::put_be32(b.data(), v);
  return b;
}

// A device that knows one password and answers every other command with well-formed records,
// except on the slots named above.
FakeReply scripted_device(uint32_t code, const Bytes& payload) {
  // Only the low 16 bits pick the reply, so codes that carry a slot in the upper half (such as
  // 0x00012100) are answered like 0x2100.
  switch (code & 0xFFFF) {
    case 0xC019:
      // The password starts at payload offset 4, after the slot word.
      return {reply_frame(std::memcmp(payload.data() + 4, kGoodPassword, 8) == 0 ? 0 : kWrongPassword, {})};
    case 0xC013: {
      const uint32_t slot = frame::get_be32(payload.data());
      // Kind word 2 asks for an SM2 key, which is 64 bytes, or 96 on kLongSm2Slot.
      if (frame::get_be32(payload.data() + 4) == 2) return {reply_frame(0, Bytes(slot == kLongSm2Slot ? 96 : 64, 0x42))};
      Bytes rsa = be32(slot == kOversizedRsaSlot ? 4096 : 1024);
      const Bytes e = be32(65537);
      rsa.insert(rsa.end(), e.begin(), e.end());
      // Zeros up to byte 136 and then 0xAB up to byte 264 place a 128-byte modulus at the end of a
      // 256-byte field, after the bits and e words.
      rsa.resize(8 + 128, 0);
      rsa.resize(8 + 256, 0xAB);
      return {reply_frame(0, rsa)};
    }
    case 0x2100: return {reply_frame(0, Bytes(96, 0x11))};
    case 0x8100:
    case 0x8200: return {reply_frame(0, Bytes(112, 0x22))};
    // Byte 115 is the last byte of the word at 112. When it is 2 the reply is 19 bytes, one short
    // of a 20-byte SHA-1 digest.
    case 0x8300: return {reply_frame(0, Bytes(payload[115] == 2 ? 19 : 32, 0x33))};  // SHA-1 short
    default: return {reply_frame(0, {})};
  }
}

class KeysWire : public testsupport::WireFixture {
 protected:
  void SetUp() override { start(scripted_device); }
  // Counts requests whose full code equals code, including any slot in the upper half.
  size_t sent(uint32_t code) const {
    size_t n = 0;
    for (uint32_t c : bridge_->requests()) n += c == code;
    return n;
  }
  Bytes last_payload() const { return bridge_->payloads().back(); }
  uint32_t login(uint32_t index, const std::string& password) {
    return SDF_GetPrivateKeyAccessRight(session_, index, (unsigned char*)password.data(), uint32_t(password.size()));
  }
  // The 64-byte digest buffer lets lengths above 32 be passed without reading past it.
  uint32_t sign(uint32_t index, uint32_t length = 32) {
    Bytes digest(64, 0x5A);
    ECCSignature sig;
    return SDF_InternalSign_ECC(session_, index, digest.data(), length, &sig);
  }
};

// Passwords of 8 to 16 bytes are sent, and 7 or 17 are refused locally. The payload is the slot
// word followed by the password zero-padded to 16 bytes, 20 bytes in all.
TEST_F(KeysWire, PasswordLengthsAndTheLoginFrame) {
  struct Case {
    std::string password;
    uint32_t rc;
    bool sent;
  } cases[] = {
      {"goodpas", SDR_INARGERR, false},
      {"goodpass", SDR_OK, true},
      {"goodpass" + std::string(8, 'x'), SDR_OK, true},
      {"goodpass" + std::string(9, 'x'), SDR_INARGERR, false},
  };
  for (const auto& c : cases) {
    const size_t before = sent(0xC019);
    EXPECT_EQ(login(1, c.password), c.rc) << c.password.size();
    EXPECT_EQ(sent(0xC019) - before, c.sent ? 1u : 0u);
    if (!c.sent) continue;
    Bytes expected = be32(1);
    expected.insert(expected.end(), c.password.begin(), c.password.end());
    expected.resize(20, 0);
    EXPECT_EQ(last_payload(), expected);
  }
  // A null password is refused even with a valid length.
  EXPECT_EQ(SDF_GetPrivateKeyAccessRight(session_, 1, nullptr, 8), SDR_INARGERR);
}

TEST_F(KeysWire, LoginWordsOnTheWire) {
  ASSERT_EQ(login(1, kGoodPassword), SDR_OK);
  EXPECT_EQ(head(last_payload(), 4), be32(0x00000001));
  ASSERT_EQ(SDF_GetPrivateKeyAccessRight_Ex(session_, 3, 2, (unsigned char*)kGoodPassword, 8), SDR_OK);
  // Index 3 with 2 gives 2 in the upper 16 bits and slot 5 in the lower.
  EXPECT_EQ(head(last_payload(), 4), be32(0x00020005));
}

TEST_F(KeysWire, AccessRightIsReplacedKeptOnFailureAndReleased) {
  // Digest length is checked before the right; no right means nothing is sent.
  EXPECT_EQ(sign(1, 31), SDR_INARGERR);
  EXPECT_EQ(sign(1, 33), SDR_INARGERR);
  EXPECT_EQ(sign(1), SDR_NO_ACCESS_RIGHT);
  // Without the right, the signing code 0x00012100 is never sent.
  EXPECT_EQ(sent(0x2100 | 1 << 16), 0u);

  ASSERT_EQ(login(1, kGoodPassword), SDR_OK);
  EXPECT_EQ(sign(1), SDR_OK);
  EXPECT_EQ(bridge_->requests().back(), 0x00012100u);  // signing slot 1 in the upper half
  // The 32-byte digest fills the start of a 128-byte payload, and the rest is zero for an internal
  // key.
  EXPECT_EQ(last_payload(), [] { Bytes p(128, 0); std::fill(p.begin(), p.begin() + 32, 0x5A); return p; }());
  // The right covers only the index that was logged in.
  EXPECT_EQ(sign(2), SDR_NO_ACCESS_RIGHT);

  // An external signature carries its d and no slot.
  ECCrefPrivateKey priv = {};
  std::memset(priv.K, 0xEE, 32);  // leading bytes are not part of d
  std::memset(priv.K + 32, 0x6B, 32);
  Bytes digest(32, 0x5A);
  ECCSignature sig;
  // An external sign goes out as plain 0x2100. Its payload is the digest, zeros up to byte 96, and
  // the last 32 bytes of K.
  ASSERT_EQ(SDF_ExternalSign_ECC(session_, SGD_SM2_1, &priv, digest.data(), 32, &sig), SDR_OK);
  EXPECT_EQ(bridge_->requests().back(), 0x2100u);
  digest.resize(96, 0);
  digest.resize(128, 0x6B);
  EXPECT_EQ(last_payload(), digest);

  // A new login replaces the right: after logging in index 2, index 1 is refused.
  ASSERT_EQ(login(2, kGoodPassword), SDR_OK);
  EXPECT_EQ(sign(1), SDR_NO_ACCESS_RIGHT);
  EXPECT_EQ(sign(2), SDR_OK);

  // A failed login returns the device status and keeps the right already held.
  EXPECT_EQ(login(1, "wrongpass"), kWrongPassword);
  EXPECT_EQ(sign(2), SDR_OK);
  EXPECT_EQ(sign(1), SDR_NO_ACCESS_RIGHT);

  // A release with an index that was never logged in still clears the right held for index 2.
  EXPECT_EQ(SDF_ReleasePrivateKeyAccessRight(session_, 77), SDR_OK);
  EXPECT_EQ(sign(2), SDR_NO_ACCESS_RIGHT);
}

// The log may state the password length and the device status, but no part of the password.
TEST_F(KeysWire, LoginFailureLogsThePasswordLengthNotThePassword) {
  EXPECT_EQ(login(1, "Sesame-42"), kWrongPassword);
  const std::string text = log();
  EXPECT_NE(text.find("pci_pri_login [DEV_client_priLogin_process] Private Key Login ERROR, pwd length is[9], rv is [fb000004]"), std::string::npos) << text;
  EXPECT_NE(text.find("PCI_GetPrivateKeyAccessRight crypto_pri_login, Private login ret = 0xfb000004."), std::string::npos);
  EXPECT_EQ(text.find("Sesame"), std::string::npos);
}

// Public key export writes the slot word and then the kind (1 for RSA, 2 for SM2). It fills the
// records right-aligned from the scripted replies.
TEST_F(KeysWire, PublicKeyRecordsAndSlots) {
  RSArefPublicKey rsa;
  std::memset(&rsa, 0xCD, sizeof rsa);
  ASSERT_EQ(SDF_ExportSignPublicKey_RSA(session_, 1, &rsa), SDR_OK);
  EXPECT_EQ(last_payload(), Bytes({0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(rsa.bits, 1024u);
  EXPECT_EQ(Bytes(rsa.m, rsa.m + 128), Bytes(128, 0));
  EXPECT_EQ(Bytes(rsa.m + 128, rsa.m + 256), Bytes(128, 0xAB));
  Bytes e(256, 0);
  e[253] = 0x01;
  e[255] = 0x01;
  EXPECT_EQ(Bytes(rsa.e, rsa.e + 256), e);

  ASSERT_EQ(SDF_ExportEncPublicKey_RSA(session_, 1, &rsa), SDR_OK);
  EXPECT_EQ(last_payload(), Bytes({0, 0, 0, 2, 0, 0, 0, 1}));
  // Index 0 signs with slot 0 − 1 = 0xFFFFFFFF, which is accepted and sent.
  ASSERT_EQ(SDF_ExportSignPublicKey_RSA(session_, 0, &rsa), SDR_OK);
  EXPECT_EQ(last_payload(), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}));

  ECCrefPublicKey ecc;
  ASSERT_EQ(SDF_ExportSignPublicKey_ECC(session_, 1, &ecc), SDR_OK);
  EXPECT_EQ(last_payload(), Bytes({0, 0, 0, 1, 0, 0, 0, 2}));
  ASSERT_EQ(SDF_ExportEncPublicKey_ECC(session_, 1, &ecc), SDR_OK);
  EXPECT_EQ(last_payload(), Bytes({0, 0, 0, 2, 0, 0, 0, 2}));
  EXPECT_EQ(ecc.bits, 256u);
  EXPECT_EQ(Bytes(ecc.x, ecc.x + 32), Bytes(32, 0));
  // The SM2 reply's second 32 bytes, 0x42, land in the last 32 bytes of y.
  EXPECT_EQ(Bytes(ecc.y + 32, ecc.y + 64), Bytes(32, 0x42));

  // Refused replies and arguments leave the record as it was.
  const size_t exports_before = sent(0xC013);
  std::memset(&ecc, 0xCD, sizeof ecc);
  const ECCrefPublicKey untouched = ecc;
  // Encryption index 0 gives slot 0, which is refused for both kinds before any export is sent.
  EXPECT_EQ(SDF_ExportEncPublicKey_ECC(session_, 0, &ecc), SDR_BUILDER_ARG);
  EXPECT_EQ(SDF_ExportEncPublicKey_RSA(session_, 0, &rsa), SDR_BUILDER_ARG);
  EXPECT_EQ(sent(0xC013), exports_before);
  // (7 + 1) / 2 = 4 reaches the 96-byte SM2 reply, which is refused, and the record stays byte for
  // byte as it was.
  EXPECT_EQ(SDF_ExportSignPublicKey_ECC(session_, (kLongSm2Slot + 1) / 2, &ecc), SDR_SM2_PUBKEY_LEN);
  EXPECT_EQ(std::memcmp(&ecc, &untouched, sizeof ecc), 0);
  std::memset(&rsa, 0xCD, sizeof rsa);
  const RSArefPublicKey rsa_untouched = rsa;
  // (5 + 1) / 2 = 3 reaches the 4096-bit reply, which is 512 bytes and larger than the 256-byte
  // modulus field. The reply is refused and the record is left untouched.
  EXPECT_EQ(SDF_ExportSignPublicKey_RSA(session_, (kOversizedRsaSlot + 1) / 2, &rsa), SDR_LENGTH_MISMATCH);
  EXPECT_EQ(std::memcmp(&rsa, &rsa_untouched, sizeof rsa), 0);
}

TEST_F(KeysWire, HashUpdateLimitAndShortDigest) {
  Bytes data(1881, 0x61);
  ASSERT_EQ(SDF_HashInit(session_, SGD_SM3, nullptr, nullptr, 0), SDR_OK);
  ASSERT_EQ(SDF_HashInit(session_, SGD_SM3, nullptr, nullptr, 0), SDR_OK);  // replaces the first
  ASSERT_EQ(SDF_HashUpdate(session_, data.data(), 1880), SDR_OK);
  const Bytes update = last_payload();
  // The update payload is 112 bytes, then 8 bytes of words, then the data.
  EXPECT_EQ(update.size(), 112u + 8 + 1880);
  // The words are 1 and the length 0x758 = 1880.
  EXPECT_EQ(Bytes(update.begin() + 112, update.begin() + 120), Bytes({0, 0, 0, 1, 0, 0, 0x07, 0x58}));
  const size_t updates = sent(0x8200);
  // 1881 bytes is over the limit, so the update is refused and not sent.
  EXPECT_EQ(SDF_HashUpdate(session_, data.data(), 1881), SDR_INARGERR);
  EXPECT_EQ(sent(0x8200), updates);
  unsigned char digest[32];
  unsigned int length = 0;
  // After the refused update, HashFinal answers SDR_INVALID_SESSION.
  EXPECT_EQ(SDF_HashFinal(session_, digest, &length), SDR_INVALID_SESSION);

  EXPECT_EQ(SDF_HashInit(session_, 3, nullptr, nullptr, 0), SDR_NOT_SUPPORTED);
  // A digest reply shorter than the algorithm's digest is refused, not padded with stale bytes.
  ASSERT_EQ(SDF_HashInit(session_, SGD_SHA1, nullptr, nullptr, 0), SDR_OK);
  EXPECT_EQ(SDF_HashFinal(session_, digest, &length), SDR_LENGTH_MISMATCH);
}

// A key index whose slot does not fit the field it travels in is refused before anything is sent,
// instead of wrapping onto the slot of another key (0x80000001 would name slot 1).
TEST_F(KeysWire, SlotsThatDoNotFitTheirFieldAreRefused) {
  // Index 0x8000 gives 2 × 0x8000 − 1 = 0xFFFF, which still fits.
  ASSERT_EQ(login(0x8000, kGoodPassword), SDR_OK);  // signing slot 0xFFFF: the widest 16-bit slot
  EXPECT_EQ(head(last_payload(), 4), be32(0x0000FFFF));
  const size_t requests = bridge_->requests().size();
  ECCrefPublicKey ecc;
  RSArefPublicKey rsa;
  Bytes digest(32, 1);
  ECCSignature sig{};
  struct Case {
    const char* name;
    uint32_t rc;
  };
  // Computed in 32 bits, 2 × 0x80000001 − 1 wraps to 1 and 2 × 0x80000000 wraps to 0. Index 0x8001
  // gives 0x10001, which exceeds the 16 bits of a login word or a command code. Each case must
  // return SDR_BUILDER_ARG.
  const Case cases[] = {
      {"export SM2 signing key 0x80000001", SDF_ExportSignPublicKey_ECC(session_, 0x80000001, &ecc)},
      {"export RSA encryption key 0x80000000", SDF_ExportEncPublicKey_RSA(session_, 0x80000000, &rsa)},
      {"login 0x8001 (slot 0x10001)", login(0x8001, kGoodPassword)},
      {"login 0x80000001", login(0x80000001, kGoodPassword)},
      {"verify with key 0x8001 (slot in 16 bits of the code)",
       SDF_InternalVerify_ECC(session_, 0x8001, digest.data(), 32, &sig)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, SDR_BUILDER_ARG) << c.name;
  EXPECT_EQ(bridge_->requests().size(), requests);
}

// Argument errors of the four SM2 signature exports: a missing pointer or a digest that is not 32
// bytes is refused before anything is sent.
TEST_F(KeysWire, SignatureArgumentsAreCheckedBeforeSending) {
  // With a right held on index 1, the internal calls below can fail only on their arguments.
  ASSERT_EQ(login(1, kGoodPassword), SDR_OK);
  const size_t requests = bridge_->requests().size();
  // A 33-byte buffer allows a length of 33 without reading past it.
  Bytes e(33, 0x5A);
  ECCSignature sig{};
  ECCrefPublicKey pub{};
  ECCrefPrivateKey priv{};
  struct Case {
    const char* name;
    uint32_t rc;
  };
  const Case cases[] = {
      {"internal sign, no data", SDF_InternalSign_ECC(session_, 1, nullptr, 32, &sig)},
      {"internal sign, no signature", SDF_InternalSign_ECC(session_, 1, e.data(), 32, nullptr)},
      {"internal sign, 33 bytes", SDF_InternalSign_ECC(session_, 1, e.data(), 33, &sig)},
      {"external sign, no key", SDF_ExternalSign_ECC(session_, SGD_SM2_1, nullptr, e.data(), 32, &sig)},
      {"external sign, no data", SDF_ExternalSign_ECC(session_, SGD_SM2_1, &priv, nullptr, 32, &sig)},
      {"external sign, no signature", SDF_ExternalSign_ECC(session_, SGD_SM2_1, &priv, e.data(), 32, nullptr)},
      {"external sign, 31 bytes", SDF_ExternalSign_ECC(session_, SGD_SM2_1, &priv, e.data(), 31, &sig)},
      {"internal verify, no data", SDF_InternalVerify_ECC(session_, 1, nullptr, 32, &sig)},
      {"internal verify, no signature", SDF_InternalVerify_ECC(session_, 1, e.data(), 32, nullptr)},
      {"internal verify, 33 bytes", SDF_InternalVerify_ECC(session_, 1, e.data(), 33, &sig)},
      {"external verify, no key", SDF_ExternalVerify_ECC(session_, SGD_SM2_1, nullptr, e.data(), 32, &sig)},
      {"external verify, no data", SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, nullptr, 32, &sig)},
      {"external verify, no signature", SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, e.data(), 32, nullptr)},
      {"external verify, 0 bytes", SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, e.data(), 0, &sig)},
  };
  // Every case is an argument error, and the request count must not move.
  for (const Case& c : cases) EXPECT_EQ(c.rc, SDR_INARGERR) << c.name;
  EXPECT_EQ(bridge_->requests().size(), requests);
}

}  // namespace
