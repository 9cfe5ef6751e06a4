/*
 * Implements the RSA engine on OpenSSL big numbers: byte fields become BIGNUMs, are checked for
 * size and range, are exponentiated, and are written back left-padded to kRsaBlockSize. Private
 * operations run in CRT form from p, q, dp, dq and qinv, which are flagged for constant-time
 * exponentiation, and each result is re-encrypted with e before release. Key completion derives n
 * and d into a copy and hands it to OpenSSL's pairwise check, writing the caller's key only when
 * that check passes.
 */
#include "devsim/firmware/rsa_engine.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>

#include "devsim/firmware/keygen.h"
#include "devsim/firmware/openssl_ptr.h"

namespace firmware {
namespace {


Bn bn_of(const uint8_t* p, size_t n) { return Bn(BN_bin2bn(p, static_cast<int>(n), nullptr)); }

template <typename Bytes>
Bn bn_of(const Bytes& b) {
  return bn_of(b.data(), b.size());
}

// A secret number: its exponentiations run in constant time.
template <typename Bytes>
Bn secret_bn_of(const Bytes& b) {
  Bn v = bn_of(b);
  if (v) BN_set_flags(v.get(), BN_FLG_CONSTTIME);
  return v;
}

template <typename Bytes>
bool bytes_of(const BIGNUM* v, Bytes* out) {
  // BN_num_bytes gives the shortest big-endian form, so the stored number has no leading zero
  // byte; zero becomes an empty buffer.
  out->assign(static_cast<size_t>(BN_num_bytes(v)), 0);
  return BN_bn2bin(v, out->data()) == static_cast<int>(out->size());
}

bool put_block(const BIGNUM* v, uint8_t* out) {
  // Pads on the left to the full 256-byte field whatever the key size; a value needing more bytes
  // makes BN_bn2binpad fail.
  return BN_bn2binpad(v, out, kRsaBlockSize) == static_cast<int>(kRsaBlockSize);
}

// An exponent the device accepts: odd and at least 3.
bool valid_exponent(const BIGNUM* e) { return BN_is_odd(e) && !BN_is_one(e); }

// The modulus must have exactly the stated bit length, so a 2048-bit key needs its top bit set,
// and that length must lie in 1024..2048.
bool valid_modulus(const BIGNUM* n, uint32_t bits) {
  return BN_is_odd(n) && BN_num_bits(n) == static_cast<int>(bits) && valid_rsa_bits(bits);
}

}  // namespace

std::vector<uint8_t> rsa_exponent_bytes(uint32_t e) {
  std::vector<uint8_t> out;
  // Leading zero bytes are skipped and inner ones kept: 65537 gives 01 00 01, and 0 gives an empty
  // vector.
  for (int shift = 24; shift >= 0; shift -= 8)
    if (!out.empty() || (e >> shift & 0xFF) != 0) out.push_back(static_cast<uint8_t>(e >> shift));
  return out;
}

bool read_crt_fields(frame::ByteReader& r, RsaKeyPair* key) {
  // Stops at the first field that cannot be read, leaving the earlier fields of key already
  // overwritten.
  return read_number(r, kRsaHalfSize, &key->p) && read_number(r, kRsaHalfSize, &key->q) &&
         read_number(r, kRsaHalfSize, &key->dp) && read_number(r, kRsaHalfSize, &key->dq) &&
         read_number(r, kRsaHalfSize, &key->qinv);
}

RsaResult rsa_public_raw(const RsaKeyPair& key, const uint8_t* in, uint8_t* out) {
  BnCtx ctx(BN_CTX_new());
  Bn n = bn_of(key.n), e = bn_of(key.e), x = bn_of(in, kRsaBlockSize), y(BN_new());
  if (!ctx || !n || !e || !x || !y) return RsaResult::kFailed;
  if (!valid_modulus(n.get(), key.bits) || !valid_exponent(e.get())) return RsaResult::kBadKey;
  if (BN_cmp(x.get(), n.get()) >= 0) return RsaResult::kBadInput;
  if (BN_mod_exp(y.get(), x.get(), e.get(), n.get(), ctx.get()) != 1 || !put_block(y.get(), out))
    return RsaResult::kFailed;
  return RsaResult::kOk;
}

RsaResult rsa_private_raw(const RsaKeyPair& key, const uint8_t* in, uint8_t* out) {
  BnCtx ctx(BN_CTX_new());
  Bn p = secret_bn_of(key.p), q = secret_bn_of(key.q), dp = secret_bn_of(key.dp),
     dq = secret_bn_of(key.dq), qinv = secret_bn_of(key.qinv), e = bn_of(key.e);
  Bn x = bn_of(in, kRsaBlockSize);
  Bn n(BN_new()), m1(BN_new()), m2(BN_new()), h(BN_new()), y(BN_new()), check(BN_new());
  if (!ctx || !p || !q || !dp || !dq || !qinv || !e || !x || !n || !m1 || !m2 || !h || !y || !check)
    return RsaResult::kFailed;
  // Odd primes of a modulus of the stated size, CRT values in their ranges.
  if (!BN_is_odd(p.get()) || !BN_is_odd(q.get()) || BN_is_one(p.get()) || BN_is_one(q.get()) ||
      BN_cmp(dp.get(), p.get()) >= 0 || BN_cmp(dq.get(), q.get()) >= 0 ||
      BN_cmp(qinv.get(), p.get()) >= 0 || !valid_exponent(e.get()))
    return RsaResult::kBadKey;
  // n is rebuilt from p and q; key.n is never read here, so a stale n cannot affect the result.
  if (BN_mul(n.get(), p.get(), q.get(), ctx.get()) != 1) return RsaResult::kFailed;
  if (!valid_modulus(n.get(), key.bits)) return RsaResult::kBadKey;
  if (BN_cmp(x.get(), n.get()) >= 0) return RsaResult::kBadInput;

  // m1 = x^dp mod p, m2 = x^dq mod q, y = m2 + q * (qinv * (m1 - m2) mod p).
  if (BN_nnmod(m1.get(), x.get(), p.get(), ctx.get()) != 1 ||
      BN_mod_exp(m1.get(), m1.get(), dp.get(), p.get(), ctx.get()) != 1 ||
      BN_nnmod(m2.get(), x.get(), q.get(), ctx.get()) != 1 ||
      BN_mod_exp(m2.get(), m2.get(), dq.get(), q.get(), ctx.get()) != 1 ||
      BN_mod_sub(h.get(), m1.get(), m2.get(), p.get(), ctx.get()) != 1 ||
      BN_mod_mul(h.get(), h.get(), qinv.get(), p.get(), ctx.get()) != 1 ||
      BN_mul(y.get(), h.get(), q.get(), ctx.get()) != 1 || BN_add(y.get(), y.get(), m2.get()) != 1)
    return RsaResult::kFailed;
  // A result that does not map back to the input comes from numbers that are no key pair.
  if (BN_mod_exp(check.get(), y.get(), e.get(), n.get(), ctx.get()) != 1) return RsaResult::kFailed;
  // Toy trace with p = 7, q = 5, e = 5, dp = 5, dq = 1, qinv = 3: x = 2 gives m1 = 4, m2 = 2, h =
  // 6 and y = 2 + 5 * 6 = 32. Then 32^5 mod 35 = 2 matches x, so the result is released.
  if (BN_cmp(check.get(), x.get()) != 0) return RsaResult::kBadKey;
  return put_block(y.get(), out) ? RsaResult::kOk : RsaResult::kFailed;
}

bool rsa_complete_from_crt(RsaKeyPair* key) {
  BnCtx ctx(BN_CTX_new());
  Bn p = secret_bn_of(key->p), q = secret_bn_of(key->q), e = bn_of(key->e);
  Bn n(BN_new()), p1(BN_new()), q1(BN_new()), g(BN_new()), lcm(BN_new()), d(BN_new());
  if (!ctx || !p || !q || !e || !n || !p1 || !q1 || !g || !lcm || !d) return false;
  if (!valid_exponent(e.get()) || BN_is_zero(p.get()) || BN_is_zero(q.get())) return false;
  if (BN_mul(n.get(), p.get(), q.get(), ctx.get()) != 1 || !valid_modulus(n.get(), key->bits))
    return false;
  // An n supplied by the host must equal p * q exactly; an empty n is filled in instead.
  if (!key->n.empty()) {
    Bn given = bn_of(key->n);
    if (!given || BN_cmp(given.get(), n.get()) != 0) return false;
  }
  // d = e^-1 mod lcm(p - 1, q - 1), as OpenSSL's own key generation makes it.
  if (BN_sub(p1.get(), p.get(), BN_value_one()) != 1 ||
      BN_sub(q1.get(), q.get(), BN_value_one()) != 1 ||
      BN_gcd(g.get(), p1.get(), q1.get(), ctx.get()) != 1 ||
      BN_mul(lcm.get(), p1.get(), q1.get(), ctx.get()) != 1 ||
      BN_div(lcm.get(), nullptr, lcm.get(), g.get(), ctx.get()) != 1 ||
      BN_mod_inverse(d.get(), e.get(), lcm.get(), ctx.get()) == nullptr)
    return false;
  // The work happens on a copy, so a failed check below leaves the caller's key untouched.
  RsaKeyPair complete = *key;
  // With p = 7, q = 5 and e = 5: p - 1 = 6, q - 1 = 4, gcd 2, lcm 12, d = 5. An e sharing a factor
  // with the lcm, such as 3, makes BN_mod_inverse fail.
  if (!bytes_of(n.get(), &complete.n) || !bytes_of(d.get(), &complete.d)) return false;

  // OpenSSL's pairwise check: p and q prime, n = p * q, e * d = 1, and dp, dq, qinv consistent.
  Pkey pkey(rsa_to_pkey(complete, true));
  if (!pkey) return false;
  PkeyCtx check(EVP_PKEY_CTX_new(pkey.get(), nullptr));
  if (!check || EVP_PKEY_pairwise_check(check.get()) != 1) return false;
  *key = std::move(complete);
  return true;
}

}  // namespace firmware
