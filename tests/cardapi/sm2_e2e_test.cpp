// Hash, SM2 and access rights end to end: cardapi, the real cardlink and the virtual device, with
// OpenSSL as the independent judge of digests and signatures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cardapi/core/transport.h"
#include "cardapi/keys/keys.h"
#include "cardapi/sm2/sm2.h"
#include "devsim/firmware/provision.h"
#include "frame/protocol.h"
#include "sdf.h"
#include "sm2_openssl.h"
#include "tests/support/client.h"

namespace {

using sm2test::Bytes;

// Logins without an explicit password use the virtual device's factory password, and the raw
// device logins below pass 8 as its length.
const std::string kPassword = firmware::kFactoryPassword;

// ECCref fields are 64 bytes with a 256-bit value right-aligned, so the value is bytes 32 to 63.
// The leading 32 bytes are zero padding, which the checks below expect.
Bytes tail32(const unsigned char* field) { return Bytes(field + 32, field + 64); }

class Sm2E2E : public testsupport::SystemFixture {
 protected:
  // Each test starts with the fixture's start(), and the session_, client_ and system_ members
  // used below come from that fixture.
  void SetUp() override { start(); }
  void* open_session() { return client_->open_session(); }
  // Returns the SDF status of requesting the private-key access right of index on session s. The
  // password length sent is the string's size.
  uint32_t login(void* s, uint32_t index, const std::string& pw = kPassword) {
    return SDF_GetPrivateKeyAccessRight(s, index, (unsigned char*)pw.data(), uint32_t(pw.size()));
  }
  // Digest of a message through the device's hash, in updates of at most `piece` bytes.
  uint32_t hash(void* s, uint32_t alg, ECCrefPublicKey* key, const Bytes& msg, Bytes* out,
                size_t piece = 1880) {
    // A non-null key makes the digest cover Z before the message, as the signing test checks. Any
    // failing step returns its status at once and leaves out untouched.
    if (uint32_t rc = SDF_HashInit(s, alg, key, nullptr, 0); rc != 0) return rc;
    // A 5000-byte message goes in pieces of 1880 as 1880, 1880 and 1240, and in pieces of 777 as
    // six of 777 and one of 338. An empty message sends no update at all, only init and final.
    for (size_t at = 0; at < msg.size(); at += piece) {
      const uint32_t n = uint32_t(std::min(piece, msg.size() - at));
      if (uint32_t rc = SDF_HashUpdate(s, (unsigned char*)msg.data() + at, n); rc != 0) return rc;
    }
    // 32 bytes hold the longest digest used here, SHA-256 or SM3. The resize to the reported
    // length trims the buffer to 20 bytes for SHA-1.
    out->assign(32, 0);
    unsigned int length = 0;
    const uint32_t rc = SDF_HashFinal(s, out->data(), &length);
    out->resize(length);
    return rc;
  }
  // Builds a 256-bit public key record with x and y right-aligned behind zero padding, the layout
  // tail32 reads back.
  static ECCrefPublicKey record_of(const Bytes& x, const Bytes& y) {
    ECCrefPublicKey key = {};
    key.bits = 256;
    std::memcpy(key.x + 32, x.data(), 32);
    std::memcpy(key.y + 32, y.data(), 32);
    return key;
  }
};

TEST_F(Sm2E2E, DigestsMatchPublishedVectorsAndOpenSsl) {
  Bytes digest;
  // The three-byte message is checked against the published SM3 test vector. The empty message is
  // checked against OpenSSL's SM3 of nothing.
  ASSERT_EQ(hash(session_, SGD_SM3, nullptr, {'a', 'b', 'c'}, &digest), SDR_OK);
  EXPECT_EQ(digest, sm2test::from_hex("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"));
  ASSERT_EQ(hash(session_, SGD_SM3, nullptr, {}, &digest), SDR_OK);
  EXPECT_EQ(digest, sm2test::sm3({}));

  Bytes msg(5000);
  // Bytes follow i*29+3 modulo 256, so the message is not uniform and misplaced piece boundaries
  // would show.
  for (size_t i = 0; i < msg.size(); ++i) msg[i] = uint8_t(i * 29 + 3);
  struct Case {
    uint32_t alg;
    const EVP_MD* md;
  } cases[] = {{SGD_SHA1, EVP_sha1()}, {SGD_SHA256, EVP_sha256()}, {SGD_SM3, EVP_sm3()}};
  for (const auto& c : cases) {
    Bytes expected(EVP_MAX_MD_SIZE);
    unsigned n = 0;
    // OpenSSL digests the whole message in one call, giving an independent reference for each
    // algorithm.
    EVP_Digest(msg.data(), msg.size(), expected.data(), &n, c.md, nullptr);
    expected.resize(n);
    // Neither piece size divides 5000, so the device must carry state across updates of uneven
    // length.
    for (size_t piece : {size_t(1880), size_t(777)}) {
      ASSERT_EQ(hash(session_, c.alg, nullptr, msg, &digest, piece), SDR_OK);
      EXPECT_EQ(digest, expected) << c.alg << " in pieces of " << piece;
    }
  }
}

TEST_F(Sm2E2E, StackSignatureVerifiesWithOpenSslAndBack) {
  ECCrefPublicKey pub;
  // Index 1 holds a signing pair. Its exported public key feeds both the device hash and OpenSSL.
  ASSERT_EQ(SDF_ExportSignPublicKey_ECC(session_, 1, &pub), SDR_OK);
  const Bytes x = tail32(pub.x), y = tail32(pub.y);
  Bytes msg(3000, 'm');
  msg[0] = 'M';

  Bytes e;
  ASSERT_EQ(hash(session_, SGD_SM3, &pub, msg, &e), SDR_OK);
  EXPECT_EQ(e, sm2test::message_digest(x, y, msg));  // SM3(Z ‖ M) with the default ID
  // Signing with the stored key needs the access right of index 1; the hash above needed none.
  ASSERT_EQ(login(session_, 1), SDR_OK);
  ECCSignature sig;
  ASSERT_EQ(SDF_InternalSign_ECC(session_, 1, e.data(), 32, &sig), SDR_OK);
  // r is right-aligned like the key fields, so its leading 32 bytes must be zero.
  EXPECT_EQ(Bytes(sig.r, sig.r + 32), Bytes(32, 0));
  // OpenSSL verifies over the message itself and computes Z with its default ID. Success therefore
  // shows that the device's digest and signature agree with it.
  EXPECT_TRUE(sm2test::openssl_verify(x, y, msg, tail32(sig.r), tail32(sig.s)));

  // The same signature must pass against the stored key of index 1 and against the exported key
  // passed in.
  EXPECT_EQ(SDF_InternalVerify_ECC(session_, 1, e.data(), 32, &sig), SDR_OK);
  EXPECT_EQ(SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, e.data(), 32, &sig), SDR_OK);
  ECCSignature noisy = sig;  // leading bytes are not part of r and s
  std::memset(noisy.r, 0xA5, 32);
  std::memset(noisy.s, 0x5A, 32);
  // Both verify paths read only the last 32 bytes of r and s, so the 0xA5 and 0x5A padding changes
  // nothing.
  EXPECT_EQ(SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, e.data(), 32, &noisy), SDR_OK);
  EXPECT_EQ(SDF_InternalVerify_ECC(session_, 1, e.data(), 32, &noisy), SDR_OK);
  // One flipped bit in the digest must come back as the device's bad-signature status, passed
  // through unchanged.
  e[5] ^= 1;
  EXPECT_EQ(SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, e.data(), 32, &sig),
            frame::kStatusBadSignature);
}

