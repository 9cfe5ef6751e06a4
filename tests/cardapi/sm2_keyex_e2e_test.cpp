// SM2 encryption, session keys, envelopes and key agreement end to end: cardapi, the real cardlink
// and the virtual device, with OpenSSL as the independent judge of every cipher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardapi/core/device.h"
#include "cardapi/core/session_keys.h"
#include "frame/protocol.h"
#include "sdf.h"
#include "sm2_openssl.h"
#include "tests/support/client.h"

namespace {

using sm2test::Bytes;

// Returns the right-aligned 32-byte value in bytes 32 to 63 of a 64-byte ECCref field.
Bytes tail32(const unsigned char* field) { return Bytes(field + 32, field + 64); }

// An ECCCipher with room for `l` bytes of C2.
struct CipherRecord {
  // ECCCipher_SIZE(l) covers the fixed header plus l bytes of C2. The default of 136 is the
  // longest plain the tests encrypt.
  explicit CipherRecord(uint32_t l = 136) : bytes(ECCCipher_SIZE(l), 0) {}
  // The byte vector is viewed in place as an ECCCipher, so the trailing C2 room lies inside bytes.
  ECCCipher* get() { return reinterpret_cast<ECCCipher*>(bytes.data()); }
  // C2 starts right after the fixed header, in the room the constructor reserved.
  const uint8_t* c() const { return bytes.data() + ECCCipher_HEADER_SIZE; }
  // C1 ‖ C3 ‖ C2, the order OpenSSL's encoding carries.
  Bytes c1c3c2() {
    // Builds x ‖ y (C1), then the 32-byte M (C3), then L bytes of C2; for L = 16 the result is 112
    // bytes.
    Bytes out = tail32(get()->x);
    const Bytes y = tail32(get()->y);
    out.insert(out.end(), y.begin(), y.end());
    out.insert(out.end(), get()->M, get()->M + 32);
    out.insert(out.end(), c(), c() + get()->L);
    return out;
  }
  // The input is 64 bytes of C1, 32 of C3 and then C2, so C2's length is size - 96; a 102-byte
  // cipher gives L = 6.
  static CipherRecord from_c1c3c2(const Bytes& cipher) {
    CipherRecord r(uint32_t(cipher.size() - 96));
    ECCCipher* e = r.get();
    std::memcpy(e->x + 32, cipher.data(), 32);
    std::memcpy(e->y + 32, cipher.data() + 32, 32);
    std::memcpy(e->M, cipher.data() + 64, 32);
    e->L = uint32_t(cipher.size() - 96);
    std::memcpy(r.bytes.data() + ECCCipher_HEADER_SIZE, cipher.data() + 96, e->L);
    return r;
  }
  Bytes bytes;
};

class Sm2KeyexE2E : public testsupport::SystemFixture {
 protected:
  void SetUp() override { start(); }
  void* open_session() { return client_->open_session(); }
  // Every index is logged in with the same fixed 8-byte password.
  static uint32_t login(void* s, uint32_t index) {
    return SDF_GetPrivateKeyAccessRight(s, index, (unsigned char*)"k7305219", 8);
  }
  // The bytes of a session key handle, as the library's own operations read them.
  static Bytes key_of(void* s, void* handle) {
    // Reads the library's device state for session s. It returns empty bytes if the session is
    // unknown or the handle does not resolve, so callers pair it with size checks.
    auto session = cardapi::lookup_session(*cardapi::current_device(), s);
    cardapi::ResolvedKey key;
    if (!session || cardapi::resolve_key_handle(*session, handle, &key) != 0) return {};
    return Bytes(key.key, key.key + key.key_length);
  }
  static ECCrefPublicKey record_of(const Bytes& x, const Bytes& y) {
    ECCrefPublicKey key = {};
    key.bits = 256;
    std::memcpy(key.x + 32, x.data(), 32);
    std::memcpy(key.y + 32, y.data(), 32);
    return key;
  }
};

TEST_F(Sm2KeyexE2E, ExternalCiphersInterchangeWithOpenSsl) {
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  ECCrefPublicKey pub = record_of(x, y);
  ECCrefPrivateKey priv = {};
  priv.bits = 256;
  std::memcpy(priv.K + 32, d.data(), 32);
  // Plain lengths run from one byte up to 136, and each record is sized to its length.
  for (size_t n : {size_t(1), size_t(32), size_t(136)}) {
    Bytes plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 13 + n);
    CipherRecord ours{uint32_t(n)};
    // The device encrypts under the OpenSSL key. L must equal the plain length, and OpenSSL must
    // open the reordered cipher.
    ASSERT_EQ(SDF_ExternalEncrypt_ECC(session_, SGD_SM2_3, &pub, plain.data(), uint32_t(n), ours.get()), SDR_OK);
    EXPECT_EQ(ours.get()->L, n);
    Bytes by_openssl;
    ASSERT_TRUE(sm2test::openssl_decrypt(x, y, d, ours.c1c3c2(), &by_openssl)) << n;
    EXPECT_EQ(by_openssl, plain);

    Bytes theirs;
    // The other direction: OpenSSL encrypts, the record is rebuilt from C1 ‖ C3 ‖ C2, and the
    // device decrypts with the carried private key.
    ASSERT_TRUE(sm2test::openssl_encrypt(x, y, plain, &theirs));
    CipherRecord record = CipherRecord::from_c1c3c2(theirs);
    Bytes back(n);
    unsigned int length = 0;
    ASSERT_EQ(SDF_ExternalDecrypt_ECC(session_, SGD_SM2_3, &priv, record.get(), back.data(), &length), SDR_OK);
    EXPECT_EQ(length, n);
    EXPECT_EQ(back, plain);
  }
}

