#include "devsim/firmware/cipher_engine.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <array>
#include <climits>
#include <cstring>
#include <string_view>

namespace firmware {
namespace {

// The public ciphers that carry the device's algorithms.
enum class Base { kSm4, kDes, kDes3 };
constexpr size_t kBases = 3;
constexpr size_t kModes = 3;

// Single DES lives in OpenSSL's legacy provider. It is loaded into a library context of the
// device's own, beside the default provider, so that nothing else in the process changes what
// it fetches. Made once on first use (a function-local static: safe from cardsim's workers) and
// kept for the life of the process.
struct Provided {
  const EVP_CIPHER* ciphers[kBases][kModes] = {};
  const EVP_MD* sm3 = nullptr;
};

const Provided& provided() {
  static const Provided* const loaded = [] {
    auto* p = new Provided;
    OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
    if (lib == nullptr) return p;
    OSSL_PROVIDER_load(lib, "default");
    OSSL_PROVIDER_load(lib, "legacy");  // without it DES is unavailable and its commands fail
    static const char* const kNames[kBases][kModes] = {
        {"SM4-ECB", "SM4-CBC", "SM4-OFB"},
        {"DES-ECB", "DES-CBC", "DES-OFB"},
        {"DES-EDE-ECB", "DES-EDE-CBC", "DES-EDE-OFB"},
    };
    for (size_t b = 0; b < kBases; ++b)
      for (size_t m = 0; m < kModes; ++m)
        p->ciphers[b][m] = EVP_CIPHER_fetch(lib, kNames[b][m], nullptr);
    p->sm3 = EVP_MD_fetch(lib, "SM3", nullptr);
    return p;
  }();
  return *loaded;
}

Base base_of(Cipher cipher) {
  switch (cipher) {
    case Cipher::kDes:
      return Base::kDes;
    case Cipher::kDes3:
    case Cipher::kSm7:
      return Base::kDes3;
    default:
      return Base::kSm4;
  }
}

// The label under which a stand-in derives its key; empty for the real ciphers.
std::string_view stand_in_label(Cipher cipher) {
  switch (cipher) {
    case Cipher::kSm1:
      return "cardsim SM1 stand-in";
    case Cipher::kSsf33:
      return "cardsim SSF33 stand-in";
    case Cipher::kSm7:
      return "cardsim SM7 stand-in";
    default:
      return {};
  }
}

// The key handed to OpenSSL: the key field itself, or for a stand-in the first 16 bytes of
// SM3(label ‖ key field), so that each stand-in differs from SM4 and 3DES under the same key.
bool working_key(Cipher cipher, CipherKey key, std::array<uint8_t, kCipherKeyField>* out) {
  const std::string_view label = stand_in_label(cipher);
  if (label.empty()) {
    std::memcpy(out->data(), key.data(), key.size());
    return true;
  }
  const EVP_MD* sm3 = provided().sm3;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  std::array<uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  const bool ok = sm3 != nullptr && md != nullptr && EVP_DigestInit_ex2(md, sm3, nullptr) == 1 &&
                  EVP_DigestUpdate(md, label.data(), label.size()) == 1 &&
                  EVP_DigestUpdate(md, key.data(), key.size()) == 1 &&
                  EVP_DigestFinal_ex(md, digest.data(), &size) == 1 && size >= out->size();
  EVP_MD_CTX_free(md);
  if (ok) std::memcpy(out->data(), digest.data(), out->size());
  OPENSSL_cleanse(digest.data(), digest.size());
  return ok;
}

}  // namespace

size_t cipher_block_size(Cipher cipher) { return base_of(cipher) == Base::kSm4 ? 16 : 8; }

CipherRun::CipherRun(Cipher cipher, CipherMode mode, bool encrypt, CipherKey key, const uint8_t* iv)
    : block_(cipher_block_size(cipher)), whole_blocks_(mode != CipherMode::kOfb) {
  const EVP_CIPHER* evp = provided().ciphers[size_t(base_of(cipher))][size_t(mode)];
  if (evp == nullptr) return;
  std::array<uint8_t, kCipherKeyField> k{};
  EVP_CIPHER_CTX* ctx = working_key(cipher, key, &k) ? EVP_CIPHER_CTX_new() : nullptr;
  if (ctx != nullptr &&
      EVP_CipherInit_ex2(ctx, evp, k.data(), mode == CipherMode::kEcb ? nullptr : iv,
                         encrypt ? 1 : 0, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1) {
    ctx_ = ctx;
  } else {
    EVP_CIPHER_CTX_free(ctx);
  }
  OPENSSL_cleanse(k.data(), k.size());
}

CipherRun::~CipherRun() { EVP_CIPHER_CTX_free(ctx_); }

bool CipherRun::run(const uint8_t* in, size_t n, uint8_t* out) {
  if (ctx_ == nullptr || (whole_blocks_ && n % block_ != 0) || n > INT_MAX) return false;
  if (n == 0) return true;
  int written = 0;
  return EVP_CipherUpdate(ctx_, out, &written, in, static_cast<int>(n)) == 1 &&
         static_cast<size_t>(written) == n;
}

bool cipher_once(Cipher cipher, CipherMode mode, bool encrypt, CipherKey key, const uint8_t* iv,
                 const uint8_t* in, size_t n, uint8_t* out) {
  CipherRun run(cipher, mode, encrypt, key, iv);
  return run.run(in, n, out);
}

bool cipher_keystream(Cipher cipher, CipherKey key, const uint8_t* iv, size_t n, uint8_t* out) {
  if (n == 0) return true;
  std::memset(out, 0, n);
  return cipher_once(cipher, CipherMode::kOfb, true, key, iv, out, n, out);
}

}  // namespace firmware
