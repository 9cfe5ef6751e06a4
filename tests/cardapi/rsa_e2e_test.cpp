// RSA, key import and export, RSA session keys and envelopes end to end: cardapi, the real
// cardlink and the virtual device, with OpenSSL as the independent judge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cardapi/core/device.h"
#include "cardapi/core/session_keys.h"
#include "devsim/firmware/provision.h"
#include "frame/protocol.h"
#include "sdf.h"
#include "tests/devsim/envelope_openssl.h"
#include "tests/devsim/rsa_openssl.h"
#include "tests/support/client.h"

namespace {

using rsatest::Bytes;
using rsatest::field;

const std::string kPassword = firmware::kFactoryPassword;

void put(unsigned char* to, size_t width, const Bytes& number) {
  const Bytes f = field(number, width);
  std::memcpy(to, f.data(), width);
}

RSArefPublicKey public_record(const rsatest::Key& k) {
  RSArefPublicKey r;
  std::memset(&r, 0, sizeof r);
  r.bits = k.bits;
  put(r.m, 256, k.n);
  put(r.e, 256, k.e);
  return r;
}

RSArefPrivateKey private_record(const rsatest::Key& k) {
  RSArefPrivateKey r;
  std::memset(&r, 0, sizeof r);
  r.bits = k.bits;
  put(r.m, 256, k.n);
  put(r.e, 256, k.e);
  put(r.d, 256, k.d);
  put(r.prime[0], 128, k.p);
  put(r.prime[1], 128, k.q);
  put(r.pexp[0], 128, k.dp);
  put(r.pexp[1], 128, k.dq);
  put(r.coef, 128, k.qinv);
  return r;
}

// The numbers of a record as OpenSSL's public key.
rsatest::Pkey openssl_public(const RSArefPublicKey& r) {
  const size_t n = (r.bits + 7) / 8;
  return rsatest::public_key(Bytes(r.m + 256 - n, r.m + 256), Bytes(r.e + 252, r.e + 256));
}

Bytes sha256(const std::string& text) {
  Bytes out(32);
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &n, EVP_sha256(), nullptr);
  return out;
}

// The data of a PKCS#1 v1.5 encryption block, written out here: empty when it is not one.
Bytes unpad_type2(const Bytes& block) {
  if (block.size() < 11 || block[0] != 0 || block[1] != 2) return {};
  size_t zero = 2;
  while (zero < block.size() && block[zero] != 0) ++zero;
  if (zero == block.size() || zero < 10) return {};
  return Bytes(block.begin() + long(zero) + 1, block.end());
}

// A caller's own key pair, made once per process and only when a test needs it.
const rsatest::Key& caller_key(uint32_t bits) {
  if (bits == 1024) {
    static const rsatest::Key k1024 = rsatest::generate(1024);
    return k1024;
  }
  static const rsatest::Key k2048 = rsatest::generate(2048);
  return k2048;
}

class RsaE2E : public testsupport::SystemFixture {
 protected:
  void SetUp() override { start(); }
  uint32_t login(uint32_t index) {
    return SDF_GetPrivateKeyAccessRight(session_, index, (unsigned char*)kPassword.data(),
                                        uint32_t(kPassword.size()));
  }
  // One SM4 block encrypted under a key handle by the library: what the handle's key does.
  Bytes encrypt_block(void* handle) {
    Bytes block(16, 0x5C), out(16);
    unsigned int n = 16;
    EXPECT_EQ(SDF_Encrypt(session_, handle, SGD_SM4_ECB, nullptr, block.data(), 16, out.data(), &n),
              SDR_OK);
    return out;
  }
  Bytes private_op(uint32_t index, const Bytes& in, uint32_t* rc) {
    Bytes out(256);
    unsigned int length = 0;
    *rc = SDF_InternalPrivateKeyOperation_RSA(session_, index, (unsigned char*)in.data(),
                                              uint32_t(in.size()), out.data(), &length);
    out.resize(length);
    return out;
  }
};

