/*
 * Implements the SM2 engine with a fresh Curve per call, so calls share no OpenSSL state. Key
 * generation and public-point derivation agree on the private range 1..n-2. Signing and encryption
 * draw k with random_below and retry up to 64 times, or try only once with a caller-fixed k.
 * Encryption and decryption share derive and check_value, so both sides compute the key stream
 * from x2 ‖ y2 and C3 as SM3(x2 ‖ M ‖ y2); intermediate secrets are wiped with OPENSSL_cleanse.
 */
#include "devsim/firmware/sm2_engine.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "devsim/firmware/hash_engine.h"
#include "devsim/firmware/sm2_curve.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

using namespace sm2curve;

// A value in 1..limit-1, drawn at random.
Bn random_below(const BIGNUM* limit) {
  Bn v(BN_new());
  while (v) {
    // BN_priv_rand_range draws from 0..limit-1; a zero is drawn again, so the result lies in
    // 1..limit-1.
    if (BN_priv_rand_range(v.get(), limit) != 1) return nullptr;
    if (!BN_is_zero(v.get())) return v;
  }
  return nullptr;
}

// Key derivation of the encryption: the KDF over x2 ‖ y2.
std::vector<uint8_t> derive(const Sm2Point& p2, size_t n) {
  uint8_t in[2 * kSm2Size];
  std::memcpy(in, p2.x.data(), kSm2Size);
  std::memcpy(in + kSm2Size, p2.y.data(), kSm2Size);
  // The stream is exactly n bytes long; for n = 0 it is empty.
  std::vector<uint8_t> t(n);
  sm2_kdf(in, sizeof in, t.data(), n);
  OPENSSL_cleanse(in, sizeof in);
  return t;
}

std::vector<uint8_t> check_value(const Sm2Point& p2, const uint8_t* msg, size_t n) {
  std::vector<uint8_t> in(p2.x.begin(), p2.x.end());
  in.insert(in.end(), msg, msg + n);
  in.insert(in.end(), p2.y.begin(), p2.y.end());
  auto c3 = hash_once(HashAlg::kSm3, in.data(), in.size());
  OPENSSL_cleanse(in.data(), in.size());
  return c3;
}

// An empty vector counts as all zero, so callers test n > 0 first.
bool all_zero(const std::vector<uint8_t>& t) {
  for (uint8_t b : t)
    if (b != 0) return false;
  return true;
}

}  // namespace

void sm2_kdf(const uint8_t* z, size_t z_len, uint8_t* out, size_t n) {
  std::vector<uint8_t> in(z, z + z_len);
  in.resize(z_len + 4);
  // The counter sits in the four bytes after z and starts at 1; for n = 40 the first SM3 block
  // gives 32 bytes and the second gives the last 8.
  for (uint32_t ct = 1; n > 0; ++ct) {
    frame::put_be32(in.data() + z_len, ct);
    auto block = hash_once(HashAlg::kSm3, in.data(), in.size());
    const size_t take = std::min(n, block.size());
    std::memcpy(out, block.data(), take);
    out += take;
    n -= take;
    OPENSSL_cleanse(block.data(), block.size());
  }
  OPENSSL_cleanse(in.data(), in.size());
}

bool sm2_identity_digest(const uint8_t* id, size_t id_len, const Sm2Point& pub, Sm2Scalar* z) {
  // 8191 bytes is the most: 8191 * 8 = 65528 fits in 16 bits, while 8192 * 8 = 65536 would wrap to
  // zero.
  if (id_len > 0xFFFF / 8) return false;  // ENTL is the ID's bit length in two bytes
  Curve c;
  if (!c.ok()) return false;
  Bn a = c.bn(), b = c.bn();
  Sm2Scalar sa, sb;
  Sm2Point g;
  if (!a || !b || EC_GROUP_get_curve(c.group.get(), nullptr, a.get(), b.get(), c.ctx.get()) != 1 ||
      !put_bn(a.get(), &sa) || !put_bn(b.get(), &sb) ||
      !coords_of(c, EC_GROUP_get0_generator(c.group.get()), &g))
    return false;
  std::vector<uint8_t> in(2);
  frame::put_be16(in.data(), uint16_t(id_len * 8));
  in.insert(in.end(), id, id + id_len);
  // Curve a, b and the generator coordinates were padded to 32 bytes by put_bn, so every part of
  // the hashed string has a fixed width.
  const Sm2Scalar* parts[] = {&sa, &sb, &g.x, &g.y, &pub.x, &pub.y};
  for (const Sm2Scalar* part : parts)
    in.insert(in.end(), part->begin(), part->end());
  const auto digest = hash_once(HashAlg::kSm3, in.data(), in.size());
  std::copy(digest.begin(), digest.end(), z->begin());
  return true;
}