TEST_F(Sm2E2E, OpenSslSignatureVerifiesAndExternalSignaturesInterchange) {
  Bytes x, y, d;
  // OpenSSL makes the pair and signs, so the device sees a key it never held.
  sm2test::generate_key(&x, &y, &d);
  ECCrefPublicKey pub = record_of(x, y);
  const Bytes msg = {'t', 'o', ' ', 'b', 'e', ' ', 's', 'i', 'g', 'n', 'e', 'd'};
  Bytes r, s;
  ASSERT_TRUE(sm2test::openssl_sign(x, y, d, msg, &r, &s));
  Bytes e;
  // OpenSSL's signature verifies only if the device hash with this key yields the same Z ‖ M
  // digest that OpenSSL signed.
  ASSERT_EQ(hash(session_, SGD_SM3, &pub, msg, &e), SDR_OK);
  ECCSignature sig = {};
  std::memcpy(sig.r + 32, r.data(), 32);
  std::memcpy(sig.s + 32, s.data(), 32);
  EXPECT_EQ(SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, e.data(), 32, &sig), SDR_OK);

  // The reverse direction: d goes right-aligned into K, the device signs with the carried key, and
  // OpenSSL verifies.
  ECCrefPrivateKey priv = {};
  priv.bits = 256;
  std::memcpy(priv.K + 32, d.data(), 32);
  ECCSignature ours;
  ASSERT_EQ(SDF_ExternalSign_ECC(session_, SGD_SM2_1, &priv, e.data(), 32, &ours), SDR_OK);
  EXPECT_TRUE(sm2test::openssl_verify(x, y, msg, tail32(ours.r), tail32(ours.s)));
}

