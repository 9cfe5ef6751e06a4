// SM4-CBC through the whole stack (2000-byte SDF_Encrypt calls, the most one command carries),
// next to OpenSSL's in-process SM4-CBC over the same sizes on the same machine.
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "bench/stack.h"
#include "sdf.h"

namespace bench {

namespace {

constexpr unsigned int kBlockBytes = 2000;

// One thread's OpenSSL SM4-CBC: a fresh key schedule and IV per call, like a device command.
struct OpenSslSm4 {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr);
  unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char iv[16] = {};
  std::vector<unsigned char> in = std::vector<unsigned char>(kBlockBytes, 0x5A);
  std::vector<unsigned char> out = std::vector<unsigned char>(kBlockBytes + 16);
  ~OpenSslSm4() {
    EVP_CIPHER_free(cipher);
    EVP_CIPHER_CTX_free(ctx);
  }
  bool encrypt() {
    int n = 0, tail = 0;
    return cipher != nullptr && EVP_EncryptInit_ex2(ctx, cipher, key, iv, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
           EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 &&
           EVP_EncryptFinal_ex(ctx, out.data() + n, &tail) == 1 && n + tail == int(kBlockBytes);
  }
};

}  // namespace

std::vector<ExtraMeasurement> cipher_measurements(Stack& stack, const std::string&, double seconds) {
  std::vector<ExtraMeasurement> out;
  const std::string ossl_name = "openssl SM4-CBC 2000 B in-process";
  for (int n : {1, 16}) {
    std::vector<std::unique_ptr<OpenSslSm4>> local;
    for (int i = 0; i < n; ++i) local.push_back(std::make_unique<OpenSslSm4>());
    const LoadResult ossl = run_load(n, seconds, [&](int t) { return local[size_t(t)]->encrypt(); });

    if (!stack.open_sessions(n)) return out;
    // Each session imports the same key: a session key of its own, used on its own connection.
    std::vector<void*> keys(size_t(n), nullptr);
    for (int i = 0; i < n; ++i) {
      if (SDF_ImportKey(stack.session(i), local[0]->key, 16, &keys[size_t(i)]) != 0) {
        stack.close_sessions();
        return out;
      }
    }
    const LoadResult sdf = run_load(n, seconds, [&](int t) {
      OpenSslSm4& buffers = *local[size_t(t)];
      unsigned char iv[16] = {};
      unsigned int length = kBlockBytes;
      return SDF_Encrypt(stack.session(t), keys[size_t(t)], SGD_SM4_CBC, iv, buffers.in.data(),
                         kBlockBytes, buffers.out.data(), &length) == 0;
    });
    stack.close_sessions();  // frees the keys with their sessions

    out.push_back({ossl_name, n, ossl, 0, "", kBlockBytes});
    out.push_back({"SDF_Encrypt SM4-CBC 2000 B full stack", n, sdf, ossl.ops_per_second, ossl_name,
                   kBlockBytes});
  }
  return out;
}

}  // namespace bench
