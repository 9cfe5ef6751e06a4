// SM2 signing and verification through the whole stack, next to OpenSSL's in-process rate for
// the same operation on the same machine.
#include <cstring>
#include <memory>
#include <vector>

#include "bench/openssl_sign.h"
#include "bench/stack.h"
#include "sdf.h"

namespace bench {

namespace {

// The key slot that every session logs into, exports the public key of and signs with.
constexpr unsigned int kKeyIndex = 1;

}  // namespace

std::vector<ExtraMeasurement> extra_measurements(Stack& stack, const std::string&, double seconds) {
  std::vector<ExtraMeasurement> out;
  unsigned char digest[32];
  // A fixed digest that is the same for every run: byte i is i*7+1, so digest[0]=1, digest[1]=8
  // and digest[31]=218. The same 32 bytes go to OpenSSL and to the device.
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i * 7 + 1);

  for (int n : {1, 16}) {
    // OpenSSL in this process, one key per thread.
    std::vector<std::unique_ptr<OpenSslSigner>> local;
    for (int i = 0; i < n; ++i) {
      local.push_back(std::make_unique<OpenSslSigner>());
      local.back()->sign(digest);
    }
    LoadResult ossl_sign = run_load(n, seconds, [&](int t) { return local[size_t(t)]->sign(digest); });
    LoadResult ossl_verify = run_load(n, seconds, [&](int t) { return local[size_t(t)]->verify(digest); });

    if (!stack.open_sessions(n)) return out;
    unsigned char password[] = "k7305219";
    ECCrefPublicKey pub{};
    std::vector<ECCSignature> sigs(static_cast<size_t>(n));
    // Each session logs in, exports the public key and signs once. That leaves a signature in
    // sigs[i] for each thread before the verify load runs. Any failure closes the sessions and
    // returns the rows gathered for earlier n.
    for (int i = 0; i < n; ++i) {
      void* s = stack.session(i);
      if (SDF_GetPrivateKeyAccessRight(s, kKeyIndex, password, 8) != 0 ||
          SDF_ExportSignPublicKey_ECC(s, kKeyIndex, &pub) != 0 ||
          SDF_InternalSign_ECC(s, kKeyIndex, digest, 32, &sigs[size_t(i)]) != 0) {
        stack.close_sessions();
        return out;
      }
    }
    // Each sign overwrites sigs[t], so the verify load below checks whatever signature that
    // thread's session produced last.
    LoadResult sign = run_load(n, seconds, [&](int t) {
      return SDF_InternalSign_ECC(stack.session(t), kKeyIndex, digest, 32, &sigs[size_t(t)]) == 0;
    });
    LoadResult verify = run_load(n, seconds, [&](int t) {
      return SDF_ExternalVerify_ECC(stack.session(t), SGD_SM2_1, &pub, digest, 32, &sigs[size_t(t)]) == 0;
    });
    stack.close_sessions();

    // Each full-stack row takes the OpenSSL rate for the same n as its baseline, so a ratio is
    // printed next to it.
    out.push_back({"openssl SM2 sign in-process", n, ossl_sign, 0, ""});
    out.push_back({"SDF_InternalSign_ECC full stack", n, sign, ossl_sign.ops_per_second,
                   "openssl SM2 sign in-process"});
    out.push_back({"openssl SM2 verify in-process", n, ossl_verify, 0, ""});
    out.push_back({"SDF_ExternalVerify_ECC full stack", n, verify, ossl_verify.ops_per_second,
                   "openssl SM2 verify in-process"});
  }
  return out;
}

}  // namespace bench
