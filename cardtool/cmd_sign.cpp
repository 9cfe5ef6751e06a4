// digest, sign and verify: SM3 through the device, with the SM2 identity pre-hash (Z of the
// signer's public key and ID) for signatures, as OpenSSL's "-sigopt distid:ID" expects them.
#include <cstring>
#include <memory>
#include <string>

#include "cardapi/include/sdf.h"
#include "cardtool/commands.h"
#include "cardtool/key_codec.h"
#include "cardtool/progress.h"
#include "cardtool/session.h"

namespace cardtool {
namespace {

// The SM2 ID used when --sm2-id is not given.
constexpr char kDefaultId[] = "1234567812345678";
// An SM3 digest is 32 bytes.
constexpr size_t kDigestSize = 32;
// The most data one hash update carries.
constexpr size_t kHashPiece = 1880;
// Files above this size show their progress while they are hashed.
constexpr uint64_t kShowHashProgressFrom = 4u << 20;
// Upper bound of --repeat.
constexpr uint32_t kMaxRepeat = 10000000;

struct Digest {
  uint8_t bytes[kDigestSize] = {};
};

// Why a digest failed: the step, with the library's code when there is one.
struct Failure {
  std::string step;
  uint32_t code = SDR_OK;
  // False when the failure was reading the file; step then holds the read error's message.
  bool has_code = true;
};

int report(const std::string& command, const Failure& f) {
  return f.has_code ? fail_code(command, f.step, f.code) : fail_text(command, f.step);
}

// SM3 of a file on the session; with a key, the identity pre-hash over it and the ID first.
bool device_digest(void* session, const std::string& path, ECCrefPublicKey* key,
                   const std::string& id, Digest* digest, Failure* failure) {
  // A copy because SDF_HashInit takes a non-const pointer to the ID.
  std::string idbuf = id;
  failure->step = key ? "starting the hash with the identity of the key" : "starting the hash";
  // With a key, the key and ID go to SDF_HashInit for the identity pre-hash; without one, a null
  // ID and length 0.
  failure->code = SDF_HashInit(session, SGD_SM3, key,
                               key ? reinterpret_cast<unsigned char*>(idbuf.data()) : nullptr,
                               key ? unsigned(idbuf.size()) : 0);
  if (failure->code != SDR_OK) return false;
  // step is updated before each stage so a failure names the stage in progress.
  failure->step = "hashing " + path;
  uint64_t done = 0;
  std::unique_ptr<Progress> progress;
  std::string error;
  const bool read_ok = read_pieces(
      path, kHashPiece,
      [&](uint64_t size) {
        // Progress is shown only when the size is known and at least 4 MiB; standard input reports
        // 0, so it never shows.
        if (size >= kShowHashProgressFrom) progress = std::make_unique<Progress>("digest", "bytes", size);
      },
      [&](const uint8_t* p, size_t n) {
        // Each piece goes to the device; a failing update returns false, which stops read_pieces.
        failure->code = SDF_HashUpdate(session, const_cast<uint8_t*>(p), unsigned(n));
        done += n;
        if (progress) progress->update(done);
        return failure->code == SDR_OK;
      },
      &error);
  // Checked before read_ok because a failing update also makes read_pieces return false, and the
  // device's code is the better report.
  if (failure->code != SDR_OK) return false;
  if (!read_ok) {
    // The device's hash is left to the end of the session.
    *failure = Failure{error, SDR_OK, false};
    return false;
  }
  failure->step = "finishing the hash";
  unsigned int length = kDigestSize;
  failure->code = SDF_HashFinal(session, digest->bytes, &length);
  // Any length other than 32 bytes is treated as a failure.
  if (failure->code == SDR_OK && length != kDigestSize) failure->code = SDR_LENGTH_MISMATCH;
  return failure->code == SDR_OK;
}

// An SM2 public key from a PEM file.
bool read_public_key(const std::string& path, ECCrefPublicKey* key, std::string* error) {
  Bytes text, der_bytes;
  if (!read_file(path, &text, error)) return false;
  // Both must succeed: a PEM block labelled "PUBLIC KEY", then DER that parses as an SM2 key.
  if (!pem_decode(std::string(text.begin(), text.end()), "PUBLIC KEY", &der_bytes) ||
      !parse_sm2_public_key(der_bytes, key)) {
    *error = path + " holds no SM2 public key in PEM";
    return false;
  }
  return true;
}

std::string identity_of(const Args& args) {
  const std::string* id = args.option("--sm2-id");
  return id ? *id : kDefaultId;
}

}  // namespace

int run_digest(const Args& args) {
  if (args.positional.size() != 1) return fail_usage("digest", "expected one FILE");
  const std::string* pem = args.option("--pubkey");
  // Without --pubkey there is no identity pre-hash, so an ID would have no effect.
  if (args.option("--sm2-id") && !pem) return fail_usage("digest", "--sm2-id needs --pubkey");
  ECCrefPublicKey key{};
  std::string error;
  if (pem && !read_public_key(*pem, &key, &error)) return fail_text("digest", error);
  CardSession card;
  std::string step;
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("digest", step, rc);
  Digest digest;
  Failure failure;
  if (!device_digest(card.handle(), args.positional[0], pem ? &key : nullptr, identity_of(args),
                     &digest, &failure))
    return report("digest", failure);
  return Output(args).write(hex(digest.bytes, kDigestSize) + "\n", false, &error)
             ? kExitOk
             : fail_text("digest", error);
}

int run_sign(const Args& args) {
  // repeat is 1 unless --repeat is given.
  uint32_t index = 0, repeat = 1;
  if (args.positional.size() != 2 || !parse_number(args.positional[0], &index))
    return fail_usage("sign", "expected a key index and a FILE");
  if (const std::string* r = args.option("--repeat");
      r && (!parse_number(*r, &repeat) || repeat == 0 || repeat > kMaxRepeat))
    return fail_usage("sign", "--repeat takes 1 to " + std::to_string(kMaxRepeat));
  Password password;
  std::string error;
  // The password is obtained before the session opens, so a failure here opens nothing.
  if (!password.obtain(index, &error)) return fail_text("sign", error);
  CardSession card;
  std::string step;
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("sign", step, rc);
  ECCrefPublicKey key{};
  // The pre-hash needs the signer's own public key, so it is exported from the same key index.
  if (uint32_t rc = SDF_ExportSignPublicKey_ECC(card.handle(), index, &key); rc != SDR_OK)
    return fail_code("sign", "exporting the signing key of key index " + std::to_string(index), rc);
  Digest digest;
  Failure failure;
  if (!device_digest(card.handle(), args.positional[1], &key, identity_of(args), &digest, &failure))
    return report("sign", failure);
  // The file is hashed before logging in; only the signing steps follow the login.
  AccessRight right(card.handle());
  if (uint32_t rc = right.acquire(index, password); rc != SDR_OK)
    return fail_code("sign", "logging in to key index " + std::to_string(index), rc);
  ECCSignature signature{};
  {
    // The total is 0 for a single signature; progress is counted only when repeat is above 1.
    Progress progress("sign", "signatures", repeat > 1 ? repeat : 0);
    for (uint32_t i = 0; i < repeat; ++i) {
      // Every round signs the same digest; only the last signature is kept and written.
      if (uint32_t rc = SDF_InternalSign_ECC(card.handle(), index, digest.bytes, kDigestSize, &signature);
          rc != SDR_OK)
        return fail_code("sign", "signing with key index " + std::to_string(index), rc);
      if (repeat > 1) progress.update(i + 1);
    }
  }
  // The DER signature is binary, so it is refused on a terminal without -o.
  return Output(args).write(sm2_signature_der(signature), true, &error) ? kExitOk
                                                                        : fail_text("sign", error);
}

int run_verify(const Args& args) {
  if (args.positional.size() != 3) return fail_usage("verify", "expected INDEX or PEM, FILE and SIG");
  const std::string& signer = args.positional[0];
  uint32_t index = 0;
  // A signer word made only of digits is taken as a key index on the device; anything else as the
  // path of a PEM public key.
  const bool by_index = parse_number(signer, &index);
  ECCrefPublicKey key{};
  std::string error;
  if (!by_index && !read_public_key(signer, &key, &error)) return fail_text("verify", error);
  Bytes der_bytes;
  ECCSignature signature{};
  // The signature is read and parsed before the session is opened.
  if (!read_file(args.positional[2], &der_bytes, &error)) return fail_text("verify", error);
  if (!parse_sm2_signature(der_bytes, &signature))
    return fail_text("verify", args.positional[2] + " holds no DER SM2 signature");
  CardSession card;
  std::string step;
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("verify", step, rc);
  if (by_index) {
    if (uint32_t rc = SDF_ExportSignPublicKey_ECC(card.handle(), index, &key); rc != SDR_OK)
      return fail_code("verify", "exporting the signing key of key index " + signer, rc);
  }
  Digest digest;
  Failure failure;
  if (!device_digest(card.handle(), args.positional[1], &key, identity_of(args), &digest, &failure))
    return report("verify", failure);
  // By index the device verifies with its own key; otherwise with the key read from the PEM file.
  const uint32_t rc = by_index
                          ? SDF_InternalVerify_ECC(card.handle(), index, digest.bytes, kDigestSize, &signature)
                          : SDF_ExternalVerify_ECC(card.handle(), SGD_SM2_1, &key, digest.bytes,
                                                   kDigestSize, &signature);
  // A signature that does not match comes back as a failing code and is reported with exit status
  // 1.
  if (rc != SDR_OK) return fail_code("verify", "verifying the signature", rc);
  return Output(args).write("signature OK\n", false, &error) ? kExitOk : fail_text("verify", error);
}

}  // namespace cardtool