TEST_F(RsaE2E, GeneratedPairSignsWhatOpenSslVerifies) {
  for (uint32_t bits : {1024u, 2048u}) {
    SCOPED_TRACE(bits);
    RSArefPublicKey pub;
    RSArefPrivateKey priv;
    ASSERT_EQ(SDF_GenerateKeyPair_RSA(session_, bits, &pub, &priv), SDR_OK);
    const size_t k = bits / 8;
    EXPECT_EQ(Bytes(priv.d, priv.d + 256), Bytes(256, 0));  // the device gives no d
    EXPECT_EQ(Bytes(priv.prime[0], priv.prime[0] + 128 - k / 2), Bytes(128 - k / 2, 0));

    const Bytes digest = sha256("signed with a generated pair");
    const Bytes block = rsatest::pkcs1_sha256_block(digest, k);
    Bytes sig(k);
    unsigned int length = 0;
    ASSERT_EQ(SDF_ExternalPrivateKeyOperation_RSA(session_, &priv, (unsigned char*)block.data(),
                                                  uint32_t(k), sig.data(), &length),
              SDR_OK);
    ASSERT_EQ(length, k);
    EXPECT_TRUE(rsatest::verify_pkcs1_sha256(openssl_public(pub).get(), digest, sig));
    Bytes back(k);
    ASSERT_EQ(SDF_ExternalPublicKeyOperation_RSA(session_, &pub, sig.data(), uint32_t(k),
                                                 back.data(), &length),
              SDR_OK);
    EXPECT_EQ(back, block);
  }
}

TEST_F(RsaE2E, DeviceKeyDecryptsWhatOpenSslEncryptsAfterLogin) {
  RSArefPublicKey pub;
  ASSERT_EQ(SDF_ExportSignPublicKey_RSA(session_, 1, &pub), SDR_OK);
  ASSERT_EQ(pub.bits, 2048u);
  const Bytes message = {'t', 'o', ' ', 't', 'h', 'e', ' ', 'd', 'e', 'v', 'i', 'c', 'e'};
  const Bytes cipher = rsatest::pkcs1_encrypt(openssl_public(pub).get(), message);
  ASSERT_EQ(cipher.size(), 256u);
  uint32_t rc = 0;
  private_op(1, cipher, &rc);
  EXPECT_EQ(rc, SDR_NO_ACCESS_RIGHT);
  ASSERT_EQ(login(1), SDR_OK);
  const Bytes block = private_op(1, cipher, &rc);
  ASSERT_EQ(rc, SDR_OK);
  EXPECT_EQ(unpad_type2(block), message);
  // The public operation of the same slot undoes it.
  Bytes again(256);
  unsigned int length = 0;
  ASSERT_EQ(SDF_InternalPublicKeyOperation_RSA(session_, 1, (unsigned char*)block.data(), 256,
                                               again.data(), &length),
            SDR_OK);
  EXPECT_EQ(again, cipher);
}

TEST_F(RsaE2E, ImportedOpenSslPairSignsWhatOpenSslVerifies) {
  const rsatest::Key& k = caller_key(2048);
  RSArefPrivateKey priv = private_record(k);
  ASSERT_EQ(SDF_ImportKeyPair_Ex(session_, SGD_RSA, 3, SGD_RSA_SIGN, &priv, nullptr, nullptr),
            SDR_OK);
  RSArefPublicKey pub;
  ASSERT_EQ(SDF_ExportSignPublicKey_RSA(session_, 3, &pub), SDR_OK);
  const RSArefPublicKey expected = public_record(k);
  EXPECT_EQ(std::memcmp(&pub, &expected, sizeof pub), 0);

  ASSERT_EQ(login(3), SDR_OK);
  const Bytes digest = sha256("signed with an imported pair");
  uint32_t rc = 0;
  const Bytes sig = private_op(3, rsatest::pkcs1_sha256_block(digest, 256), &rc);
  ASSERT_EQ(rc, SDR_OK);
  EXPECT_TRUE(rsatest::verify_pkcs1_sha256(k.pkey.get(), digest, sig));

  // The device keeps only pairs that hold together: the wrong exponent is refused.
  priv.e[255] ^= 0x02;
  EXPECT_EQ(SDF_ImportKeyPair_Ex(session_, SGD_RSA, 3, SGD_RSA_ENC, &priv, nullptr, nullptr),
            frame::kStatusBadParameter);
}

