// The recommended SM2 curve as the device's SM2 engines use it: OpenSSL BN/EC objects with owning
// handles, and conversions between them and the device's 32-byte big-endian numbers. Private to the
// engines (sm2_engine.cpp, sm2_exchange_engine.cpp).
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>

#include "devsim/firmware/openssl_ptr.h"
#include "devsim/firmware/sm2_engine.h"

namespace firmware::sm2curve {

using firmware::Bn;
using Point = firmware::EcPoint;

// One curve, context and order per operation: nothing is shared between the device's workers.
struct Curve {
  BnCtx ctx{BN_CTX_new()};
  EcGroup group{EC_GROUP_new_by_curve_name(NID_sm2)};
  const BIGNUM* n = group ? EC_GROUP_get0_order(group.get()) : nullptr;
  const BIGNUM* p = group ? EC_GROUP_get0_field(group.get()) : nullptr;
  bool ok() const { return ctx && group && n && p; }
  Bn bn() const { return Bn(BN_new()); }
  Point point() const { return Point(EC_POINT_new(group.get())); }
};

inline Bn bn_of(const uint8_t* p, size_t n = kSm2Size) { return Bn(BN_bin2bn(p, int(n), nullptr)); }

inline bool put_bn(const BIGNUM* v, Sm2Scalar* out) {
  return BN_bn2binpad(v, out->data(), int(out->size())) == int(out->size());
}

// The curve point with these coordinates; nullptr when a coordinate is not below the field prime
// (OpenSSL would silently reduce it) or the point is not on the curve.
inline Point point_of(const Curve& c, const Sm2Point& p) {
  Bn x = bn_of(p.x.data()), y = bn_of(p.y.data());
  Point pt = c.point();
  if (!x || !y || !pt) return nullptr;
  if (BN_cmp(x.get(), c.p) >= 0 || BN_cmp(y.get(), c.p) >= 0) return nullptr;
  if (EC_POINT_set_affine_coordinates(c.group.get(), pt.get(), x.get(), y.get(), c.ctx.get()) != 1)
    return nullptr;
  if (EC_POINT_is_on_curve(c.group.get(), pt.get(), c.ctx.get()) != 1) return nullptr;
  return pt;
}

inline bool coords_of(const Curve& c, const EC_POINT* pt, Sm2Point* out) {
  Bn x = c.bn(), y = c.bn();
  if (!x || !y) return false;
  if (EC_POINT_get_affine_coordinates(c.group.get(), pt, x.get(), y.get(), c.ctx.get()) != 1)
    return false;
  return put_bn(x.get(), &out->x) && put_bn(y.get(), &out->y);
}

}  // namespace firmware::sm2curve
