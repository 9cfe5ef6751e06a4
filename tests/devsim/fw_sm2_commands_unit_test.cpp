// The device's login, SM2 and public key export commands, run through its command table on a
// small device state: stored keys need the login of their key index, failures answer the named
// status words, replies have the documented layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devsim/firmware/command.h"
#include "devsim/firmware/sm2_engine.h"
#include "frame/bytes.h"
#include "tests/cardapi/sm2_openssl.h"

namespace {

using namespace firmware;
using Bytes = std::vector<uint8_t>;

// Eight characters; SetUp stores them without the terminating NUL (sizeof - 1), the same 8 bytes
// the login test stores, so a login must send exactly these characters.
constexpr char kPassword[] = "k7305219";

// Every command in these tests goes through execute with a code and the payload's bytes; the whole
// reply, status and payload, comes back.
Reply run(DeviceState& state, uint32_t code, const Bytes& payload) {
  return execute(state, Command{code, payload.data(), payload.size()});
}

// Login request of exactly 20 bytes: the word big-endian in bytes 0 to 3, then the password in a
// 16-byte field from byte 4, zero-padded and cut at 16 characters; for "k7305219" bytes 12 to 19
// stay zero.
Bytes login_payload(uint32_t word, const std::string& password) {
  Bytes p(20, 0);
  frame::put_be32(p.data(), word);
  std::memcpy(p.data() + 4, password.data(), std::min<size_t>(password.size(), 16));
  return p;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Key index 1 holds an SM2 pair in its signing slot; its encryption slot and index 2 are empty.
class FwSm2Commands : public ::testing::Test {
 protected:
  // Each test gets a freshly generated pair; the private scalar goes into the slot through
  // secret_from, while x, y and d are kept as plain bytes so payloads can carry them and OpenSSL
  // can check results. A failed generation stops SetUp, and gtest then skips the test body.
  void SetUp() override {
    Sm2KeyPair pair;
    Sm2Scalar d;
    Sm2Point pub;
    ASSERT_TRUE(sm2_generate(&d, &pub));
    pair.d = secret_from(d.data(), d.size());
    pair.x = pub.x;
    pair.y = pub.y;
    state.slot(1)->sm2 = pair;
    x = Bytes(pub.x.begin(), pub.x.end());
    y = Bytes(pub.y.begin(), pub.y.end());
    // this-> is needed because the local d hides the member d.
    this->d = Bytes(d.begin(), d.end());
    for (uint32_t i = 1; i <= 2; ++i) *state.password(i) = secret_from(
        reinterpret_cast<const uint8_t*>(kPassword), sizeof kPassword - 1);
  }
  // Word 1 logs in key index 1, the only index holding an SM2 pair; the ASSERT inside this helper
  // returns only from the helper, not from the test.
  void login() { ASSERT_EQ(run(state, 0xC019, login_payload(1, kPassword)).status, frame::kStatusOk); }

  DeviceState state;
  Bytes x, y, d;
  // The commands take a ready 32-byte digest, not a message, so any fixed bytes serve.
  const Bytes digest = Bytes(32, 0x5A);
};

TEST_F(FwSm2Commands, LoginChecksThePasswordOfTheKeyIndex) {
  struct Case {
    uint32_t word;
    std::string password;
    size_t length;
    uint32_t status;
  } cases[] = {
      {0x00000001, "k7305219", 20, frame::kStatusOk},
      {0x00020003, "k7305219", 20, frame::kStatusOk},  // key index 2 with qualifier 2
      {0x00000001, "k7305218", 20, frame::kStatusWrongPassword},
      {0x00000001, "k7305219x", 20, frame::kStatusWrongPassword},
      {0x00000001, "k730521", 20, frame::kStatusWrongPassword},
      {0x00000081, "k7305219", 20, frame::kStatusNoSuchKey},  // key index 65
      {0x00000001, "k7305219", 19, frame::kStatusBadParameter},
  };
  for (const auto& c : cases) {
    // A new state per case keeps a successful login from an earlier case out of the is_logged_in
    // check of the next.
    DeviceState fresh;
    for (uint32_t i = 1; i <= 2; ++i)
      *fresh.password(i) = secret_from(reinterpret_cast<const uint8_t*>(kPassword), 8);
    Bytes payload = login_payload(c.word, c.password);
    // Cuts the payload to the case's length; 19 bytes drops only the last zero of the password
    // field and is still refused.
    payload.resize(c.length);
    EXPECT_EQ(run(fresh, 0xC019, payload).status, c.status) << std::hex << c.word << " " << c.password;
    // Key index from the low half of the word: ((w & 0xFFFF) + 1) / 2, so words 1 and 2 name index
    // 1, 0x00020003 gives 4 / 2 = 2, and 0x81 = 129 gives 130 / 2 = 65.
    const uint32_t index = ((c.word & 0xFFFF) + 1) / 2;
    // Only a successful login marks the index logged in; a wrong password, a missing key or a
    // short payload leaves it logged out.
    EXPECT_EQ(fresh.is_logged_in(0, index), c.status == frame::kStatusOk);
    if (c.status == frame::kStatusOk) {
      // The high half of the word is kept as the login's qualifier: 0 for word 1, 2 for
      // 0x00020003.
      EXPECT_EQ(fresh.login_of(0).qualifier, c.word >> 16);
    }
  }
}

TEST_F(FwSm2Commands, StoredKeySignsOnlyAfterLogin) {
  // Sign payload of 128 bytes: the digest, 64 bytes left zero here, and a 32-byte private key
  // field that stays zero when a key index is named.
  const Bytes sign_payload = concat({digest, Bytes(96, 0)});
  // The key index rides in the high 16 bits of the code (<< binds tighter than |, so this is
  // 0x12100); the stored key is refused before any login.
  EXPECT_EQ(run(state, 0x2100 | 1 << 16, sign_payload).status, frame::kStatusNotLoggedIn);
  // A refused password does not log in.
  EXPECT_EQ(run(state, 0xC019, login_payload(1, "wrongpass")).status, frame::kStatusWrongPassword);
  EXPECT_EQ(run(state, 0x2100 | 1 << 16, sign_payload).status, frame::kStatusNotLoggedIn);
  login();
  // Indices without an SM2 pair answer NoSuchKey, not NotLoggedIn, although only index 1 is logged
  // in.
  EXPECT_EQ(run(state, 0x2100 | 3 << 16, sign_payload).status, frame::kStatusNoSuchKey);  // empty slot
  EXPECT_EQ(run(state, 0x2100 | 0xFFFF << 16, sign_payload).status, frame::kStatusNoSuchKey);

  const Reply signed_ = run(state, 0x2100 | 1 << 16, sign_payload);
  ASSERT_EQ(signed_.status, frame::kStatusOk);
  ASSERT_EQ(signed_.payload.size(), 96u);
  // Reply layout: 32 zero bytes, then r at 32..63 and s at 64..95.
  EXPECT_EQ(Bytes(signed_.payload.begin(), signed_.payload.begin() + 32), Bytes(32, 0));
  const Bytes rs(signed_.payload.begin() + 32, signed_.payload.end());

  // Verified with the stored public key and with the key carried in the payload.
  EXPECT_EQ(run(state, 0x2110 | 1 << 16, concat({digest, rs, Bytes(64, 0)})).status, frame::kStatusOk);
  // With no index in the code, the x‖y carried in the payload are the key.
  EXPECT_EQ(run(state, 0x2110, concat({digest, rs, x, y})).status, frame::kStatusOk);
  Bytes bad = rs;
  // rs[63] is the last byte of s.
  bad[63] ^= 1;
  EXPECT_EQ(run(state, 0x2110, concat({digest, bad, x, y})).status, frame::kStatusBadSignature);
  // Index 2 holds no SM2 pair and answers NoSuchKey rather than a signature result.
  EXPECT_EQ(run(state, 0x2110 | 2 << 16, concat({digest, rs, Bytes(64, 0)})).status, frame::kStatusNoSuchKey);
}

TEST_F(FwSm2Commands, CarriedKeySignsWithoutLoginAndGenerateGivesAPair) {
  // Generate takes an empty payload and answers x, y and d, 32 bytes each, in that order.
  const Reply gen = run(state, 0x2000, {});
  ASSERT_EQ(gen.status, frame::kStatusOk);
  ASSERT_EQ(gen.payload.size(), 96u);
  const Bytes gx(gen.payload.begin(), gen.payload.begin() + 32);
  const Bytes gy(gen.payload.begin() + 32, gen.payload.begin() + 64);
  const Bytes gd(gen.payload.begin() + 64, gen.payload.end());

  // No login was made in this test; with no index in the code, the d in the payload's last 32
  // bytes signs.
  const Reply signed_ = run(state, 0x2100, concat({digest, Bytes(64, 0), gd}));
  ASSERT_EQ(signed_.status, frame::kStatusOk);
  const Bytes rs(signed_.payload.begin() + 32, signed_.payload.end());
  EXPECT_EQ(run(state, 0x2110, concat({digest, rs, gx, gy})).status, frame::kStatusOk);
  // 127 bytes is one short of the 128-byte sign payload.
  EXPECT_EQ(run(state, 0x2100, Bytes(127, 0)).status, frame::kStatusBadParameter);
  EXPECT_EQ(run(state, 0x2100, Bytes(128, 0)).status, frame::kStatusBadParameter);  // d = 0
}

TEST_F(FwSm2Commands, EncryptAnswersC1C3C2AndDecryptNeedsLogin) {
  const Bytes plain = {'s', 'e', 'c', 'r', 'e', 't'};
  Bytes len(4);
  frame::put_be32(len.data(), uint32_t(plain.size()));
  // Encrypt payload: a 64-byte public key field (zero, so the stored x‖y of index 1 is used), the
  // plaintext length big-endian, then the plaintext; this runs before any login.
  const Reply enc = run(state, 0x2200 | 1 << 16, concat({Bytes(64, 0), len, plain}));
  ASSERT_EQ(enc.status, frame::kStatusOk);
  // C1 of 64 bytes, C3 of 32 and C2 as long as the plaintext: 6 + 96 = 102 bytes here.
  ASSERT_EQ(enc.payload.size(), plain.size() + 96);

  // OpenSSL reads the reply as C1 ‖ C3 ‖ C2.
  Bytes by_openssl;
  ASSERT_TRUE(sm2test::openssl_decrypt(x, y, d, enc.payload, &by_openssl));
  EXPECT_EQ(by_openssl, plain);

  const Bytes c1(enc.payload.begin(), enc.payload.begin() + 64);
  const Bytes c3(enc.payload.begin() + 64, enc.payload.begin() + 96);
  const Bytes c2(enc.payload.begin() + 96, enc.payload.end());
  // Decrypt payload: a 32-byte private key field (zero to use index 1), the C2 length, then C1, C3
  // and C2 as the encrypt reply gave them.
  const Bytes dec_slot = concat({Bytes(32, 0), len, c1, c3, c2});
  EXPECT_EQ(run(state, 0x2210 | 1 << 16, dec_slot).status, frame::kStatusNotLoggedIn);
  login();
  const Reply dec = run(state, 0x2210 | 1 << 16, dec_slot);
  ASSERT_EQ(dec.status, frame::kStatusOk);
  EXPECT_EQ(dec.payload, plain);
  // A carried d with no index gives the same plaintext.
  EXPECT_EQ(run(state, 0x2210, concat({d, len, c1, c3, c2})).payload, plain);

  Bytes tampered = dec_slot;
  // Changes the last byte of C2, so the C3 check value no longer matches.
  tampered.back() ^= 1;
  EXPECT_EQ(run(state, 0x2210 | 1 << 16, tampered).status, frame::kStatusBadCipher);
  Bytes wrong_len = len;
  // One more than the 6 C2 bytes present: the length disagreement answers BadParameter rather than
  // BadCipher.
  wrong_len[3] += 1;
  EXPECT_EQ(run(state, 0x2210 | 1 << 16, concat({Bytes(32, 0), wrong_len, c1, c3, c2})).status,
            frame::kStatusBadParameter);
  // Without an index, the all-zero public key field is refused as a parameter.
  EXPECT_EQ(run(state, 0x2200, concat({Bytes(64, 0), len, plain})).status, frame::kStatusBadParameter);
}

TEST_F(FwSm2Commands, PublicKeyExportLayouts) {
  RsaKeyPair rsa;
  rsa.bits = 1024;
  rsa.n.assign(128, 0xC3);
  rsa.e = {0x01, 0x00, 0x01};
  // Index 2 gets a 1024-bit RSA pair with a modulus of 128 bytes of 0xC3 and e = 65537 given as
  // three bytes; its SM2 field stays empty.
  state.slot(2)->rsa = rsa;
  // Export request: key index then selector, both big-endian; selector 2 asks for the SM2 key, 1
  // for the RSA key.
  auto request = [](uint32_t slot, uint32_t selector) {
    Bytes p(8);
    frame::put_be32(p.data(), slot);
    frame::put_be32(p.data() + 4, selector);
    return p;
  };

  const Reply sm2 = run(state, 0xC013, request(1, 2));
  ASSERT_EQ(sm2.status, frame::kStatusOk);
  EXPECT_EQ(sm2.payload, concat({x, y}));

  const Reply r = run(state, 0xC013, request(2, 1));
  ASSERT_EQ(r.status, frame::kStatusOk);
  // RSA export: bits and e as big-endian words (4 + 4), then the modulus right-aligned in a
  // 256-byte field: 8 + 256 = 264, with 128 zero bytes before the 128-byte n.
  ASSERT_EQ(r.payload.size(), 264u);
  EXPECT_EQ(frame::get_be32(r.payload.data()), 1024u);
  EXPECT_EQ(frame::get_be32(r.payload.data() + 4), 65537u);
  EXPECT_EQ(Bytes(r.payload.begin() + 8, r.payload.begin() + 136), Bytes(128, 0));
  EXPECT_EQ(Bytes(r.payload.begin() + 136, r.payload.end()), rsa.n);

  // Each key type is looked up in its own field: index 1 has no RSA pair and index 2 no SM2 pair;
  // indices 0 and 0xFFFFFFFF hold nothing, and selector 3 is no key type.
  struct Case {
    uint32_t slot, selector, status;
  } failures[] = {{1, 1, frame::kStatusNoSuchKey}, {2, 2, frame::kStatusNoSuchKey}, {0xFFFFFFFF, 1, frame::kStatusNoSuchKey},
                  {0, 2, frame::kStatusNoSuchKey}, {1, 3, frame::kStatusBadParameter}};
  for (const auto& c : failures)
    EXPECT_EQ(run(state, 0xC013, request(c.slot, c.selector)).status, c.status) << c.slot;
}

}  // namespace