TEST_F(RsaE2E, SessionKeyUnderACallerKeyDecryptsWithOpenSsl) {
  const rsatest::Key& k = caller_key(2048);
  RSArefPublicKey pub = public_record(k);
  Bytes cipher(256);
  unsigned int length = 0;
  void* handle = nullptr;
  ASSERT_EQ(SDF_GenerateKeyWithEPK_RSA(session_, 128, &pub, cipher.data(), &length, &handle),
            SDR_OK);
  ASSERT_EQ(length, 256u);
  const Bytes key = rsatest::pkcs1_decrypt(k.pkey.get(), cipher);
  ASSERT_EQ(key.size(), 16u);
  // SDF_Encrypt under the handle uses exactly the key that OpenSSL unwrapped.
  EXPECT_EQ(encrypt_block(handle),
            ciphertest::openssl_cipher("SM4-ECB", key, {}, Bytes(16, 0x5C), true));
}

TEST_F(RsaE2E, SessionKeyUnderTheDeviceKeyImportsBackAfterLogin) {
  Bytes cipher(256);
  unsigned int length = 0;
  void* made = nullptr;
  ASSERT_EQ(SDF_GenerateKeyWithIPK_RSA(session_, 1, 128, cipher.data(), &length, &made), SDR_OK);
  ASSERT_EQ(length, 256u);

  void* imported = nullptr;
  EXPECT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, cipher.data(), 255, &imported), SDR_INARGERR);
  EXPECT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, cipher.data(), 256, &imported),
            SDR_NO_ACCESS_RIGHT);
  ASSERT_EQ(login(1), SDR_OK);
  ASSERT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, cipher.data(), 256, &imported), SDR_OK);
  EXPECT_EQ(encrypt_block(imported), encrypt_block(made));

  // A block that holds 24 bytes is no session key: nothing is handed out.
  RSArefPublicKey enc;
  ASSERT_EQ(SDF_ExportEncPublicKey_RSA(session_, 1, &enc), SDR_OK);
  const Bytes long_key = rsatest::pkcs1_encrypt(openssl_public(enc).get(), Bytes(24, 0x24));
  void* none = nullptr;
  EXPECT_EQ(SDF_ImportKeyWithISK_RSA(session_, 1, (unsigned char*)long_key.data(), 256, &none),
            SDR_KEYLENERR);
  EXPECT_EQ(none, nullptr);
}

// The library asks for no access right, but the device decrypts with a stored key only for a
// logged-in key index: without a login the device refuses, with one the envelope passes to the
// caller's key.
TEST_F(RsaE2E, EnvelopeExchangeFollowsTheDeviceLoginRule) {
  RSArefPublicKey enc;
  ASSERT_EQ(SDF_ExportEncPublicKey_RSA(session_, 1, &enc), SDR_OK);
  const Bytes message = {'e', 'n', 'v', 'e', 'l', 'o', 'p', 'e'};
  const Bytes envelope = rsatest::pkcs1_encrypt(openssl_public(enc).get(), message);
  const rsatest::Key& other = caller_key(2048);
  RSArefPublicKey to = public_record(other), shorter = public_record(caller_key(1024));
  Bytes out(256);
  unsigned int length = 0;
  EXPECT_EQ(SDF_ExchangeDigitEnvelopeBaseOnRSA(session_, 1, &to, (unsigned char*)envelope.data(),
                                               256, out.data(), &length),
            frame::kStatusNotLoggedIn);
  ASSERT_EQ(login(1), SDR_OK);
  ASSERT_EQ(SDF_ExchangeDigitEnvelopeBaseOnRSA(session_, 1, &to, (unsigned char*)envelope.data(),
                                               256, out.data(), &length),
            SDR_OK);
  ASSERT_EQ(length, 256u);
  EXPECT_EQ(rsatest::pkcs1_decrypt(other.pkey.get(), out), message);
  EXPECT_EQ(SDF_ExchangeDigitEnvelopeBaseOnRSA(
                session_, 1, &shorter, (unsigned char*)envelope.data(), 256, out.data(), &length),
            SDR_BUILDER_ARG);
}