TEST_F(Sm2KeyexE2E, InternalDecryptionUsesTheKeyPairOfItsKeyType) {
  ECCrefPublicKey sign_pub, enc_pub;
  // Index 1 holds both a signing and an encryption pair. Each gets its own cipher of the same
  // plain.
  ASSERT_EQ(SDF_ExportSignPublicKey_ECC(session_, 1, &sign_pub), SDR_OK);
  ASSERT_EQ(SDF_ExportEncPublicKey_ECC(session_, 1, &enc_pub), SDR_OK);
  const Bytes plain = {'s', 'e', 'c', 'r', 'e', 't'};
  Bytes under_sign, under_enc;
  ASSERT_TRUE(sm2test::openssl_encrypt(tail32(sign_pub.x), tail32(sign_pub.y), plain, &under_sign));
  ASSERT_TRUE(sm2test::openssl_encrypt(tail32(enc_pub.x), tail32(enc_pub.y), plain, &under_enc));
  CipherRecord sign_cipher = CipherRecord::from_c1c3c2(under_sign);
  CipherRecord enc_cipher = CipherRecord::from_c1c3c2(under_enc);
  Bytes out(6);
  unsigned int length = 0;
  // Without the access right of index 1, the library refuses internal decryption with either pair.
  EXPECT_EQ(SDF_InternalDecryptEx_ECC(session_, 1, SGD_SM2_1, sign_cipher.get(), out.data(), &length), SDR_NO_ACCESS_RIGHT);
  EXPECT_EQ(SDF_InternalDecryptEx_ECC(session_, 1, SGD_SM2_2, enc_cipher.get(), out.data(), &length), SDR_NO_ACCESS_RIGHT);
  ASSERT_EQ(login(session_, 1), SDR_OK);
  struct Case {
    uint32_t key_type;
    CipherRecord* cipher;
    uint32_t rc;
  } cases[] = {
      {SGD_SM2_1, &sign_cipher, SDR_OK},
      {SGD_SM2_2, &enc_cipher, SDR_OK},
      {SGD_SM2_2, &sign_cipher, frame::kStatusBadCipher},  // the other pair's cipher does not open
  };
  // out is cleared each pass, so a failing case cannot show the previous plain.
  for (const auto& c : cases) {
    out.assign(6, 0);
    EXPECT_EQ(SDF_InternalDecryptEx_ECC(session_, 1, c.key_type, c.cipher->get(), out.data(), &length), c.rc)
        << c.key_type;
    if (c.rc == SDR_OK) {
      EXPECT_EQ(out, plain);
    }
  }
  // The right granted covers index 1 only; index 2 stays refused on this session.
  EXPECT_EQ(SDF_InternalDecryptEx_ECC(session_, 2, SGD_SM2_2, enc_cipher.get(), out.data(), &length), SDR_NO_ACCESS_RIGHT);
}

