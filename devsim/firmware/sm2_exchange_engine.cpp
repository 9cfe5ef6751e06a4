#include "devsim/firmware/sm2_exchange_engine.h"

#include <openssl/crypto.h>

#include <cstring>

#include "devsim/firmware/sm2_curve.h"

namespace firmware {
namespace {

using namespace sm2curve;

// x̄ = 2^w + (x mod 2^w) with w = 127 for a 256-bit order: the low 16 bytes of x, top bit set.
Bn truncated_x(const Sm2Point& p) {
  uint8_t low[kSm2Size / 2];
  std::memcpy(low, p.x.data() + kSm2Size / 2, sizeof low);
  low[0] |= 0x80;
  return bn_of(low, sizeof low);
}

// The private value in 1..n-1 and the public point it gives, or nullptr.
Bn private_of(const Curve& c, const Sm2Scalar& v) {
  Bn b = bn_of(v.data());
  if (!b || BN_is_zero(b.get()) || BN_cmp(b.get(), c.n) >= 0) return nullptr;
  return b;
}

// True when pub is [v]G: a pair whose halves disagree would give a key no peer can derive.
bool pair_matches(const Curve& c, const BIGNUM* v, const EC_POINT* pub) {
  Point q = c.point();
  return q && EC_POINT_mul(c.group.get(), q.get(), v, nullptr, nullptr, c.ctx.get()) == 1 &&
         EC_POINT_cmp(c.group.get(), q.get(), pub, c.ctx.get()) == 0;
}

}  // namespace

Sm2ExchangeInput::~Sm2ExchangeInput() {
  OPENSSL_cleanse(own_d.data(), own_d.size());
  OPENSSL_cleanse(own_r.data(), own_r.size());
}

Sm2ExchangeResult sm2_exchange_key(const Sm2ExchangeInput& in, uint8_t* key, size_t key_len) {
  Curve c;
  if (!c.ok()) return Sm2ExchangeResult::kFailed;
  Point own_pub = point_of(c, in.own_public), own_tmp = point_of(c, in.own_temporary);
  Point peer_pub = point_of(c, in.peer_public), peer_tmp = point_of(c, in.peer_temporary);
  if (!own_pub || !own_tmp || !peer_pub || !peer_tmp) return Sm2ExchangeResult::kBadPoint;
  Bn d = private_of(c, in.own_d), r = private_of(c, in.own_r);
  if (!d || !r) return Sm2ExchangeResult::kBadValue;
  if (!pair_matches(c, d.get(), own_pub.get()) || !pair_matches(c, r.get(), own_tmp.get()))
    return Sm2ExchangeResult::kBadPoint;

  // Identity values: ZA is the sponsor's, ZB the responder's.
  const bool sponsor = in.role == Sm2Role::kSponsor;
  Sm2Scalar z_own, z_peer;
  if (!sm2_identity_digest(in.own_id.id, in.own_id.length, in.own_public, &z_own) ||
      !sm2_identity_digest(in.peer_id.id, in.peer_id.length, in.peer_public, &z_peer))
    return Sm2ExchangeResult::kBadValue;

  // t = (d + x̄·r) mod n;  U = [h·t](P_peer + [x̄_peer]R_peer), h = 1 on this curve.
  Bn x_own = truncated_x(in.own_temporary), x_peer = truncated_x(in.peer_temporary);
  Bn t = c.bn();
  Point sum = c.point(), u = c.point();
  if (!x_own || !x_peer || !t || !sum || !u) return Sm2ExchangeResult::kFailed;
  if (BN_mod_mul(t.get(), x_own.get(), r.get(), c.n, c.ctx.get()) != 1 ||
      BN_mod_add(t.get(), t.get(), d.get(), c.n, c.ctx.get()) != 1 ||
      EC_POINT_mul(c.group.get(), sum.get(), nullptr, peer_tmp.get(), x_peer.get(), c.ctx.get()) != 1 ||
      EC_POINT_add(c.group.get(), sum.get(), sum.get(), peer_pub.get(), c.ctx.get()) != 1 ||
      EC_POINT_mul(c.group.get(), u.get(), nullptr, sum.get(), t.get(), c.ctx.get()) != 1)
    return Sm2ExchangeResult::kFailed;
  if (EC_POINT_is_at_infinity(c.group.get(), u.get())) return Sm2ExchangeResult::kInfinity;
  Sm2Point uxy;
  if (!coords_of(c, u.get(), &uxy)) return Sm2ExchangeResult::kFailed;

  // K = KDF(xU ‖ yU ‖ ZA ‖ ZB, klen)
  uint8_t z[4 * kSm2Size];
  std::memcpy(z, uxy.x.data(), kSm2Size);
  std::memcpy(z + kSm2Size, uxy.y.data(), kSm2Size);
  std::memcpy(z + 2 * kSm2Size, (sponsor ? z_own : z_peer).data(), kSm2Size);
  std::memcpy(z + 3 * kSm2Size, (sponsor ? z_peer : z_own).data(), kSm2Size);
  sm2_kdf(z, sizeof z, key, key_len);
  OPENSSL_cleanse(z, sizeof z);
  OPENSSL_cleanse(uxy.x.data(), kSm2Size);
  OPENSSL_cleanse(uxy.y.data(), kSm2Size);
  return Sm2ExchangeResult::kOk;
}

}  // namespace firmware