TEST_F(RsaE2E, SymmetricKeysComeBackThroughInformationAndExport) {
  Bytes key(24), companion(32, 0x17);
  for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0x80 + i);
  ASSERT_EQ(SDF_ImportKey_Ex(session_, 200, 0x142, key.data(), 24, companion.data()), SDR_OK);
  unsigned int code = 0, length = 0;
  Bytes shown(16), companion_back(32), exported(32);
  ASSERT_EQ(SDF_GetSymmKeyInfo(session_, 200, &code, shown.data(), &length, companion_back.data()),
            SDR_OK);
  EXPECT_EQ(code, 0x42u);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(shown, Bytes(key.begin(), key.begin() + 16));
  EXPECT_EQ(companion_back, companion);
  ASSERT_EQ(SDF_ExportSymmKey_Ex(session_, 200, exported.data(), &length), SDR_OK);
  ASSERT_EQ(length, 24u);
  EXPECT_EQ(Bytes(exported.begin(), exported.begin() + 24), key);
  // The provisioned keys are 16 bytes; an index the word cannot carry names nothing.
  ASSERT_EQ(SDF_ExportSymmKey_Ex(session_, 1, exported.data(), &length), SDR_OK);
  EXPECT_EQ(length, 16u);
  EXPECT_EQ(SDF_ImportKey_Ex(session_, 456, 0, key.data(), 16, companion.data()),
            SDR_KEYINDEX_RANGE);
  EXPECT_EQ(SDF_ExportSymmKey_Ex(session_, 17, exported.data(), &length), frame::kStatusNoSuchKey);
}

// An SM2 pair sealed by OpenSSL for the signing key of index 2 lands in its encryption slot; no
// login is needed, as for the clear import.
TEST_F(RsaE2E, EnvelopedSm2PairMadeWithOpenSslIsStored) {
  ECCrefPublicKey signer;
  ASSERT_EQ(SDF_ExportSignPublicKey_ECC(session_, 2, &signer), SDR_OK);
  Bytes x, y, d;
  sm2test::generate_key(&x, &y, &d);
  const Bytes key(16, 0x4B);
  const envelopetest::Envelope env = envelopetest::seal(
      Bytes(signer.x + 32, signer.x + 64), Bytes(signer.y + 32, signer.y + 64), key, x, y, d);
  ASSERT_EQ(env.sealed.size(), 96u);
  std::vector<uint8_t> room(ECCCipher_SIZE(16), 0);
  ECCCipher* cipher = reinterpret_cast<ECCCipher*>(room.data());
  std::memcpy(cipher->x + 32, env.c1.data(), 32);
  std::memcpy(cipher->y + 32, env.c1.data() + 32, 32);
  std::memcpy(cipher->M, env.c3.data(), 32);
  cipher->L = 16;
  std::memcpy(cipher->C, env.c2.data(), 16);

  // Sealed for another index's signing key, the envelope does not open.
  EXPECT_EQ(S_ImportEncKeyPair_ECC(session_, 3, SGD_SM1_ECB, cipher,
                                   (unsigned char*)env.sealed.data(), 96, 0),
            frame::kStatusBadCipher);
  ASSERT_EQ(S_ImportEncKeyPair_ECC(session_, 2, SGD_SM1_ECB, cipher,
                                   (unsigned char*)env.sealed.data(), 96, 0),
            SDR_OK);
  ECCrefPublicKey stored;
  ASSERT_EQ(SDF_ExportEncPublicKey_ECC(session_, 2, &stored), SDR_OK);
  EXPECT_EQ(Bytes(stored.x + 32, stored.x + 64), x);
  EXPECT_EQ(Bytes(stored.y + 32, stored.y + 64), y);
}

}  // namespace
