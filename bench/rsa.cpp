// RSA-2048 private operations on a stored key through the whole stack, next to OpenSSL's
// in-process rate for the same operation on the same machine.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "bench/stack.h"
#include "sdf.h"

namespace bench {
namespace {

// The device key index that the session asks access rights for and runs the private operation on.
constexpr unsigned int kKeyIndex = 1;  // provisioned with RSA-2048 pairs
// One RSA-2048 block in bytes. Without padding, both the input and the output of the raw operation
// are exactly this size.
constexpr size_t kBlock = 256;

// One raw RSA-2048 private operation per call, on a key and context of this thread's own.
class OpenSslPrivate {
 public:
  // Each instance makes its own fresh key, so every load thread works on separate key material.
  // RSA_NO_PADDING turns decrypt into a bare private exponentiation of the 256-byte block, the
  // same raw operation the device performs. If any step fails, ok_ stays false.
  OpenSslPrivate() {
    key_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    ctx_ = key_ ? EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr) : nullptr;
    ok_ = ctx_ && EVP_PKEY_decrypt_init(ctx_) == 1 &&
          EVP_PKEY_CTX_set_rsa_padding(ctx_, RSA_NO_PADDING) == 1;
  }
  ~OpenSslPrivate() {
    EVP_PKEY_CTX_free(ctx_);
    EVP_PKEY_free(key_);
  }
  OpenSslPrivate(const OpenSslPrivate&) = delete;
  OpenSslPrivate& operator=(const OpenSslPrivate&) = delete;

  // Returns false without calling OpenSSL when set-up failed. n starts at the output buffer's 256
  // bytes.
  bool run(const unsigned char* in) {
    size_t n = out_.size();
    return ok_ && EVP_PKEY_decrypt(ctx_, out_.data(), &n, in, kBlock) == 1;
  }

 private:
  EVP_PKEY* key_ = nullptr;
  EVP_PKEY_CTX* ctx_ = nullptr;
  bool ok_ = false;
  std::vector<unsigned char> out_ = std::vector<unsigned char>(kBlock);
};

}  // namespace

// For concurrency 1 and then 16, times OpenSSL with one private object per thread and then the
// device through n sessions. Any failure returns only the rows gathered so far, so a failure at 16
// still yields the two rows for 1.
std::vector<ExtraMeasurement> rsa_measurements(Stack& stack, double seconds) {
  std::vector<ExtraMeasurement> out;
  // A number below every 2048-bit modulus.
  std::vector<unsigned char> input(kBlock);
  for (size_t i = 1; i < kBlock; ++i) input[i] = static_cast<unsigned char>(i * 13 + 5);

  for (int n : {1, 16}) {
    std::vector<std::unique_ptr<OpenSslPrivate>> local;
    for (int i = 0; i < n; ++i) local.push_back(std::make_unique<OpenSslPrivate>());
    const LoadResult ossl =
        run_load(n, seconds, [&](int t) { return local[size_t(t)]->run(input.data()); });

    if (!stack.open_sessions(n)) return out;
    unsigned char password[] = "k7305219";
    // One output buffer per thread, so concurrent calls never write the same memory.
    std::vector<std::vector<unsigned char>> results(size_t(n),
                                                    std::vector<unsigned char>(kBlock, 0));
    auto private_op = [&](int t) {
      unsigned int length = 0;
      return SDF_InternalPrivateKeyOperation_RSA(stack.session(t), kKeyIndex, input.data(), kBlock,
                                                 results[size_t(t)].data(), &length) == 0;
    };
    // Each session gets its access right and one untimed call first. A bad key index or access
    // right then ends the measurement before any load runs, instead of being counted as failed
    // operations.
    for (int i = 0; i < n; ++i) {
      if (SDF_GetPrivateKeyAccessRight(stack.session(i), kKeyIndex, password, 8) != 0 ||
          !private_op(i)) {
        stack.close_sessions();
        return out;
      }
    }
    const LoadResult through_stack = run_load(n, seconds, private_op);
    stack.close_sessions();

    out.push_back({"openssl RSA-2048 private in-proc", n, ossl, 0, ""});
    // The stack row carries the OpenSSL rate and that row's name as its baseline, pairing the two
    // for comparison.
    out.push_back({"SDF_InternalPrivateKeyOp_RSA stack", n, through_stack, ossl.ops_per_second,
                   "openssl RSA-2048 private in-proc"});
  }
  return out;
}

}  // namespace bench
