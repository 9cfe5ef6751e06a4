// OpenSSL as the independent judge of SM2 and SM3 results in tests: raw 32-byte numbers in, OpenSSL's
// own signature and encryption formats handled here.
#pragma once

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace sm2test {

using Bytes = std::vector<uint8_t>;

// Reads two hex digits at a time; a trailing odd digit is ignored, and a non-hex pair makes
// std::stoul throw.
inline Bytes from_hex(const std::string& h) {
  Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// One-shot SM3 through EVP_Digest; the result is always 32 bytes, and the digest call's return
// value is not checked.
inline Bytes sm3(const Bytes& data) {
  Bytes out(32);
  unsigned n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sm3(), nullptr);
  return out;
}

// 16 characters, matching the length 16 passed to OpenSSL with this ID below, so both sides hash
// the same identity.
inline const char* kDefaultId = "1234567812345678";

// Z = SM3(ENTL ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ xA ‖ yA), written out independently of the code under test.
inline Bytes identity_hash(const Bytes& x, const Bytes& y, const std::string& id = kDefaultId) {
  Bytes in;
  in.reserve(2 + id.size() + 4 * 32 + x.size() + y.size());  // also keeps g++ 12's bounds check quiet
  // ENTL is the ID length in bits as two bytes, high byte first: the 16-byte default ID gives 128,
  // i.e. 00 80.
  const size_t bits = id.size() * 8;
  in.push_back(uint8_t(bits >> 8));
  in.push_back(uint8_t(bits));
  in.insert(in.end(), id.begin(), id.end());
  // Each string decodes to 32 bytes, so the hash input holds 2 + ID + 128 bytes, then the public
  // key.
  for (const char* c : {"FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC",
                        "28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93",
                        "32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7",
                        "BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0"}) {
    const Bytes b = from_hex(c);
    in.insert(in.end(), b.begin(), b.end());
  }
  in.insert(in.end(), x.begin(), x.end());
  in.insert(in.end(), y.begin(), y.end());
  return sm3(in);
}

// e = SM3(Z ‖ M)
inline Bytes message_digest(const Bytes& x, const Bytes& y, const Bytes& msg) {
  // Uses the default ID only.
  Bytes in = identity_hash(x, y);
  in.insert(in.end(), msg.begin(), msg.end());
  return sm3(in);
}

// An SM2 key for OpenSSL from raw coordinates and, optionally, the private value.
inline EVP_PKEY* make_key(const Bytes& x, const Bytes& y, const Bytes& d = {}) {
  // Uncompressed point form: 0x04, then x and y; each must be 32 bytes for a 256-bit curve.
  Bytes pub = {0x04};
  pub.insert(pub.end(), x.begin(), x.end());
  pub.insert(pub.end(), y.begin(), y.end());
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  // An empty d yields a public-only key; otherwise the private value is added and a key pair is
  // built.
  BIGNUM* priv = d.empty() ? nullptr : BN_bin2bn(d.data(), int(d.size()), nullptr);
  OSSL_PARAM_BLD_push_utf8_string(bld, OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0);
  OSSL_PARAM_BLD_push_octet_string(bld, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
  if (priv) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_PRIV_KEY, priv);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr);
  EVP_PKEY* key = nullptr;
  // On any failure key stays null and is returned as such; callers check it before use.
  if (ctx && EVP_PKEY_fromdata_init(ctx) == 1)
    EVP_PKEY_fromdata(ctx, &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_clear_free(priv);
  return key;
}

// A fresh SM2 key pair from OpenSSL: x, y, d.
inline void generate_key(Bytes* x, Bytes* y, Bytes* d) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2");
  BIGNUM* bx = nullptr;
  BIGNUM* by = nullptr;
  BIGNUM* bd = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &bx);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &by);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &bd);
  // Padding to 32 bytes keeps leading zero bytes that BIGNUM drops.
  x->assign(32, 0);
  y->assign(32, 0);
  d->assign(32, 0);
  BN_bn2binpad(bx, x->data(), 32);
  BN_bn2binpad(by, y->data(), 32);
  BN_bn2binpad(bd, d->data(), 32);
  BN_free(bx);
  BN_free(by);
  BN_clear_free(bd);
  EVP_PKEY_free(key);
}