bool sm2_generate(Sm2Scalar* d, Sm2Point* pub) {
  Curve c;
  if (!c.ok()) return false;
  // The limit n - 1 keeps d in 1..n-2, the range sm2_public_of accepts.
  Bn limit(BN_dup(c.n));
  if (!limit || BN_sub_word(limit.get(), 1) != 1) return false;
  Bn v = random_below(limit.get());  // 1..n-2
  return v && put_bn(v.get(), d) && sm2_public_of(*d, pub);
}

bool sm2_public_of(const Sm2Scalar& d, Sm2Point* pub) {
  Curve c;
  if (!c.ok()) return false;
  Bn v = bn_of(d.data());
  Bn top(BN_dup(c.n));
  if (!v || !top || BN_sub_word(top.get(), 1) != 1) return false;
  if (BN_is_zero(v.get()) || BN_cmp(v.get(), top.get()) >= 0) return false;
  Point p = c.point();
  if (!p || EC_POINT_mul(c.group.get(), p.get(), v.get(), nullptr, nullptr, c.ctx.get()) != 1)
    return false;
  return coords_of(c, p.get(), pub);
}

bool sm2_sign_digest(const Sm2Scalar& d, const uint8_t* e, Sm2Scalar* r, Sm2Scalar* s,
                     const Sm2Scalar* fixed_k) {
  Curve c;
  if (!c.ok()) return false;
  Bn dv = bn_of(d.data()), ev = bn_of(e);
  Bn x1 = c.bn(), rv = c.bn(), sv = c.bn(), tmp = c.bn(), inv = c.bn();
  Point kg = c.point();
  if (!dv || !ev || !x1 || !rv || !sv || !tmp || !inv || !kg) return false;
  // d = n - 1 passes this test but makes 1 + d equal n, which has no inverse, so BN_mod_inverse
  // fails below.
  if (BN_is_zero(dv.get()) || BN_cmp(dv.get(), c.n) >= 0) return false;
  // (1 + d)^-1 mod n
  if (BN_copy(tmp.get(), dv.get()) == nullptr || BN_add_word(tmp.get(), 1) != 1) return false;
  if (BN_mod_inverse(inv.get(), tmp.get(), c.n, c.ctx.get()) == nullptr) return false;
  for (int attempt = 0; attempt < 64; ++attempt) {
    Bn k = fixed_k ? bn_of(fixed_k->data()) : random_below(c.n);
    // A fixed k outside 1..n-1 fails instead of being reduced.
    if (!k || BN_is_zero(k.get()) || BN_cmp(k.get(), c.n) >= 0) return false;
    if (EC_POINT_mul(c.group.get(), kg.get(), k.get(), nullptr, nullptr, c.ctx.get()) != 1 ||
        EC_POINT_get_affine_coordinates(c.group.get(), kg.get(), x1.get(), nullptr,
                                        c.ctx.get()) != 1)
      return false;
    // r = (e + x1) mod n; retry when r = 0 or r + k = n
    if (BN_mod_add(rv.get(), ev.get(), x1.get(), c.n, c.ctx.get()) != 1) return false;
    // The sum is taken without reduction: r and k are both below n, so r + k equals n exactly in
    // the case that must be retried.
    if (BN_add(tmp.get(), rv.get(), k.get()) != 1) return false;
    const bool bad_r = BN_is_zero(rv.get()) || BN_cmp(tmp.get(), c.n) == 0;
    if (!bad_r) {
      // s = (1 + d)^-1 (k - r d) mod n
      if (BN_mod_mul(tmp.get(), rv.get(), dv.get(), c.n, c.ctx.get()) != 1 ||
          BN_mod_sub(tmp.get(), k.get(), tmp.get(), c.n, c.ctx.get()) != 1 ||
          BN_mod_mul(sv.get(), inv.get(), tmp.get(), c.n, c.ctx.get()) != 1)
        return false;
      // s = 0 also leads to another attempt; with a fixed k the loop gives up after one.
      if (!BN_is_zero(sv.get())) return put_bn(rv.get(), r) && put_bn(sv.get(), s);
    }
    if (fixed_k) return false;
  }
  return false;
}

bool sm2_verify_digest(const Sm2Point& pub, const uint8_t* e, const Sm2Scalar& r,
                       const Sm2Scalar& s) {
  Curve c;
  if (!c.ok()) return false;
  Point p = point_of(c, pub);
  Bn rv = bn_of(r.data()), sv = bn_of(s.data()), ev = bn_of(e);
  Bn t = c.bn(), x1 = c.bn(), big_r = c.bn();
  Point sum = c.point();
  if (!p || !rv || !sv || !ev || !t || !x1 || !big_r || !sum) return false;
  // Signatures with r or s outside 1..n-1 are refused before any point arithmetic.
  for (const BIGNUM* v : {rv.get(), sv.get()})
    if (BN_is_zero(v) || BN_cmp(v, c.n) >= 0) return false;
  // A zero t would make tP vanish, so such signatures fail.
  if (BN_mod_add(t.get(), rv.get(), sv.get(), c.n, c.ctx.get()) != 1 || BN_is_zero(t.get()))
    return false;
  // (x1, y1) = sG + tP
  if (EC_POINT_mul(c.group.get(), sum.get(), sv.get(), p.get(), t.get(), c.ctx.get()) != 1 ||
      EC_POINT_is_at_infinity(c.group.get(), sum.get()) ||
      EC_POINT_get_affine_coordinates(c.group.get(), sum.get(), x1.get(), nullptr, c.ctx.get()) != 1)
    return false;
  if (BN_mod_add(big_r.get(), ev.get(), x1.get(), c.n, c.ctx.get()) != 1) return false;
  // The signature holds when (e + x1) mod n reproduces r.
  return BN_cmp(big_r.get(), rv.get()) == 0;
}