TEST_F(Sm2KeyexE2E, SessionKeysRoundTripAndEnvelopesReseal) {
  CipherRecord sealed(16);
  void* made = nullptr;
  // 128 bits give a 16-byte session key sealed under index 1. The returned handle keeps the clear
  // key in the session, where key_of reads it.
  ASSERT_EQ(SDF_GenerateKeyWithIPK_ECC(session_, 1, 128, sealed.get(), &made), SDR_OK);
  const Bytes key = key_of(session_, made);
  ASSERT_EQ(key.size(), 16u);
  EXPECT_EQ(sealed.get()->L, 16u);

  // The envelope exchange asks for no access right; the device still wants index 1 logged in.
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  ECCrefPublicKey theirs = record_of(x, y);
  CipherRecord resealed(16);
  EXPECT_EQ(SDF_ExchangeDigitEnvelopeBaseOnECC(session_, 1, SGD_SM2_3, &theirs, sealed.get(), resealed.get()),
            frame::kStatusNotLoggedIn);
  void* imported = nullptr;
  // Unlike the exchange, the import is refused by the library itself before any login.
  EXPECT_EQ(SDF_ImportKeyWithISK_ECC(session_, 1, sealed.get(), &imported), SDR_NO_ACCESS_RIGHT);

  ASSERT_EQ(login(session_, 1), SDR_OK);
  // After login, the import opens the same 16 bytes the generator sealed.
  ASSERT_EQ(SDF_ImportKeyWithISK_ECC(session_, 1, sealed.get(), &imported), SDR_OK);
  EXPECT_EQ(key_of(session_, imported), key);
  // The exchange opens sealed with index 1 and reseals the key for theirs, which OpenSSL then
  // opens with d.
  ASSERT_EQ(SDF_ExchangeDigitEnvelopeBaseOnECC(session_, 1, SGD_SM2_3, &theirs, sealed.get(), resealed.get()), SDR_OK);
  Bytes opened;
  ASSERT_TRUE(sm2test::openssl_decrypt(x, y, d, resealed.c1c3c2(), &opened));
  EXPECT_EQ(opened, key);

  // A key sealed for an outside party opens with that party's key.
  ASSERT_EQ(SDF_GenerateKeyWithEPK_ECC(session_, 128, SGD_SM2_3, &theirs, sealed.get(), &made), SDR_OK);
  ASSERT_TRUE(sm2test::openssl_decrypt(x, y, d, sealed.c1c3c2(), &opened));
  EXPECT_EQ(opened, key_of(session_, made));

  // 24 bytes sealed for index 1 are no session key.
  ECCrefPublicKey enc_pub;
  ASSERT_EQ(SDF_ExportEncPublicKey_ECC(session_, 1, &enc_pub), SDR_OK);
  Bytes long_key(24, 0x24);
  CipherRecord wrong(24);
  // Sealing 24 bytes under index 1's encryption key gives a valid cipher whose plain length fits
  // no session key.
  ASSERT_EQ(SDF_ExternalEncrypt_ECC(session_, SGD_SM2_3, &enc_pub, long_key.data(), 24, wrong.get()), SDR_OK);
  void* none = nullptr;
  // The import fails with SDR_KEYLENERR and writes no handle.
  EXPECT_EQ(SDF_ImportKeyWithISK_ECC(session_, 1, wrong.get(), &none), SDR_KEYLENERR);
  EXPECT_EQ(none, nullptr);
}