TEST_F(Sm2E2E, GeneratedPairSignsAndStatusWordsPassThrough) {
  ECCrefPublicKey pub;
  ECCrefPrivateKey priv;
  // Generated keys come back right-aligned, which the zero leading halves below check.
  ASSERT_EQ(SDF_GenerateKeyPair_ECC(session_, SGD_SM2_1, 256, &pub, &priv), SDR_OK);
  EXPECT_EQ(pub.bits, 256u);
  EXPECT_EQ(priv.bits, 256u);
  EXPECT_EQ(Bytes(pub.x, pub.x + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(pub.y, pub.y + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(priv.K, priv.K + 32), Bytes(32, 0));
  // External sign and verify take any 32 bytes as the digest, here 0x3C repeated, without hashing.
  const Bytes e(32, 0x3C);
  ECCSignature sig;
  ASSERT_EQ(SDF_ExternalSign_ECC(session_, SGD_SM2_1, &priv, (unsigned char*)e.data(), 32, &sig), SDR_OK);
  EXPECT_EQ(SDF_ExternalVerify_ECC(session_, SGD_SM2_1, &pub, (unsigned char*)e.data(), 32, &sig), SDR_OK);

  // A wrong password yields the device's wrong-password status, not a library code.
  EXPECT_EQ(login(session_, 1, "k7305218"), frame::kStatusWrongPassword);
  // The right is granted by index, so the missing pair shows only when signing or exporting.
  ASSERT_EQ(login(session_, 9), SDR_OK);  // index 9 holds no key pair
  EXPECT_EQ(SDF_InternalSign_ECC(session_, 9, (unsigned char*)e.data(), 32, &sig), frame::kStatusNoSuchKey);
  EXPECT_EQ(SDF_ExportSignPublicKey_ECC(session_, 9, &pub), frame::kStatusNoSuchKey);
  // The extended call grants index 1 again, after which internal signing with index 1 succeeds.
  EXPECT_EQ(SDF_GetPrivateKeyAccessRight_Ex(session_, 1, 7, (unsigned char*)kPassword.data(), 8), SDR_OK);
  EXPECT_EQ(SDF_InternalSign_ECC(session_, 1, (unsigned char*)e.data(), 32, &sig), SDR_OK);
}

TEST_F(Sm2E2E, IdentityValueFailureEndsTheHash) {
  ECCrefPublicKey pub;
  ASSERT_EQ(SDF_ExportSignPublicKey_ECC(session_, 1, &pub), SDR_OK);
  Bytes id(1687, 'i');
  EXPECT_EQ(SDF_HashInit(session_, SGD_SM3, &pub, id.data(), 1687), SDR_INARGERR);
  EXPECT_EQ(SDF_HashUpdate(session_, id.data(), 1), SDR_INVALID_SESSION);
  // A length far beyond the ID's buffer is refused before the ID is read.
  EXPECT_EQ(SDF_HashInit(session_, SGD_SM3, &pub, id.data(), 0xFFFFFFFFu), SDR_INARGERR);
  EXPECT_EQ(SDF_HashInit(session_, SGD_SM3, &pub, id.data(), 1686), SDR_OK);
  // A key that is no curve point gives a Z no verifier uses: refused, and the hash ends.
  ECCrefPublicKey off_curve = pub;
  off_curve.y[63] ^= 1;
  EXPECT_EQ(SDF_HashInit(session_, SGD_SM3, &off_curve, nullptr, 0), SDR_INARGERR);
  EXPECT_EQ(SDF_HashUpdate(session_, id.data(), 1), SDR_INVALID_SESSION);
}

// A device login belongs to the bridge connection that made it: another client of the bridge,
// with no password, cannot use it, and a connection's next login replaces its last one.
TEST_F(Sm2E2E, DeviceLoginBelongsToTheConnectionThatMadeIt) {
  // Two raw bridge sockets outside any SDF session, so each login belongs to exactly one
  // connection.
  const int owner = cardapi::TCP_ConnectPCI("127.0.0.1", system_->port());
  const int other = cardapi::TCP_ConnectPCI("127.0.0.1", system_->port());
  ASSERT_GE(owner, 0);
  ASSERT_GE(other, 0);
  const Bytes digest(32, 0x42);
  // Signs the fixed digest with the stored key of slot through the command builder. rs and n
  // receive the output but are not checked here.
  auto sign = [&](int sock, uint32_t slot) {
    uint8_t rs[64];
    uint32_t n = 0;
    return cardapi::DEV_client_sm2_process(sock, cardapi::kSm2Sign, slot, nullptr, digest.data(),
                                           32, rs, &n);
  };
  auto login = [&](int sock, uint32_t slot) {
    return cardapi::DEV_client_priLogin_process(sock, slot, (const uint8_t*)kPassword.data(), 8);
  };
  ASSERT_EQ(login(owner, 1), SDR_OK);
  EXPECT_EQ(sign(owner, 1), SDR_OK);
  // The other socket sent no login of its own, so the device refuses it.
  EXPECT_EQ(sign(other, 1), frame::kStatusNotLoggedIn);
  ASSERT_EQ(login(owner, 3), SDR_OK);  // key index 2 replaces key index 1
  EXPECT_EQ(sign(owner, 3), SDR_OK);
  // After the login on slot 3, the owner's earlier right on slot 1 is gone.
  EXPECT_EQ(sign(owner, 1), frame::kStatusNotLoggedIn);
  EXPECT_EQ(sign(other, 3), frame::kStatusNotLoggedIn);
  cardapi::TCP_ClosePCI(owner);
  cardapi::TCP_ClosePCI(other);
}

TEST_F(Sm2E2E, CommandBuilderEncryptsAndDecrypts) {
  const int sock = cardapi::TCP_ConnectPCI("127.0.0.1", system_->port());
  ASSERT_GE(sock, 0);
  const Bytes plain = {'p', 'l', 'a', 'i', 'n'};
  // 232 bytes fit the largest cipher, 136 bytes of plain plus 96. 136 is the largest plain.
  uint8_t cipher[232], back[136];
  uint32_t n = 0, m = 0;

  // Stored encryption key of index 1: decrypting needs the device login of that index.
  ASSERT_EQ(cardapi::DEV_client_sm2_process(sock, cardapi::kSm2Encrypt, 2, nullptr, plain.data(),
                                            5, cipher, &n), SDR_OK);
  // The 96 bytes of overhead are C1, as 64 bytes of x and y, plus the 32-byte C3; 5 + 96 = 101.
  ASSERT_EQ(n, 5u + 96);
  // Encryption with slot 2 needed no login, but decryption is refused until this socket logs in.
  EXPECT_EQ(cardapi::DEV_client_sm2_process(sock, cardapi::kSm2Decrypt, 2, nullptr, cipher, n, back, &m),
            frame::kStatusNotLoggedIn);
  ASSERT_EQ(cardapi::DEV_client_priLogin_process(sock, 1, (const uint8_t*)kPassword.data(), 8), SDR_OK);
  ASSERT_EQ(cardapi::DEV_client_sm2_process(sock, cardapi::kSm2Decrypt, 2, nullptr, cipher, n, back, &m), SDR_OK);
  EXPECT_EQ(Bytes(back, back + m), plain);

  // Carried keys: the caller's cipher is C1 ‖ C2 ‖ C3, which OpenSSL reads once put as C1 ‖ C3 ‖ C2.
  cardapi::Sm2WireBlock pair;
  // Slot 0 with a key block carries the key in the command, and generate fills pair with x, y and
  // d.
  ASSERT_EQ(cardapi::DEV_client_sm2_process(sock, cardapi::kSm2Generate, 0, &pair, nullptr, 0, nullptr, nullptr), SDR_OK);
  const Bytes msg(136, 0x7E);
  ASSERT_EQ(cardapi::DEV_client_sm2_process(sock, cardapi::kSm2Encrypt, 0, &pair, msg.data(), 136, cipher, &n), SDR_OK);
  // 136 + 96 = 232, laid out as C1 in bytes 0 to 63, C2 in 64 to 199 and C3 in 200 to 231; the
  // reordering below follows these offsets.
  ASSERT_EQ(n, 232u);
  Bytes c1c3c2(cipher, cipher + 64);
  c1c3c2.insert(c1c3c2.end(), cipher + 200, cipher + 232);
  c1c3c2.insert(c1c3c2.end(), cipher + 64, cipher + 200);
  Bytes by_openssl;
  ASSERT_TRUE(sm2test::openssl_decrypt(Bytes(pair.x(), pair.x() + 32), Bytes(pair.y(), pair.y() + 32),
                                       Bytes(pair.d(), pair.d() + 32), c1c3c2, &by_openssl));
  EXPECT_EQ(by_openssl, msg);
  ASSERT_EQ(cardapi::DEV_client_sm2_process(sock, cardapi::kSm2Decrypt, 0, &pair, cipher, n, back, &m), SDR_OK);
  EXPECT_EQ(Bytes(back, back + m), msg);

  // Each entry must return SDR_BUILDER_ARG: plain of 137 bytes, ciphers of 95 and 233 bytes,
  // signing on slot 0 without a key block, a 31-byte digest, a 95-byte verify, and operation 5.
  struct Refused {
    uint32_t op, slot;
    cardapi::Sm2WireBlock* key;
    uint32_t length;
  } refused[] = {
      {cardapi::kSm2Encrypt, 2, nullptr, 137}, {cardapi::kSm2Decrypt, 2, nullptr, 95},
      {cardapi::kSm2Decrypt, 2, nullptr, 233}, {cardapi::kSm2Sign, 0, nullptr, 32},
      {cardapi::kSm2Sign, 1, nullptr, 31},     {cardapi::kSm2Verify, 1, nullptr, 95},
      {5, 1, nullptr, 32},
  };
  // 300 bytes cover every length in the table, so no case reads past the buffer.
  Bytes big(300, 1);
  for (const auto& r : refused)
    EXPECT_EQ(cardapi::DEV_client_sm2_process(sock, r.op, r.slot, r.key, big.data(), r.length, cipher, &n),
              SDR_BUILDER_ARG) << r.op << " " << r.length;
  cardapi::TCP_ClosePCI(sock);
}

TEST_F(Sm2E2E, SessionsHoldIndependentRightsInParallel) {
  // Each worker uses its own session and its own failure counter, so the threads share no counter.
  auto worker = [this](uint32_t index, int* failures) {
    void* s = open_session();
    if (login(s, index) != SDR_OK) ++*failures;
    const Bytes e(32, uint8_t(index));
    for (int i = 0; i < 5; ++i) {
      ECCSignature sig;
      if (SDF_InternalSign_ECC(s, index, (unsigned char*)e.data(), 32, &sig) != SDR_OK ||
          SDF_InternalVerify_ECC(s, index, (unsigned char*)e.data(), 32, &sig) != SDR_OK ||
          SDF_InternalSign_ECC(s, 3 - index, (unsigned char*)e.data(), 32, &sig) != SDR_NO_ACCESS_RIGHT)
        ++*failures;
    }
    SDF_CloseSession(s);
  };
  int failures1 = 0, failures2 = 0;
  std::thread a(worker, 1u, &failures1), b(worker, 2u, &failures2);
  a.join();
  b.join();
  EXPECT_EQ(failures1, 0);
  EXPECT_EQ(failures2, 0);
}

}  // namespace