bool sm2_encrypt(const Sm2Point& pub, const uint8_t* msg, size_t n, std::vector<uint8_t>* out,
                 const Sm2Scalar* fixed_k) {
  Curve c;
  if (!c.ok()) return false;
  // point_of rejects a public point that is off the curve or has out-of-range coordinates before
  // any multiplication.
  Point p = point_of(c, pub);
  Point c1 = c.point(), kp = c.point();
  if (!p || !c1 || !kp) return false;
  for (int attempt = 0; attempt < 64; ++attempt) {
    Bn k = fixed_k ? bn_of(fixed_k->data()) : random_below(c.n);
    if (!k || BN_is_zero(k.get()) || BN_cmp(k.get(), c.n) >= 0) return false;
    Sm2Point c1xy, p2;
    if (EC_POINT_mul(c.group.get(), c1.get(), k.get(), nullptr, nullptr, c.ctx.get()) != 1 ||
        EC_POINT_mul(c.group.get(), kp.get(), nullptr, p.get(), k.get(), c.ctx.get()) != 1 ||
        !coords_of(c, c1.get(), &c1xy) || !coords_of(c, kp.get(), &p2))
      return false;
    // C1 = [k]G and (x2, y2) = [k]P; the key stream is derived from x2 ‖ y2.
    std::vector<uint8_t> t = derive(p2, n);
    // An all-zero key stream would leave the message in clear: draw another k.
    if (n > 0 && all_zero(t)) {
      if (fixed_k) return false;
      continue;
    }
    // out is replaced, not appended to, and laid out as C1 ‖ C3 ‖ C2: 64 + 32 + n bytes.
    out->assign(c1xy.x.begin(), c1xy.x.end());
    out->insert(out->end(), c1xy.y.begin(), c1xy.y.end());
    const auto c3 = check_value(p2, msg, n);
    out->insert(out->end(), c3.begin(), c3.end());
    for (size_t i = 0; i < n; ++i) out->push_back(uint8_t(msg[i] ^ t[i]));
    OPENSSL_cleanse(t.data(), t.size());
    OPENSSL_cleanse(p2.x.data(), kSm2Size);
    OPENSSL_cleanse(p2.y.data(), kSm2Size);
    return true;
  }
  return false;
}

bool sm2_decrypt(const Sm2Scalar& d, const uint8_t* c1, const uint8_t* c3, const uint8_t* c2,
                 size_t n, std::vector<uint8_t>* out) {
  Curve c;
  if (!c.ok()) return false;
  Sm2Point c1xy;
  std::memcpy(c1xy.x.data(), c1, kSm2Size);
  std::memcpy(c1xy.y.data(), c1 + kSm2Size, kSm2Size);
  // C1 is checked to be a curve point before [d]C1 is formed.
  Point p1 = point_of(c, c1xy);
  Bn dv = bn_of(d.data());
  Point dp = c.point();
  Sm2Point p2;
  if (!p1 || !dv || !dp ||
      EC_POINT_mul(c.group.get(), dp.get(), nullptr, p1.get(), dv.get(), c.ctx.get()) != 1 ||
      !coords_of(c, dp.get(), &p2))
    return false;
  std::vector<uint8_t> t = derive(p2, n);
  // An all-zero key stream, which encryption never uses, is refused here as well.
  if (n > 0 && all_zero(t)) return false;
  std::vector<uint8_t> m(n);
  for (size_t i = 0; i < n; ++i) m[i] = uint8_t(c2[i] ^ t[i]);
  const auto u = check_value(p2, m.data(), n);
  OPENSSL_cleanse(t.data(), t.size());
  OPENSSL_cleanse(p2.x.data(), kSm2Size);
  OPENSSL_cleanse(p2.y.data(), kSm2Size);
  // CRYPTO_memcmp compares in constant time; on a mismatch the recovered plaintext is wiped and
  // out is left untouched.
  if (CRYPTO_memcmp(u.data(), c3, u.size()) != 0) {
    OPENSSL_cleanse(m.data(), m.size());
    return false;
  }
  *out = std::move(m);
  return true;
}

}  // namespace firmware
