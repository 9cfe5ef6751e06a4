// SM2 signing with OpenSSL in this process: the baseline that the device's signing is compared with.
#pragma once

#include <openssl/evp.h>

#include <vector>

namespace bench {

// A fresh SM2 key pair, for the in-process baselines.
inline EVP_PKEY* new_sm2_key() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY_keygen_init(kctx);
  EVP_PKEY_keygen(kctx, &key);
  EVP_PKEY_CTX_free(kctx);
  return key;
}

// One key pair; sign() signs a 32-byte digest, verify() checks the last signature.
struct OpenSslSigner {
  EVP_PKEY* key = new_sm2_key();
  std::vector<unsigned char> signature;
  ~OpenSslSigner() { EVP_PKEY_free(key); }
  bool sign(const unsigned char* digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    size_t len = 80;
    signature.resize(len);
    bool ok = EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_sign(ctx, signature.data(), &len, digest, 32) == 1;
    signature.resize(len);
    EVP_PKEY_CTX_free(ctx);
    return ok;
  }
  bool verify(const unsigned char* digest) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok = EVP_PKEY_verify_init(ctx) == 1 &&
              EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest, 32) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
  }
};

}  // namespace bench