// OpenSSL's SM2 verification of a message (with the default ID) against a raw r, s.
inline bool openssl_verify(const Bytes& x, const Bytes& y, const Bytes& msg, const Bytes& r,
                           const Bytes& s) {
  EVP_PKEY* key = make_key(x, y);
  // OpenSSL verifies a DER signature, so raw r and s are wrapped and encoded first.
  ECDSA_SIG* sig = ECDSA_SIG_new();
  ECDSA_SIG_set0(sig, BN_bin2bn(r.data(), int(r.size()), nullptr),
                 BN_bin2bn(s.data(), int(s.size()), nullptr));
  unsigned char* der = nullptr;
  const int der_len = i2d_ECDSA_SIG(sig, &der);
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  // The ID must equal the one identity_hash uses by default, or verification would hash a
  // different Z.
  EVP_PKEY_CTX_set1_id(pctx, kDefaultId, 16);
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
  // A null key or failed encoding gives false without reaching the verify calls.
  const bool ok = key && der_len > 0 &&
                  EVP_DigestVerifyInit(mctx, nullptr, EVP_sm3(), nullptr, key) == 1 &&
                  EVP_DigestVerify(mctx, der, size_t(der_len), msg.data(), msg.size()) == 1;
  EVP_MD_CTX_free(mctx);
  EVP_PKEY_CTX_free(pctx);
  OPENSSL_free(der);
  ECDSA_SIG_free(sig);
  EVP_PKEY_free(key);
  return ok;
}

// OpenSSL's SM2 signature of a message (default ID), as raw r and s.
inline bool openssl_sign(const Bytes& x, const Bytes& y, const Bytes& d, const Bytes& msg, Bytes* r,
                         Bytes* s) {
  EVP_PKEY* key = make_key(x, y, d);
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  EVP_PKEY_CTX_set1_id(pctx, kDefaultId, 16);
  EVP_MD_CTX* mctx = EVP_MD_CTX_new();
  EVP_MD_CTX_set_pkey_ctx(mctx, pctx);
  // 128 bytes is room for the DER of two 32-byte integers with their headers; der_len then holds
  // the real size.
  Bytes der(128);
  size_t der_len = der.size();
  bool ok = key && EVP_DigestSignInit(mctx, nullptr, EVP_sm3(), nullptr, key) == 1 &&
            EVP_DigestSign(mctx, der.data(), &der_len, msg.data(), msg.size()) == 1;
  if (ok) {
    const unsigned char* p = der.data();
    // Decodes the DER output back into r and s, each padded to 32 bytes.
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der_len));
    ok = sig != nullptr;
    if (ok) {
      r->assign(32, 0);
      s->assign(32, 0);
      BN_bn2binpad(ECDSA_SIG_get0_r(sig), r->data(), 32);
      BN_bn2binpad(ECDSA_SIG_get0_s(sig), s->data(), 32);
    }
    ECDSA_SIG_free(sig);
  }
  EVP_MD_CTX_free(mctx);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_free(key);
  return ok;
}

