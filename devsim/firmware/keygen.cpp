/*
 * Creates key pairs and converts stored ones into OpenSSL EVP_PKEY objects. SM2 pairs come from
 * sm2_generate, and RSA pairs come from EVP_PKEY_Q_keygen with each number read out as big-endian
 * bytes. The conversions work the other way: they push the stored numbers into an OSSL_PARAM
 * builder and hand the result to EVP_PKEY_fromdata, with or without the private parts.
 */
#include "devsim/firmware/keygen.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <memory>

#include "devsim/firmware/openssl_ptr.h"
#include "devsim/firmware/sm2_engine.h"

namespace firmware {
namespace {

struct ParamsFree {
  // The parameters carry private numbers: wipe them before they are freed.
  void operator()(OSSL_PARAM* params) const {
    // The array ends with an entry whose key is null; each entry before it has its data wiped over
    // data_size bytes.
    for (OSSL_PARAM* p = params; p != nullptr && p->key != nullptr; ++p)
      if (p->data != nullptr) OPENSSL_cleanse(p->data, p->data_size);
    OSSL_PARAM_free(params);
  }
};

template <typename Bytes>
bool get_bn(const EVP_PKEY* key, const char* name, Bytes* out) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return false;
  Bn bn(raw);
  // The output is sized by BN_num_bytes, so it carries no leading zero bytes, which matches the
  // layout RsaKeyPair expects.
  out->assign(static_cast<size_t>(BN_num_bytes(bn.get())), 0);
  BN_bn2bin(bn.get(), out->data());
  return true;
}

template <typename Bytes>
Bn to_bn(const Bytes& bytes) {
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

EVP_PKEY* from_params(const char* type, OSSL_PARAM_BLD* bld, bool with_private) {
  std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(bld));
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  EVP_PKEY* key = nullptr;
  // The selection decides whether the private numbers in params are imported or only the public
  // part.
  int selection = with_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY;
  // The key is not freed here; the caller owns it.
  if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1) return nullptr;
  return key;
}

}  // namespace

bool generate_sm2(Sm2KeyPair* out) {
  Sm2Scalar d;
  Sm2Point pub;
  bool ok = sm2_generate(&d, &pub);
  if (ok) {
    out->d = secret_from(d.data(), d.size());
    out->x = pub.x;
    out->y = pub.y;
  }
  // The scalar's stack copy is wiped whether or not generation succeeded.
  OPENSSL_cleanse(d.data(), d.size());
  return ok;
}

bool generate_rsa(uint32_t bits, RsaKeyPair* out) {
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
  if (!key) return false;
  // The numbers are read in order and && stops at the first failure, so a false result may leave
  // out partly filled.
  out->bits = bits;
  return get_bn(key.get(), OSSL_PKEY_PARAM_RSA_N, &out->n) &&
         get_bn(key.get(), OSSL_PKEY_PARAM_RSA_E, &out->e) &&
         get_bn(key.get(), OSSL_PKEY_PARAM_RSA_D, &out->d) &&
         get_bn(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, &out->p) &&
         get_bn(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, &out->q) &&
         get_bn(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, &out->dp) &&
         get_bn(key.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, &out->dq) &&
         get_bn(key.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &out->qinv);
}

EVP_PKEY* sm2_to_pkey(const Sm2KeyPair& key, bool with_private) {
  ParamBld bld(OSSL_PARAM_BLD_new());
  uint8_t point[1 + 2 * kSm2FieldSize];
  // The public point is passed as 65 bytes: a leading 0x04 byte, then x and then y, 32 bytes each.
  point[0] = 0x04;
  std::copy(key.x.begin(), key.x.end(), point + 1);
  std::copy(key.y.begin(), key.y.end(), point + 1 + kSm2FieldSize);
  // Without the private part no number is built, and the checks below skip d.
  Bn d = with_private ? to_bn(key.d) : nullptr;
  if (!bld || (with_private && !d) ||
      OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) != 1 ||
      OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point) != 1 ||
      (with_private && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1))
    return nullptr;
  return from_params("SM2", bld.get(), with_private);
}

EVP_PKEY* rsa_to_pkey(const RsaKeyPair& key, bool with_private) {
  ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  Bn n = to_bn(key.n), e = to_bn(key.e);
  if (!n || !e || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    return nullptr;
  // These numbers are built and pushed only when with_private is set; otherwise only n and e go
  // into the builder.
  Bn d, p, q, dp, dq, qinv;
  if (with_private) {
    d = to_bn(key.d), p = to_bn(key.p), q = to_bn(key.q);
    dp = to_bn(key.dp), dq = to_bn(key.dq), qinv = to_bn(key.qinv);
    if (!d || !p || !q || !dp || !dq || !qinv ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get()) != 1)
      return nullptr;
  }
  return from_params("RSA", bld.get(), with_private);
}

}  // namespace firmware
