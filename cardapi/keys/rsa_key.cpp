// RSA_DEVICE_KEY and its conversions from and to the GM/T 0018 records.
#include <algorithm>
#include <cstring>

#include "cardapi/core/byte_order.h"
#include "cardapi/keys/rsa.h"

namespace cardapi {
namespace {

// Bytes of the modulus and of each CRT value of a key of `bits` bits.
// (Never more than a field holds; the callers keep bits within 2048.)
size_t modulus_bytes(uint32_t bits) { return std::min((size_t(bits) + 7) / 8, kRsaBlock); }
size_t half_bytes(uint32_t bits) { return (modulus_bytes(bits) + 1) / 2; }

// The last n bytes of a field of `from` bytes into the last n bytes of one of `to` bytes.
void copy_tail(uint8_t* to, size_t to_size, const uint8_t* from, size_t from_size, size_t n) {
  std::memcpy(to + to_size - n, from + from_size - n, n);
}

bool fits(uint32_t bits, const uint8_t (&e)[RSAref_MAX_LEN]) {
  if (bits > kRsaMaxBits) return false;
  // An exponent below 2^24 stands in the last three bytes.
  for (size_t i = 0; i + 3 < sizeof e; ++i)
    if (e[i] != 0) return false;
  return true;
}

// bits, e and m, common to both records.
void public_part(uint32_t bits, const uint8_t (&e)[RSAref_MAX_LEN],
                 const uint8_t (&m)[RSAref_MAX_LEN], RSA_DEVICE_KEY* out) {
  out->crt = 1;
  out->bits = bits;
  out->e = bytes_to_u32(e + sizeof e - 4, 4, 1);
  copy_tail(out->m, sizeof out->m, m, sizeof m, modulus_bytes(bits));
}

void clear(RSA_DEVICE_KEY* key) { secure_wipe(key, sizeof *key); }

}  // namespace

RSA_DEVICE_KEY::~RSA_DEVICE_KEY() { clear(this); }

bool rsa_public_key_fits(const RSArefPublicKey& key) { return fits(key.bits, key.e); }
bool rsa_private_key_fits(const RSArefPrivateKey& key) { return fits(key.bits, key.e); }

bool rsa_device_key_from_public(const RSArefPublicKey& key, RSA_DEVICE_KEY* out) {
  clear(out);
  if (!rsa_public_key_fits(key)) return false;
  public_part(key.bits, key.e, key.m, out);
  return true;
}

bool rsa_device_key_from_private(const RSArefPrivateKey& key, RSA_DEVICE_KEY* out) {
  clear(out);
  if (!rsa_private_key_fits(key)) return false;
  public_part(key.bits, key.e, key.m, out);
  const size_t n = modulus_bytes(key.bits), h = half_bytes(key.bits);
  copy_tail(out->d, sizeof out->d, key.d, sizeof key.d, n);
  copy_tail(out->p, kRsaHalf, key.prime[0], kRsaHalf, h);
  copy_tail(out->q, kRsaHalf, key.prime[1], kRsaHalf, h);
  copy_tail(out->dp, kRsaHalf, key.pexp[0], kRsaHalf, h);
  copy_tail(out->dq, kRsaHalf, key.pexp[1], kRsaHalf, h);
  copy_tail(out->qinv, kRsaHalf, key.coef, kRsaHalf, h);
  return true;
}

void rsa_private_from_device_key(const RSA_DEVICE_KEY& key, RSArefPrivateKey* out) {
  std::memset(out, 0, sizeof *out);
  out->bits = key.bits;
  u32_to_bytes(out->e + sizeof out->e - 4, 4, key.e, 1);
  const size_t n = modulus_bytes(key.bits), h = half_bytes(key.bits);
  copy_tail(out->m, sizeof out->m, key.m, sizeof key.m, n);
  copy_tail(out->d, sizeof out->d, key.d, sizeof key.d, n);
  copy_tail(out->prime[0], kRsaHalf, key.p, kRsaHalf, h);
  copy_tail(out->prime[1], kRsaHalf, key.q, kRsaHalf, h);
  copy_tail(out->pexp[0], kRsaHalf, key.dp, kRsaHalf, h);
  copy_tail(out->pexp[1], kRsaHalf, key.dq, kRsaHalf, h);
  copy_tail(out->coef, kRsaHalf, key.qinv, kRsaHalf, h);
}

void rsa_public_from_device_key(const RSA_DEVICE_KEY& key, RSArefPublicKey* out) {
  std::memset(out, 0, sizeof *out);
  out->bits = key.bits;
  u32_to_bytes(out->e + sizeof out->e - 4, 4, key.e, 1);
  copy_tail(out->m, sizeof out->m, key.m, sizeof key.m, modulus_bytes(key.bits));
}

}  // namespace cardapi
