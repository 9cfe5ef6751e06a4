// SM2 encryption, decryption and key agreement, and ZUC confidentiality through the whole stack on
// one session (two for the agreement), next to OpenSSL's in-process SM2 rate on the same machine.
// ZUC is measured as a stream (updates) and as packets (each a start of its own).
#include <openssl/evp.h>

#include <cstring>
#include <vector>

#include "bench/openssl_sign.h"
#include "bench/stack.h"
#include "sdf.h"

namespace bench {

namespace {

constexpr size_t kPlain = 32;  // a message of two session keys
constexpr uint32_t kSponsorIndex = 1;
constexpr uint32_t kResponderIndex = 2;
// The largest whole number of words one SDF_ZucUpdate takes (1880 bits), and the most one
// command carries (450 words), which a start may use: a packet of its own, as 128-EEA3 is used.
constexpr uint32_t kZucUpdateBits = 1856;
constexpr uint32_t kZucPacketBits = 450 * 32;

struct OpenSslSm2 {
  EVP_PKEY* key = bench::new_sm2_key();
  std::vector<unsigned char> cipher;
  ~OpenSslSm2() { EVP_PKEY_free(key); }
  bool encrypt(const unsigned char* plain) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t len = 256;
    cipher.resize(len);
    const bool ok = EVP_PKEY_encrypt_init(ctx) == 1 &&
                    EVP_PKEY_encrypt(ctx, cipher.data(), &len, plain, kPlain) == 1;
    cipher.resize(len);
    EVP_PKEY_CTX_free(ctx);
    return ok;
  }
  bool decrypt() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char out[256];
    size_t len = sizeof out;
    const bool ok = EVP_PKEY_decrypt_init(ctx) == 1 &&
                    EVP_PKEY_decrypt(ctx, out, &len, cipher.data(), cipher.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
  }
};

}  // namespace

std::vector<ExtraMeasurement> sm2_zuc_measurements(Stack& stack, double seconds) {
  std::vector<ExtraMeasurement> out;
  unsigned char plain[kPlain];
  for (size_t i = 0; i < kPlain; ++i) plain[i] = static_cast<unsigned char>(i * 5 + 3);

  OpenSslSm2 local;
  local.encrypt(plain);
  const LoadResult ossl_encrypt = run_load(1, seconds, [&](int) { return local.encrypt(plain); });
  const LoadResult ossl_decrypt = run_load(1, seconds, [&](int) { return local.decrypt(); });

  if (!stack.open_sessions(2)) return out;
  void* s = stack.session(0);
  void* peer = stack.session(1);
  unsigned char password[] = "k7305219";
  ECCrefPublicKey pub{};
  ECCrefPrivateKey priv{};
  std::vector<unsigned char> record(ECCCipher_SIZE(kPlain));
  ECCCipher* cipher = reinterpret_cast<ECCCipher*>(record.data());
  if (SDF_GenerateKeyPair_ECC(s, SGD_SM2_3, 256, &pub, &priv) != 0 ||
      SDF_ExternalEncrypt_ECC(s, SGD_SM2_3, &pub, plain, kPlain, cipher) != 0 ||
      SDF_GetPrivateKeyAccessRight(s, kSponsorIndex, password, 8) != 0 ||
      SDF_GetPrivateKeyAccessRight(peer, kResponderIndex, password, 8) != 0) {
    stack.close_sessions();
    return out;
  }
  const LoadResult encrypt = run_load(1, seconds, [&](int) {
    return SDF_ExternalEncrypt_ECC(s, SGD_SM2_3, &pub, plain, kPlain, cipher) == 0;
  });
  const LoadResult decrypt = run_load(1, seconds, [&](int) {
    unsigned char back[kPlain];
    unsigned int length = 0;
    return SDF_ExternalDecrypt_ECC(s, SGD_SM2_3, &priv, cipher, back, &length) == 0;
  });

  // One whole agreement: the sponsor's first call, the responder's call, the sponsor's second.
  const LoadResult agreement = run_load(1, seconds, [&](int) {
    ECCrefPublicKey sponsor_pub, sponsor_tmp, responder_pub, responder_tmp;
    void* handle = nullptr;
    void* sponsor_key = nullptr;
    void* responder_key = nullptr;
    unsigned char id[] = "1234567812345678";
    return SDF_GenerateAgreementDataWithECC(s, kSponsorIndex, 128, id, 16, &sponsor_pub,
                                            &sponsor_tmp, &handle) == 0 &&
           SDF_GenerateAgreementDataAndKeyWithECC(peer, kResponderIndex, 128, id, 16, id, 16,
                                                  &sponsor_pub, &sponsor_tmp, &responder_pub,
                                                  &responder_tmp, &responder_key) == 0 &&
           SDF_GenerateKeyWithECC(s, id, 16, &responder_pub, &responder_tmp, handle,
                                  &sponsor_key) == 0;
  });

  // ZUC confidentiality: one running operation fed in the largest updates it takes.
  uint32_t key_index = 1;
  std::vector<unsigned char> data(kZucUpdateBits / 8, 0x3C), enciphered(data.size());
  bool started = SDF_ZucInit(s, SGD_ZUC_EEA3, &key_index, nullptr, data.data(), kZucUpdateBits,
                             enciphered.data()) == 0;
  LoadResult zuc = run_load(1, seconds, [&](int) {
    return started && SDF_ZucUpdate(s, data.data(), kZucUpdateBits, enciphered.data()) == 0;
  });
  SDF_ZucFinal(s);
  std::vector<unsigned char> packet(kZucPacketBits / 8, 0x3C), packet_out(packet.size());
  const LoadResult zuc_packets = run_load(1, seconds, [&](int) {
    return SDF_ZucInit(s, SGD_ZUC_EEA3, &key_index, nullptr, packet.data(), kZucPacketBits,
                       packet_out.data()) == 0;
  });
  SDF_ZucFinal(s);
  stack.close_sessions();  // frees the agreed keys with their sessions

  auto in_kb = [](LoadResult r, size_t bytes) {
    r.ops_per_second = r.ops_per_second * double(bytes) / 1e3;
    return r;
  };

  out.push_back({"openssl SM2 encrypt(32) in-process", 1, ossl_encrypt, 0, ""});
  out.push_back({"SDF_ExternalEncrypt_ECC full stack", 1, encrypt, ossl_encrypt.ops_per_second,
                 "openssl SM2 encrypt(32) in-process"});
  out.push_back({"openssl SM2 decrypt(32) in-process", 1, ossl_decrypt, 0, ""});
  out.push_back({"SDF_ExternalDecrypt_ECC full stack", 1, decrypt, ossl_decrypt.ops_per_second,
                 "openssl SM2 decrypt(32) in-process"});
  out.push_back({"SM2 agreement (3 calls) full stack", 1, agreement, 0, ""});
  out.push_back({"SDF_ZucUpdate(232 B) full stack", 1, zuc, 0, ""});
  out.push_back({"  same, in kB/s of data", 1, in_kb(zuc, data.size()), 0, ""});
  out.push_back({"SDF_ZucInit(1800 B) full stack", 1, zuc_packets, 0, ""});
  out.push_back({"  same, in kB/s of data", 1, in_kb(zuc_packets, packet.size()), 0, ""});
  return out;
}

}  // namespace bench