// OpenSSL's SM2 decryption of a cipher given as C1 (64) ‖ C3 (32) ‖ C2, re-encoded in the DER form
// that OpenSSL reads.
inline bool openssl_decrypt(const Bytes& x, const Bytes& y, const Bytes& d, const Bytes& c1c3c2,
                            Bytes* plain) {
  // Short form below 128, else 0x81 or 0x82 and one or two length bytes: 200 gives 81 C8, 300
  // gives 82 01 2C.
  auto der_len = [](Bytes& out, size_t n) {
    if (n < 128) {
      out.push_back(uint8_t(n));
    } else if (n < 256) {
      out.push_back(0x81);
      out.push_back(uint8_t(n));
    } else {
      out.push_back(0x82);
      out.push_back(uint8_t(n >> 8));
      out.push_back(uint8_t(n));
    }
  };
  // Strips leading zero bytes but keeps at least one, then prefixes a zero when the top bit is set
  // so the integer stays positive: 00 00 80 .. becomes 00 80 ...
  auto der_int = [&](Bytes& out, const uint8_t* v) {
    size_t skip = 0;
    while (skip < 31 && v[skip] == 0) ++skip;
    Bytes body(v + skip, v + 32);
    if (body[0] & 0x80) body.insert(body.begin(), 0);
    out.push_back(0x02);
    der_len(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
  };
  auto der_octets = [&](Bytes& out, const uint8_t* v, size_t n) {
    out.push_back(0x04);
    der_len(out, n);
    out.insert(out.end(), v, v + n);
  };
  // The sequence holds x, y, C3 and C2, in that order, re-encoding the C1 ‖ C3 ‖ C2 input.
  Bytes body;
  der_int(body, c1c3c2.data());
  der_int(body, c1c3c2.data() + 32);
  der_octets(body, c1c3c2.data() + 64, 32);
  der_octets(body, c1c3c2.data() + 96, c1c3c2.size() - 96);
  Bytes der = {0x30};
  der_len(der, body.size());
  der.insert(der.end(), body.begin(), body.end());

  EVP_PKEY* key = make_key(x, y, d);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  size_t n = 0;
  // First call asks only for the output size; the second decrypts into a buffer of that size.
  bool ok = ctx && EVP_PKEY_decrypt_init(ctx) == 1 &&
            EVP_PKEY_decrypt(ctx, nullptr, &n, der.data(), der.size()) == 1;
  if (ok) {
    plain->assign(n, 0);
    ok = EVP_PKEY_decrypt(ctx, plain->data(), &n, der.data(), der.size()) == 1;
    plain->resize(n);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

// OpenSSL's SM2 encryption under a raw public key, returned as C1 (64) ‖ C3 (32) ‖ C2 from the DER
// form that OpenSSL writes (SEQUENCE of x, y, C3, C2).
inline bool openssl_encrypt(const Bytes& x, const Bytes& y, const Bytes& plain, Bytes* c1c3c2) {
  EVP_PKEY* key = make_key(x, y);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  size_t n = 0;
  Bytes der;
  bool ok = ctx && EVP_PKEY_encrypt_init(ctx) == 1 &&
            EVP_PKEY_encrypt(ctx, nullptr, &n, plain.data(), plain.size()) == 1;
  if (ok) {
    der.assign(n, 0);
    ok = EVP_PKEY_encrypt(ctx, der.data(), &n, plain.data(), plain.size()) == 1;
    der.resize(n);
  }
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) return false;
  // A minimal DER walk: tag, length (short or long form), contents.
  size_t at = 0;
  // Reads one element at at; for a SEQUENCE only the header is consumed, so the next call reads
  // its first member.
  auto element = [&](uint8_t tag, Bytes* contents) {
    if (at + 2 > der.size() || der[at] != tag) return false;
    size_t len = der[at + 1];
    at += 2;
    if (len & 0x80) {
      const size_t count = len & 0x7F;
      len = 0;
      for (size_t i = 0; i < count && at < der.size(); ++i) len = len << 8 | der[at++];
    }
    if (at + len > der.size()) return false;
    if (contents) contents->assign(der.begin() + long(at), der.begin() + long(at + len));
    if (tag != 0x30) at += len;
    return true;
  };
  Bytes bx, by, c3, c2;
  if (!element(0x30, nullptr) || !element(0x02, &bx) || !element(0x02, &by) ||
      !element(0x04, &c3) || !element(0x04, &c2))
    return false;
  // Drops extra leading zeros from a DER integer, then left-pads to 32 bytes, so 33 bytes starting
  // with 00 and a 31-byte value both give 32.
  auto coordinate = [](Bytes v) {
    while (v.size() > 32 && v.front() == 0) v.erase(v.begin());
    v.insert(v.begin(), 32 - v.size(), 0);
    return v;
  };
  *c1c3c2 = coordinate(bx);
  const Bytes cy = coordinate(by);
  c1c3c2->insert(c1c3c2->end(), cy.begin(), cy.end());
  c1c3c2->insert(c1c3c2->end(), c3.begin(), c3.end());
  c1c3c2->insert(c1c3c2->end(), c2.begin(), c2.end());
  return true;
}

}  // namespace sm2test
