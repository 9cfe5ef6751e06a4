// The device's SM2 arithmetic: the published signature example with its fixed k, and interchange
// with OpenSSL in both directions for signatures and encryption.
#include <gtest/gtest.h>

#include <cstring>

#include "devsim/firmware/sm2_engine.h"
#include "tests/cardapi/sm2_openssl.h"

namespace {

using firmware::Sm2Point;
using firmware::Sm2Scalar;
using sm2test::Bytes;
using sm2test::from_hex;

// Copies the first s.size() bytes of b, so b must be at least that long; the 64-digit hex strings
// here give 32 bytes.
Sm2Scalar scalar(const Bytes& b) {
  Sm2Scalar s{};
  std::memcpy(s.data(), b.data(), s.size());
  return s;
}
Bytes bytes(const Sm2Scalar& s) { return Bytes(s.begin(), s.end()); }

TEST(FwSm2Engine, PublishedSignatureExampleWithFixedK) {
  const Sm2Scalar d = scalar(from_hex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8"));
  // Passing this fixed k as the last argument of sm2_sign_digest makes r and s reproducible, so
  // they can be compared with fixed values.
  const Sm2Scalar k = scalar(from_hex("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21"));
  Sm2Point pub;
  ASSERT_TRUE(firmware::sm2_public_of(d, &pub));
  EXPECT_EQ(bytes(pub.x), from_hex("09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"));
  EXPECT_EQ(bytes(pub.y), from_hex("CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13"));

  const std::string msg = "message digest";
  // The digest is formed from the public key as well as the message, so it can only be computed
  // once pub is known.
  const Bytes e = sm2test::message_digest(bytes(pub.x), bytes(pub.y), Bytes(msg.begin(), msg.end()));
  EXPECT_EQ(e, from_hex("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640"));

  Sm2Scalar r, s;
  ASSERT_TRUE(firmware::sm2_sign_digest(d, e.data(), &r, &s, &k));
  EXPECT_EQ(bytes(r), from_hex("F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"));
  EXPECT_EQ(bytes(s), from_hex("B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA"));
  EXPECT_TRUE(firmware::sm2_verify_digest(pub, e.data(), r, s));
}

TEST(FwSm2Engine, SignaturesInterchangeWithOpenSsl) {
  Sm2Scalar d;
  Sm2Point pub;
  ASSERT_TRUE(firmware::sm2_generate(&d, &pub));
  const Bytes x = bytes(pub.x), y = bytes(pub.y);
  const std::string text = "interchange";
  const Bytes msg(text.begin(), text.end());
  const Bytes e = sm2test::message_digest(x, y, msg);

  Sm2Scalar r, s;
  // No k argument here; OpenSSL is given the message, not e, and forms the digest itself, so a
  // match also shows both sides form the same e.
  ASSERT_TRUE(firmware::sm2_sign_digest(d, e.data(), &r, &s));
  EXPECT_TRUE(sm2test::openssl_verify(x, y, msg, bytes(r), bytes(s)));

  Bytes or_, os;
  // OpenSSL signs the message with d; the device then checks that signature over the e computed
  // here.
  ASSERT_TRUE(sm2test::openssl_sign(x, y, bytes(d), msg, &or_, &os));
  EXPECT_TRUE(firmware::sm2_verify_digest(pub, e.data(), scalar(or_), scalar(os)));

  // A signature over another digest, or with a changed s, is refused.
  Bytes other = e;
  other[0] ^= 1;
  EXPECT_FALSE(firmware::sm2_verify_digest(pub, other.data(), scalar(or_), scalar(os)));
  Sm2Scalar bad_s = scalar(os);
  bad_s[31] ^= 1;
  EXPECT_FALSE(firmware::sm2_verify_digest(pub, e.data(), scalar(or_), bad_s));
}

TEST(FwSm2Engine, EncryptionRoundTripsAndOpenSslDecrypts) {
  Sm2Scalar d;
  Sm2Point pub;
  ASSERT_TRUE(firmware::sm2_generate(&d, &pub));
  // Lengths of 1, 32 and 33 bytes straddle a 32-byte boundary; 136 runs past four 32-byte lengths.
  for (size_t n : {size_t(1), size_t(32), size_t(33), size_t(136)}) {
    Bytes plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> cipher;
    ASSERT_TRUE(firmware::sm2_encrypt(pub, plain.data(), n, &cipher));
    // The ciphertext is C1 (64) ‖ C3 (32) ‖ C2 (n), so 96 bytes longer than the plaintext.
    ASSERT_EQ(cipher.size(), n + 96);

    std::vector<uint8_t> back;
    // C1, C3 and C2 are passed as separate pointers at offsets 0, 64 and 96, with n as C2's
    // length.
    ASSERT_TRUE(firmware::sm2_decrypt(d, cipher.data(), cipher.data() + 64, cipher.data() + 96, n, &back));
    EXPECT_EQ(back, plain);

    Bytes by_openssl;
    ASSERT_TRUE(sm2test::openssl_decrypt(bytes(pub.x), bytes(pub.y), bytes(d), cipher, &by_openssl));
    EXPECT_EQ(by_openssl, plain) << n;

    // A damaged C2 fails the check value instead of yielding wrong plaintext.
    cipher[96] ^= 1;
    EXPECT_FALSE(firmware::sm2_decrypt(d, cipher.data(), cipher.data() + 64, cipher.data() + 96, n, &back));
  }
}

TEST(FwSm2Engine, RefusesOutOfRangeValues) {
  Sm2Point pub;
  // d = 0 yields no public key.
  EXPECT_FALSE(firmware::sm2_public_of(Sm2Scalar{}, &pub));
  Sm2Scalar r{}, s{};
  const uint8_t e[32] = {1};
  // A nonzero d (first byte 01, the rest zero), so pub is a point the device itself produced for
  // the checks below.
  ASSERT_TRUE(firmware::sm2_public_of(scalar(from_hex("01" + std::string(62, '0'))), &pub));
  EXPECT_FALSE(firmware::sm2_verify_digest(pub, e, r, s));  // r = s = 0
  Sm2Point off_curve = pub;
  // A copy of pub with one bit of y changed.
  off_curve.y[31] ^= 1;
  // r = s = 1 are nonzero, so this refusal is not the zero case above.
  r[31] = 1;
  s[31] = 1;
  EXPECT_FALSE(firmware::sm2_verify_digest(off_curve, e, r, s));
}

}  // namespace
