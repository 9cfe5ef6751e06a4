// cardtool's hand-written encodings, judged by OpenSSL: public keys it writes load in OpenSSL as
// the same key, keys and signatures OpenSSL writes read back as the same numbers, and malformed
// DER is refused.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <memory>
#include <string>

#include "cardtool/cli.h"
#include "cardtool/key_codec.h"

namespace {

using cardtool::Bytes;

struct Freer {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Freer>;

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Owned<EVP_PKEY> load_pem(const std::string& pem) {
  Owned<BIO> bio(BIO_new_mem_buf(pem.data(), int(pem.size())));
  return Owned<EVP_PKEY>(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
}

std::string to_pem(EVP_PKEY* key) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_PUBKEY(bio.get(), key);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, size_t(n));
}

// 32-byte big-endian value of a BIGNUM parameter.
Bytes bn_param(EVP_PKEY* key, const char* name, size_t width) {
  BIGNUM* raw = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, name, &raw), 1);
  Owned<BIGNUM> bn(raw);
  Bytes out(width);
  BN_bn2binpad(bn.get(), out.data(), int(width));
  return out;
}

TEST(CardtoolCodec, Sm2PublicKeyBothWays) {
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  ASSERT_TRUE(key);
  ECCrefPublicKey parsed{};
  Bytes der;
  ASSERT_TRUE(cardtool::pem_decode(to_pem(key.get()), "PUBLIC KEY", &der));
  ASSERT_TRUE(cardtool::parse_sm2_public_key(der, &parsed));
  EXPECT_EQ(parsed.bits, 256u);
  EXPECT_EQ(Bytes(parsed.x + 32, parsed.x + 64), bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_X, 32));
  EXPECT_EQ(Bytes(parsed.y + 32, parsed.y + 64), bn_param(key.get(), OSSL_PKEY_PARAM_EC_PUB_Y, 32));

  Owned<EVP_PKEY> back = load_pem(cardtool::pem_encode("PUBLIC KEY", cardtool::sm2_public_key_der(parsed)));
  ASSERT_TRUE(back);
  EXPECT_EQ(EVP_PKEY_eq(back.get(), key.get()), 1);
}

TEST(CardtoolCodec, RsaPublicKeyLoadsAsTheSameKey) {
  Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048)));
  ASSERT_TRUE(key);
  RSArefPublicKey record{};
  record.bits = 2048;
  const Bytes n = bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, sizeof record.m);
  const Bytes e = bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, sizeof record.e);
  std::memcpy(record.m, n.data(), n.size());
  std::memcpy(record.e, e.data(), e.size());
  Owned<EVP_PKEY> back = load_pem(cardtool::pem_encode("PUBLIC KEY", cardtool::rsa_public_key_der(record)));
  ASSERT_TRUE(back);
  EXPECT_EQ(EVP_PKEY_eq(back.get(), key.get()), 1);
}

TEST(CardtoolCodec, SignatureNumbersOfEveryShape) {
  // r and s with a high first bit (a zero byte goes before them), with leading zero bytes (a
  // shorter INTEGER), and the smallest value.
  const std::string cases[][2] = {
      {"ff" + std::string(62, '1'), "80" + std::string(62, '0')},
      {"0000" + std::string(60, '7'), "00" + std::string(62, 'a')},
      {std::string(63, '0') + "1", "7f" + std::string(62, 'f')},
  };
  for (const auto& c : cases) {
    ECCSignature sig{};
    const Bytes r = from_hex(c[0]), s = from_hex(c[1]);
    std::memcpy(sig.r + 32, r.data(), 32);
    std::memcpy(sig.s + 32, s.data(), 32);
    const Bytes der = cardtool::sm2_signature_der(sig);

    const uint8_t* p = der.data();
    Owned<ECDSA_SIG> judged(d2i_ECDSA_SIG(nullptr, &p, long(der.size())));
    ASSERT_TRUE(judged) << c[0];
    EXPECT_EQ(p, der.data() + der.size());
    Bytes r_back(32), s_back(32);
    BN_bn2binpad(ECDSA_SIG_get0_r(judged.get()), r_back.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(judged.get()), s_back.data(), 32);
    EXPECT_EQ(r_back, r);
    EXPECT_EQ(s_back, s);
    // OpenSSL's own encoding of the same numbers is byte for byte ours, and reads back.
    unsigned char* theirs = nullptr;
    const int n = i2d_ECDSA_SIG(judged.get(), &theirs);
    EXPECT_EQ(Bytes(theirs, theirs + n), der);
    OPENSSL_free(theirs);
    ECCSignature parsed{};
    ASSERT_TRUE(cardtool::parse_sm2_signature(der, &parsed));
    EXPECT_EQ(std::memcmp(&parsed, &sig, sizeof sig), 0);
  }
}

TEST(CardtoolCodec, MalformedSignaturesAreRefused) {
  const std::string cases[] = {
      "3006020101020101" "00",                  // bytes after the SEQUENCE
      "30060201ff020101",                       // negative r
      "3007020200010201" "01",                  // r not minimal
      "308106020101020101",                     // long-form length for a short one
      "3080020101020101" "0000",                // indefinite length
      "30260221" + std::string(66, '1') + "020101",  // r of 33 significant bytes
      "3103020101",                             // not a SEQUENCE
      "300602010102010",                        // cut short
      "3009020101020101020101",                 // a third INTEGER
      "3000",                                   // empty
  };
  for (const std::string& hex : cases) {
    ECCSignature sig{};
    EXPECT_FALSE(cardtool::parse_sm2_signature(from_hex(hex), &sig)) << hex;
  }
}

TEST(CardtoolCodec, PemBlocksAndKeysThatAreNotSm2) {
  Bytes der;
  EXPECT_FALSE(cardtool::pem_decode("-----BEGIN PUBLIC KEY-----\nAAA*\n-----END PUBLIC KEY-----\n", "PUBLIC KEY", &der));
  EXPECT_FALSE(cardtool::pem_decode("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "PUBLIC KEY", &der));
  // An EC key on another curve is not an SM2 key.
  Owned<EVP_PKEY> p256(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  ASSERT_TRUE(cardtool::pem_decode(to_pem(p256.get()), "PUBLIC KEY", &der));
  ECCrefPublicKey key{};
  EXPECT_FALSE(cardtool::parse_sm2_public_key(der, &key));
}

TEST(CardtoolCli, OptionsFlagsAndPositionals) {
  struct Case {
    std::vector<std::string> words;
    bool ok;
    size_t positional;
  } cases[] = {
      {{"1", "msg", "-o", "sig.der", "--sm2-id", "ALICE"}, true, 2},
      {{"1", "--repeat"}, false, 0},      // value missing
      {{"1", "--bogus", "msg"}, false, 0},  // unknown option
      {{"-", "--raw", "--help"}, true, 1},  // "-" is standard input, not an option
  };
  for (const Case& c : cases) {
    cardtool::Args args;
    std::string error;
    EXPECT_EQ(cardtool::parse_args(c.words, {"--raw"}, {"--sm2-id", "--repeat"}, &args, &error), c.ok)
        << c.words[1];
    if (c.ok) {
      EXPECT_EQ(args.positional.size(), c.positional);
    }
  }
  uint32_t v = 0;
  EXPECT_TRUE(cardtool::parse_number("42", &v));
  EXPECT_EQ(v, 42u);
  EXPECT_FALSE(cardtool::parse_number("-1", &v));
  EXPECT_FALSE(cardtool::parse_number("1234567890", &v));
  EXPECT_FALSE(cardtool::parse_number("", &v));
}

}  // namespace
