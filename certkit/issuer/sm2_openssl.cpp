/*
 * Wraps OpenSSL for SM2 key pairs: generating them, keeping private keys in PEM files, reading out
 * the raw public point, and signing and verifying over SM3 with a fixed user ID. Signatures leave
 * this code as 64 bytes, r then s. sign converts from OpenSSL's DER form to that layout, and
 * verify rebuilds both the DER form and a public key object from the plain coordinates. bind
 * prepares the digest context for both paths and sets the user ID before digest init. issue_record
 * lays out a certificate record and signs its first kSignedSize bytes in place.
 */
#include "certkit/issuer/sm2_openssl.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace certissue {

namespace {

// The user ID enters the SM2 pre-hash, so signer and verifier must pass the same bytes.
// kUserIdLength excludes the terminating NUL, which sizeof(kUserId) would count as a 17th byte.
constexpr char kUserId[] = "1234567812345678";
constexpr size_t kUserIdLength = 16;
constexpr uint8_t kFormatByte = 1;

// Sm2Key keeps the EVP_PKEY as void* so the header needs no OpenSSL include; this casts it back.
EVP_PKEY* raw(const Sm2Key& key) { return static_cast<EVP_PKEY*>(key.get()); }

struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
struct SigFree {
  void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};

// A digest-sign or digest-verify context bound to key with the fixed user ID. The digest context
// does not own the key context it uses, so the key context is declared first and dies last.
struct BoundContext {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> pctx;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> md;
};

// Makes a fresh key context and digest context. The ID goes on the key context before init, and
// the digest context is handed that key context so the init uses it with the ID already set.
// Returns false on any allocation, ID or init failure; contexts already made are freed by
// BoundContext.
bool bind(EVP_PKEY* key, bool signing, BoundContext* bound) {
  bound->pctx.reset(EVP_PKEY_CTX_new(key, nullptr));
  bound->md.reset(EVP_MD_CTX_new());
  if (!bound->md || !bound->pctx) return false;
  if (EVP_PKEY_CTX_set1_id(bound->pctx.get(), kUserId, kUserIdLength) <= 0) return false;
  EVP_MD_CTX_set_pkey_ctx(bound->md.get(), bound->pctx.get());
  const int ok = signing ? EVP_DigestSignInit(bound->md.get(), nullptr, EVP_sm3(), nullptr, key)
                         : EVP_DigestVerifyInit(bound->md.get(), nullptr, EVP_sm3(), nullptr, key);
  return ok > 0;
}

}  // namespace

void KeyFree::operator()(void* key) const { EVP_PKEY_free(static_cast<EVP_PKEY*>(key)); }

// EVP_PKEY_Q_keygen yields null on failure, which gives an empty Sm2Key.
Sm2Key generate_key() { return Sm2Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2")); }

bool save_key(const Sm2Key& key, const std::string& path, std::string* error) {
  // A private key: readable by its owner only, also when an older file is overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // open's mode only applies when it creates the file, so fchmod makes an existing file 0600 too.
  // Once fdopen succeeds the FILE owns the descriptor and fclose closes it; if fchmod or fdopen
  // fails, the descriptor is closed by hand.
  std::FILE* f = fd < 0 || ::fchmod(fd, 0600) != 0 ? nullptr : ::fdopen(fd, "wb");
  if (f == nullptr) {
    if (fd >= 0) ::close(fd);
    *error = "cannot write " + path;
    return false;
  }
  // Written unencrypted: no cipher and no passphrase.
  const bool ok = PEM_write_PrivateKey(f, raw(key), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  if (!ok) *error = "cannot encode the key into " + path;
  return ok;
}

Sm2Key load_key(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = "cannot read " + path;
    return nullptr;
  }
  Sm2Key key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  // A readable key of any other type is rejected, so callers can treat every returned key as SM2.
  if (!key || !EVP_PKEY_is_a(raw(key), "SM2")) {
    *error = path + " holds no SM2 private key";
    return nullptr;
  }
  return key;
}

certkit::PublicKey public_key(const Sm2Key& key) {
  // 65 bytes hold an uncompressed point: a prefix byte, then 32-byte x and 32-byte y. Any other
  // length leaves out all zero.
  uint8_t point[65] = {};
  size_t length = 0;
  certkit::PublicKey out;
  if (EVP_PKEY_get_octet_string_param(raw(key), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point),
                                      &length) == 1 &&
      length == sizeof(point)) {
    // Byte 0 is the prefix; x is bytes 1..32 and y is bytes 33..64.
    std::copy_n(point + 1, 32, out.x.begin());
    std::copy_n(point + 33, 32, out.y.begin());
  }
  return out;
}

