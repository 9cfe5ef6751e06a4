// OpenSSL as the independent judge of the device's RSA results in tests: key pairs made by
// OpenSSL, its raw (unpadded) operations, its PKCS#1 v1.5 signature check, and the fields in which
// numbers travel (big-endian, right-aligned).
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace rsatest {

using Bytes = std::vector<uint8_t>;
using Pkey = std::shared_ptr<EVP_PKEY>;

// A number right-aligned in a field of `width` bytes.
inline Bytes field(const Bytes& number, size_t width) {
  Bytes out(width - number.size(), 0);
  out.insert(out.end(), number.begin(), number.end());
  return out;
}

inline Bytes be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes bn_bytes(const BIGNUM* v) {
  Bytes out(size_t(BN_num_bytes(v)));
  BN_bn2bin(v, out.data());
  return out;
}

// An OpenSSL key pair and its numbers, big-endian without leading zeros.
struct Key {
  Pkey pkey;
  uint32_t bits = 0;
  Bytes n, e, d, p, q, dp, dq, qinv;
};

inline Bytes param(EVP_PKEY* key, const char* name) {
  BIGNUM* v = nullptr;
  EVP_PKEY_get_bn_param(key, name, &v);
  Bytes out = v ? bn_bytes(v) : Bytes{};
  BN_clear_free(v);
  return out;
}

inline Key key_of(EVP_PKEY* raw) {
  Key k;
  k.pkey = Pkey(raw, EVP_PKEY_free);
  k.bits = uint32_t(EVP_PKEY_get_bits(raw));
  k.n = param(raw, OSSL_PKEY_PARAM_RSA_N);
  k.e = param(raw, OSSL_PKEY_PARAM_RSA_E);
  k.d = param(raw, OSSL_PKEY_PARAM_RSA_D);
  k.p = param(raw, OSSL_PKEY_PARAM_RSA_FACTOR1);
  k.q = param(raw, OSSL_PKEY_PARAM_RSA_FACTOR2);
  k.dp = param(raw, OSSL_PKEY_PARAM_RSA_EXPONENT1);
  k.dq = param(raw, OSSL_PKEY_PARAM_RSA_EXPONENT2);
  k.qinv = param(raw, OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
  return k;
}

inline Key generate(uint32_t bits) {
  return key_of(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(bits)));
}

// The public key (n, e) alone.
inline Pkey public_key(const Bytes& n, const Bytes& e) {
  BIGNUM* bn_n = BN_bin2bn(n.data(), int(n.size()), nullptr);
  BIGNUM* bn_e = BN_bin2bn(e.data(), int(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn_n);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, bn_e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn_n);
  BN_free(bn_e);
  return Pkey(key, EVP_PKEY_free);
}

// OpenSSL's raw RSA: the public operation (encrypt) or the private one (decrypt), no padding; the
// input has the modulus length.
inline Bytes raw(EVP_PKEY* key, bool private_op, const Bytes& in) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Bytes out(size_t(EVP_PKEY_get_size(key)));
  size_t n = out.size();
  bool ok = ctx && (private_op ? EVP_PKEY_decrypt_init(ctx) : EVP_PKEY_encrypt_init(ctx)) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) == 1 &&
            (private_op ? EVP_PKEY_decrypt(ctx, out.data(), &n, in.data(), in.size())
                        : EVP_PKEY_encrypt(ctx, out.data(), &n, in.data(), in.size())) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return {};
  out.resize(n);
  return out;
}

// The PKCS#1 v1.5 signature block of a SHA-256 digest for a modulus of k bytes:
// 00 01 FF..FF 00 DigestInfo digest.
inline Bytes pkcs1_sha256_block(const Bytes& digest, size_t k) {
  static const Bytes kDigestInfo = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                    0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  Bytes block = {0x00, 0x01};
  block.insert(block.end(), k - 3 - kDigestInfo.size() - digest.size(), 0xFF);
  block.push_back(0x00);
  block.insert(block.end(), kDigestInfo.begin(), kDigestInfo.end());
  block.insert(block.end(), digest.begin(), digest.end());
  return block;
}

// OpenSSL's PKCS#1 v1.5 verification of a signature over a SHA-256 digest.
inline bool verify_pkcs1_sha256(EVP_PKEY* key, const Bytes& digest, const Bytes& signature) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  bool ok =
      ctx && EVP_PKEY_verify_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
      EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()) == 1 &&
      EVP_PKEY_verify(ctx, signature.data(), signature.size(), digest.data(), digest.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

// OpenSSL's PKCS#1 v1.5 encryption (block type 2) with a public key, and the decryption with the
// private key. Empty on failure.
inline Bytes pkcs1_encrypt(EVP_PKEY* key, const Bytes& plain) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Bytes out(size_t(EVP_PKEY_get_size(key)));
  size_t n = out.size();
  const bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_encrypt(ctx, out.data(), &n, plain.data(), plain.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return {};
  out.resize(n);
  return out;
}

inline Bytes pkcs1_decrypt(EVP_PKEY* key, const Bytes& cipher) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  Bytes out(size_t(EVP_PKEY_get_size(key)));
  size_t n = out.size();
  const bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_decrypt(ctx, out.data(), &n, cipher.data(), cipher.size()) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) return {};
  out.resize(n);
  return out;
}

}  // namespace rsatest