// A sponsor session on key index 1 and a responder session on key index 2 agree the same key.
// (The keys are compared by their bytes; SDF_Encrypt of one block with each handle is the
// application's view of the same check.)
TEST_F(Sm2KeyexE2E, SponsorAndResponderAgreeTheSameKey) {
  // The fixture's session acts as sponsor, and a second session on the same device acts as
  // responder.
  void* sponsor = session_;
  void* responder = open_session();
  // responder_seen_by_sponsor is the responder ID the sponsor puts into its own derivation. same
  // says whether both keys must match, and bits is the key size, 128 or 64.
  struct Ids {
    std::string sponsor, responder, responder_seen_by_sponsor;
    uint32_t bits;
    bool same;
  } runs[] = {
      {"1234567812345678", "1234567812345678", "1234567812345678", 128, true},
      {"ALICE123", "BILL456", "BILL456", 64, true},
      {"ALICE123", "BILL456", "BILL457", 128, false},  // the IDs are part of the derivation
  };
  // Shared by the lambdas: the sponsor's start fills its static and temporary public keys and the
  // agreement handle, which the responder's answer and the sponsor's final step then read.
  ECCrefPublicKey sponsor_pub, sponsor_tmp, responder_pub, responder_tmp;
  void* agreement = nullptr;
  void* responder_key = nullptr;
  auto sponsor_start = [&](const Ids& r) {
    return SDF_GenerateAgreementDataWithECC(sponsor, 1, r.bits, (unsigned char*)r.sponsor.data(),
                                            uint32_t(r.sponsor.size()), &sponsor_pub, &sponsor_tmp, &agreement);
  };
  auto responder_answer = [&](const Ids& r) {
    return SDF_GenerateAgreementDataAndKeyWithECC(
        responder, 2, r.bits, (unsigned char*)r.responder.data(), uint32_t(r.responder.size()),
        (unsigned char*)r.sponsor.data(), uint32_t(r.sponsor.size()), &sponsor_pub, &sponsor_tmp,
        &responder_pub, &responder_tmp, &responder_key);
  };
  // The device wants the static keys' indexes logged in.
  ASSERT_EQ(sponsor_start(runs[0]), SDR_OK);
  // Starting as sponsor succeeded without any login; only the responder's answer is refused by the
  // device.
  EXPECT_EQ(responder_answer(runs[0]), frame::kStatusNotLoggedIn);
  ASSERT_EQ(login(sponsor, 1), SDR_OK);
  ASSERT_EQ(login(responder, 2), SDR_OK);

  for (const auto& r : runs) {
    // Each run starts a fresh agreement, because the previous run's handle has already served its
    // one derivation.
    ASSERT_EQ(sponsor_start(r), SDR_OK);
    ECCrefPublicKey exported;
    ASSERT_EQ(SDF_ExportEncPublicKey_ECC(sponsor, 1, &exported), SDR_OK);
    // The static public key the sponsor sends equals the encryption public key of index 1.
    EXPECT_EQ(std::memcmp(&exported, &sponsor_pub, sizeof exported), 0);
    ASSERT_EQ(responder_answer(r), SDR_OK);
    void* sponsor_key = nullptr;
    // The sponsor derives with the responder ID it believes. In the third run that ID differs by
    // one character, so the keys must differ.
    ASSERT_EQ(SDF_GenerateKeyWithECC(sponsor, (unsigned char*)r.responder_seen_by_sponsor.data(),
                                     uint32_t(r.responder_seen_by_sponsor.size()), &responder_pub,
                                     &responder_tmp, agreement, &sponsor_key), SDR_OK);
    const Bytes a = key_of(sponsor, sponsor_key), b = key_of(responder, responder_key);
    // bits / 8 gives 16 bytes for 128 bits and 8 for 64.
    EXPECT_EQ(a.size(), r.bits / 8);
    EXPECT_EQ(a == b, r.same) << r.sponsor << " " << r.responder;
    // Both handles encrypt one block to the same bytes exactly when the parties agreed.
    // (An 8-byte key serves single DES only.)
    const uint32_t alg = r.bits == 64 ? SGD_DES_ECB : SGD_SM4_ECB;
    Bytes block(16, 0x5C), by_sponsor(16), by_responder(16);
    unsigned int n = 16;
    ASSERT_EQ(SDF_Encrypt(sponsor, sponsor_key, alg, nullptr, block.data(), 16, by_sponsor.data(),
                          &n), SDR_OK);
    ASSERT_EQ(SDF_Encrypt(responder, responder_key, alg, nullptr, block.data(), 16,
                          by_responder.data(), &n), SDR_OK);
    EXPECT_EQ(by_sponsor == by_responder, r.same);
    // A second derivation with the same agreement handle returns SDR_KEYHANDLE, because the handle
    // serves one derivation only.
    EXPECT_EQ(SDF_GenerateKeyWithECC(sponsor, (unsigned char*)r.responder.data(), uint32_t(r.responder.size()),
                                     &responder_pub, &responder_tmp, agreement, &sponsor_key), SDR_KEYHANDLE);
  }
  SDF_CloseSession(responder);
}

}  // namespace