bool sign(const Sm2Key& key, const uint8_t* message, size_t length, uint8_t* signature) {
  BoundContext bound;
  if (!bind(raw(key), true, &bound)) return false;
  // A DER sequence of two 32-byte integers takes at most 2 + 2 × (2 + 33) = 72 bytes, so 128 is
  // enough.
  uint8_t der[128];
  size_t der_length = sizeof(der);
  if (EVP_DigestSign(bound.md.get(), der, &der_length, message, length) != 1) return false;
  const uint8_t* p = der;
  // Parsing the DER back into r and s lets each be left-padded to 32 bytes. For example, an r
  // whose top byte is zero has 31 significant bytes and gets one leading zero.
  std::unique_ptr<ECDSA_SIG, SigFree> sig(d2i_ECDSA_SIG(nullptr, &p, long(der_length)));
  if (!sig) return false;
  // BN_bn2binpad returns -1 when a value does not fit in 32 bytes, which fails the signature.
  return BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), signature, 32) == 32 &&
         BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), signature + 32, 32) == 32;
}

bool verify(const certkit::PublicKey& key, const uint8_t* message, size_t length,
            const uint8_t* signature) {
  uint8_t point[65];
  // Rebuilds the uncompressed point, prefix 0x04 then x then y, which is the form the octet-string
  // parameter takes.
  point[0] = 0x04;
  std::copy(key.x.begin(), key.x.end(), point + 1);
  std::copy(key.y.begin(), key.y.end(), point + 33);
  // Group name and point are enough for EVP_PKEY_fromdata to build a public-only key.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("SM2"), 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point)),
      OSSL_PARAM_construct_end()};
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> from(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  EVP_PKEY* made = nullptr;
  if (!from || EVP_PKEY_fromdata_init(from.get()) <= 0 ||
      EVP_PKEY_fromdata(from.get(), &made, EVP_PKEY_PUBLIC_KEY, params) <= 0) {
    return false;
  }
  // From here pub owns the key and frees it on every later return.
  Sm2Key pub(made);
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only on success. On any failure here they are freed
  // by hand, and BN_free ignores a null pointer.
  if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  uint8_t* der = nullptr;
  // With *der null, i2d_ECDSA_SIG allocates the buffer; OPENSSL_free releases it after the check.
  const int der_length = i2d_ECDSA_SIG(sig.get(), &der);
  if (der_length <= 0) return false;
  BoundContext bound;
  const bool ok = bind(raw(pub), false, &bound) &&
                  EVP_DigestVerify(bound.md.get(), der, size_t(der_length), message, length) == 1;
  OPENSSL_free(der);
  return ok;
}

certkit::CertRecord issue_record(const certkit::Serial& issuer_serial,
                                 const certkit::Serial& serial,
                                 const certkit::PublicKey& subject_key, const Sm2Key& issuer_key) {
  // Layout: byte 0 is the format, bytes 1..6 the issuer serial, 7..12 the serial, 13..14 stay
  // zero, 15..46 x, 47..78 y, then r at 79..110 and s at 111..142. Byte 143 stays zero.
  certkit::CertRecord record{};
  record[0] = kFormatByte;
  std::copy(issuer_serial.begin(), issuer_serial.end(), record.begin() + certkit::kIssuerSerialAt);
  std::copy(serial.begin(), serial.end(), record.begin() + certkit::kSerialAt);
  std::copy(subject_key.x.begin(), subject_key.x.end(), record.begin() + certkit::kPublicXAt);
  std::copy(subject_key.y.begin(), subject_key.y.end(), record.begin() + certkit::kPublicYAt);
  // sign writes r then s starting at kSignatureRAt, so s lands at kSignatureRAt + 32, which equals
  // kSignatureSAt.
  if (!sign(issuer_key, record.data(), certkit::kSignedSize,
            record.data() + certkit::kSignatureRAt)) {
    // A failed signature yields an all-zero record, so its format byte reads 0 instead of
    // kFormatByte.
    record.fill(0);
  }
  return record;
}

}  // namespace certissue
