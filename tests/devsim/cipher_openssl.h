// OpenSSL as the independent judge of block cipher results in tests: a cipher by its OpenSSL name
// over whole blocks, no padding. Single DES needs the legacy provider; it is loaded into a library
// context of the tests' own, so the process's default context stays as it was.
#pragma once

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ciphertest {

using Bytes = std::vector<uint8_t>;

inline OSSL_LIB_CTX* judge_context() {
  static OSSL_LIB_CTX* const lib = [] {
    OSSL_LIB_CTX* l = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(l, "default");
    OSSL_PROVIDER_load(l, "legacy");
    return l;
  }();
  return lib;
}

// name: an OpenSSL cipher name such as "SM4-CBC", "DES-ECB", "DES-EDE3-CBC". Empty on failure.
inline Bytes openssl_cipher(const std::string& name, const Bytes& key, const Bytes& iv,
                            const Bytes& data, bool encrypt) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(judge_context(), name.c_str(), nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(data.size() + 32);
  int n = 0, tail = 0;
  const bool ok = cipher != nullptr && ctx != nullptr &&
                  EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(),
                                     encrypt ? 1 : 0, nullptr) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                  EVP_CipherUpdate(ctx, out.data(), &n, data.data(), int(data.size())) == 1 &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  if (!ok) return {};
  out.resize(size_t(n + tail));
  return out;
}

inline Bytes from_hex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

inline Bytes pattern(size_t n, uint8_t seed) {
  Bytes out(n);
  uint32_t x = 0x9E3779B9u * (seed + 1u);
  for (auto& b : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = uint8_t(x);
  }
  return out;
}

}  // namespace ciphertest
