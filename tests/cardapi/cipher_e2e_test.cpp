// Block ciphers, MAC and session keys end to end: libcardapi, the real cardlink and the virtual
// device, with OpenSSL as the independent judge of SM4, DES and 3DES.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdf.h"
#include "tests/devsim/cipher_openssl.h"
#include "tests/support/client.h"

namespace {

using ciphertest::Bytes;
using ciphertest::openssl_cipher;
using ciphertest::pattern;

Bytes slice(const Bytes& b, size_t at, size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class CipherE2E : public testsupport::SystemFixture {
 protected:
  void SetUp() override { start(); }
  void* open_session() { return client_->open_session(); }
  void* import_key(const Bytes& key, void* session = nullptr) {
    void* handle = nullptr;
    EXPECT_EQ(SDF_ImportKey(session ? session : session_, (unsigned char*)key.data(), uint32_t(key.size()), &handle), SDR_OK);
    return handle;
  }
  // One SDF_Encrypt or SDF_Decrypt; the result is resized to the length the library reports.
  uint32_t cipher(bool encrypt, const void* key, uint32_t alg, uint8_t* iv, const Bytes& in, Bytes* out,
                  void* session = nullptr) {
    out->assign(in.size() + 16, 0xEE);
    unsigned int n = uint32_t(out->size());
    auto run = encrypt ? SDF_Encrypt : SDF_Decrypt;
    const uint32_t rc = run(session ? session : session_, const_cast<void*>(key), alg, iv,
                            (unsigned char*)in.data(), uint32_t(in.size()), out->data(), &n);
    out->resize(rc == 0 ? n : 0);
    return rc;
  }
};

// SM4, DES and two-key 3DES with a key imported by SDF_ImportKey against OpenSSL on the same key,
// IV and data, up to the largest data one command carries; decryption gives the data back and
// the IV is left as it was.
TEST_F(CipherE2E, ImportedKeysMatchOpenSsl) {
  const Bytes key16 = pattern(16, 1), key8 = pattern(8, 2), iv16 = pattern(16, 3);
  const Bytes ede3 = concat(key16, slice(key16, 0, 8));  // K1, K2, K1
  struct Case {
    uint32_t alg;
    const char* judge;
    const Bytes& key;
    const Bytes& judge_key;
    size_t iv_size;
    size_t largest;
  } cases[] = {
      {SGD_SM4_ECB, "SM4-ECB", key16, key16, 0, 2000},     {SGD_SM4_CBC, "SM4-CBC", key16, key16, 16, 2000},
      {SGD_DES_ECB, "DES-ECB", key8, key8, 0, 2008},       {SGD_DES_CBC, "DES-CBC", key8, key8, 8, 2008},
      {SGD_3DES_ECB, "DES-EDE3-ECB", key16, ede3, 0, 2008}, {SGD_3DES_CBC, "DES-EDE3-CBC", key16, ede3, 8, 2008},
  };
  for (const Case& c : cases) {
    void* key = import_key(c.key);
    for (size_t size : {size_t(16), c.largest}) {
      SCOPED_TRACE(testing::Message() << c.judge << " " << size << " bytes");
      const Bytes data = pattern(size, uint8_t(size));
      const Bytes judge_iv = slice(iv16, 0, c.iv_size);
      const Bytes expected = openssl_cipher(c.judge, c.judge_key, judge_iv, data, true);
      ASSERT_EQ(expected.size(), size);
      Bytes iv = iv16, enc, dec;
      ASSERT_EQ(cipher(true, key, c.alg, iv.data(), data, &enc), SDR_OK);
      EXPECT_EQ(enc, expected);
      ASSERT_EQ(cipher(false, key, c.alg, iv.data(), enc, &dec), SDR_OK);
      EXPECT_EQ(dec, data);
      EXPECT_EQ(iv, iv16);
    }
    EXPECT_EQ(SDF_DestroyKey(session_, key), SDR_OK);
  }
}

TEST_F(CipherE2E, Sm4MacIsTheLastBlockOfOpenSslCbc) {
  const Bytes key = pattern(16, 4), iv0 = pattern(16, 5);
  void* handle = import_key(key);
  for (size_t size : {size_t(16), size_t(32), size_t(2000)}) {
    SCOPED_TRACE(size);
    const Bytes data = pattern(size, 6);
    const Bytes cbc = openssl_cipher("SM4-CBC", key, iv0, data, true);
    Bytes iv = iv0, mac(16);
    unsigned int n = 0;
    ASSERT_EQ(SDF_CalculateMAC(session_, handle, SGD_SM4_MAC, iv.data(), (unsigned char*)data.data(), uint32_t(size), mac.data(), &n), SDR_OK);
    EXPECT_EQ(mac, slice(cbc, size - 16, 16));
    EXPECT_EQ(n, 16u);
  }
}

// A key generated under KEK 1 comes back, unwrapped by device key 1, as the key the handle
// encrypts with; SDF_ImportKeyWithKEK of the wrapped bytes gives a handle of that same key.
TEST_F(CipherE2E, KeyWrappedUnderKekOneIsTheKeyOfItsHandle) {
  Bytes wrapped(16);
  unsigned int n = 0;
  void* generated = nullptr;
  ASSERT_EQ(SDF_GenerateKeyWithKEK(session_, 128, SGD_SM4_ECB, 1, wrapped.data(), &n, &generated), SDR_OK);
  ASSERT_EQ(n, 16u);
  uint32_t kek = 1;
  Bytes plain_key;
  ASSERT_EQ(cipher(false, &kek, SGD_SM4_ECB, nullptr, wrapped, &plain_key), SDR_OK);
  void* imported = nullptr;
  ASSERT_EQ(SDF_ImportKeyWithKEK(session_, SGD_SM4_ECB, 1, wrapped.data(), 16, &imported), SDR_OK);

  const Bytes data = pattern(64, 7), iv0 = pattern(16, 8);
  const Bytes expected = openssl_cipher("SM4-CBC", plain_key, iv0, data, true);
  for (void* key : {generated, imported}) {
    Bytes iv = iv0, out;
    ASSERT_EQ(cipher(true, key, SGD_SM4_CBC, iv.data(), data, &out), SDR_OK);
    EXPECT_EQ(out, expected);
  }
  // Under another key index the wrapped bytes unwrap to another key.
  void* other = nullptr;
  ASSERT_EQ(SDF_ImportKeyWithKEK(session_, SGD_SM4_ECB, 2, wrapped.data(), 16, &other), SDR_OK);
  Bytes iv = iv0, out;
  ASSERT_EQ(cipher(true, other, SGD_SM4_CBC, iv.data(), data, &out), SDR_OK);
  EXPECT_NE(out, expected);

  // Wrapped under a session key (SM1 ECB here), the key comes back the same way.
  Bytes wrapped_sk(16);
  void* under_sk = nullptr;
  ASSERT_EQ(SDF_GenerateKeyWithSK(session_, 128, SGD_SM1_ECB, generated, wrapped_sk.data(), &n, &under_sk), SDR_OK);
  void* unwrapped = nullptr;
  ASSERT_EQ(SDF_ImportKeyWithSK(session_, SGD_SM1_ECB, imported, wrapped_sk.data(), 16, &unwrapped), SDR_OK);
  Bytes a, b;
  iv = iv0;
  ASSERT_EQ(cipher(true, under_sk, SGD_SM4_ECB, nullptr, data, &a), SDR_OK);
  ASSERT_EQ(cipher(true, unwrapped, SGD_SM4_ECB, nullptr, data, &b), SDR_OK);
  EXPECT_EQ(a, b);
}

// SM1 (a stand-in on the virtual device): 4000 bytes of CBC are three commands that chain, so a
// decryption of the whole gives the data back and a split encryption equals the whole one.
TEST_F(CipherE2E, Sm1ChunksChainBothWays) {
  void* key = import_key(pattern(16, 9));
  const Bytes data = pattern(4000, 10), iv0 = pattern(16, 11);
  Bytes iv = iv0, enc, dec;
  ASSERT_EQ(cipher(true, key, SGD_SM1_CBC, iv.data(), data, &enc), SDR_OK);
  ASSERT_EQ(enc.size(), 4000u);
  EXPECT_EQ(iv, slice(enc, 4000 - 16, 16));
  Bytes first, second;
  Bytes split_iv = iv0;
  ASSERT_EQ(cipher(true, key, SGD_SM1_CBC, split_iv.data(), slice(data, 0, 992), &first), SDR_OK);
  ASSERT_EQ(cipher(true, key, SGD_SM1_CBC, split_iv.data(), slice(data, 992, 3008), &second), SDR_OK);
  EXPECT_EQ(concat(first, second), enc);
  iv = iv0;
  ASSERT_EQ(cipher(false, key, SGD_SM1_CBC, iv.data(), enc, &dec), SDR_OK);
  EXPECT_EQ(dec, data);
  EXPECT_EQ(iv, slice(enc, 4000 - 16, 16));

  // Keystream without data, and OFB by keystream and XOR, which is its own inverse.
  Bytes stream(4000, 0xEE);
  unsigned int n = 4000;
  iv = iv0;
  ASSERT_EQ(SDF_Encrypt(session_, key, SGD_SM1_OFB, iv.data(), nullptr, 4000, stream.data(), &n), SDR_OK);
  ASSERT_EQ(n, 4000u);
  Bytes xored;
  iv = iv0;
  ASSERT_EQ(cipher(true, key, SGD_SM1_OFB_XOR, iv.data(), data, &xored), SDR_OK);
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(xored[i], data[i] ^ stream[i]) << i;
  iv = iv0;
  ASSERT_EQ(cipher(false, key, SGD_SM1_OFB_XOR, iv.data(), xored, &dec), SDR_OK);
  EXPECT_EQ(dec, data);

  // The SM1 MAC is the last CBC block and is left in the IV.
  Bytes mac(16);
  iv = iv0;
  ASSERT_EQ(SDF_CalculateMAC(session_, key, SGD_SM1_MAC, iv.data(), (unsigned char*)data.data(), 4000, mac.data(), &n), SDR_OK);
  EXPECT_EQ(mac, slice(enc, 4000 - 16, 16));
  EXPECT_EQ(iv, mac);
}

// SSF33 and SM7 (stand-ins) round-trip; SM7's keystream is blocks of 8 bytes and depends on the IV.
TEST_F(CipherE2E, Ssf33AndSm7RoundTrip) {
  void* key = import_key(pattern(16, 12));
  const Bytes data = pattern(1968, 13), iv0 = pattern(16, 14);
  for (uint32_t alg : {SGD_SSF33_ECB, SGD_SSF33_CBC, SGD_SM7_ECB}) {
    SCOPED_TRACE(testing::Message() << std::hex << alg);
    Bytes iv = iv0, enc, dec;
    ASSERT_EQ(cipher(true, key, alg, iv.data(), data, &enc), SDR_OK);
    ASSERT_EQ(enc.size(), data.size());
    EXPECT_NE(enc, data);
    ASSERT_EQ(cipher(false, key, alg, iv.data(), enc, &dec), SDR_OK);
    EXPECT_EQ(dec, data);
  }
  Bytes a(1968), b(1968);
  unsigned int n = 1968;
  Bytes iv = iv0;
  ASSERT_EQ(SDF_Encrypt(session_, key, SGD_SM7_OFB, iv.data(), nullptr, 1968, a.data(), &n), SDR_OK);
  EXPECT_EQ(n, 1968u);
  iv[0] ^= 1;
  ASSERT_EQ(SDF_Encrypt(session_, key, SGD_SM7_OFB, iv.data(), nullptr, 1968, b.data(), &n), SDR_OK);
  EXPECT_NE(a, b);
}

// Stored keys by index: the device's status for an empty index comes back unchanged; a frame above
// the bridge's limit gets the bridge's word and the session keeps working.
TEST_F(CipherE2E, DeviceKeysAndTheFrameLimit) {
  uint32_t three = 3, five = 5, seventeen = 17;
  const Bytes data = pattern(2000, 15);
  Bytes with3, with5, dec;
  ASSERT_EQ(cipher(true, &three, SGD_SM4_ECB, nullptr, data, &with3), SDR_OK);
  ASSERT_EQ(cipher(true, &five, SGD_SM4_ECB, nullptr, data, &with5), SDR_OK);
  EXPECT_NE(with3, with5);
  ASSERT_EQ(cipher(false, &three, SGD_SM4_ECB, nullptr, with3, &dec), SDR_OK);
  EXPECT_EQ(dec, data);
  EXPECT_EQ(cipher(true, &seventeen, SGD_SM4_ECB, nullptr, data, &dec), 0xFB000005u);

  EXPECT_EQ(cipher(true, &three, SGD_SM4_ECB, nullptr, pattern(2001, 16), &dec), BRIDGE_ERR_BAD_FRAME);
  Bytes again;
  ASSERT_EQ(cipher(true, &three, SGD_SM4_ECB, nullptr, data, &again), SDR_OK);
  EXPECT_EQ(again, with3);
}

// Keys die with the session or device that made them: a later use is refused, never read.
TEST_F(CipherE2E, KeysDieWithTheirSessionAndDevice) {
  void* other = open_session();
  void* theirs = import_key(pattern(16, 17), other);
  void* mine = import_key(pattern(16, 18));
  const Bytes data = pattern(32, 19);
  Bytes out;
  ASSERT_EQ(cipher(true, theirs, SGD_SM4_ECB, nullptr, data, &out), SDR_OK);
  ASSERT_EQ(SDF_CloseSession(other), SDR_OK);
  EXPECT_EQ(cipher(true, theirs, SGD_SM4_ECB, nullptr, data, &out), SDR_KEYHANDLE);
  ASSERT_EQ(SDF_DestroyKey(session_, mine), SDR_OK);
  EXPECT_EQ(cipher(true, mine, SGD_SM4_ECB, nullptr, data, &out), SDR_KEYHANDLE);

  void* kept = import_key(pattern(16, 20));
  ASSERT_EQ(client_->close_device(), SDR_OK);
  ASSERT_EQ(client_->open_device(), SDR_OK);
  session_ = open_session();
  EXPECT_EQ(cipher(true, kept, SGD_SM4_ECB, nullptr, data, &out), SDR_KEYHANDLE);
  EXPECT_EQ(SDF_DestroyKey(session_, kept), SDR_OK);
}

// Sessions on their own threads share one session key while another thread makes and destroys
// keys: every result still matches OpenSSL.
TEST_F(CipherE2E, ConcurrentSessionsShareAKey) {
  const Bytes key = pattern(16, 21), iv0 = pattern(16, 22), data = pattern(2000, 23);
  const Bytes expected = openssl_cipher("SM4-CBC", key, iv0, data, true);
  void* shared = import_key(key);
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::vector<void*> sessions;
  for (int i = 0; i < kThreads; ++i) sessions.push_back(open_session());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        if (t == 0) {  // churns the registry meanwhile
          void* k = nullptr;
          if (SDF_ImportKey(sessions[0], (unsigned char*)key.data(), 16, &k) != 0 ||
              SDF_DestroyKey(sessions[0], k) != 0)
            ++wrong;
        }
        Bytes iv = iv0, out(2000);
        unsigned int n = 2000;
        if (SDF_Encrypt(sessions[size_t(t)], shared, SGD_SM4_CBC, iv.data(), (unsigned char*)data.data(), 2000, out.data(), &n) != 0 || out != expected)
          ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
