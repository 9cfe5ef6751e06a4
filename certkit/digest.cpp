/*
 * Runs certkit's device hashing and SM2 operations on an open Session. A failing step returns its
 * cardapi code OR-ed with a stage constant that names the step, and 0 means success. sm2_digest
 * starts the SM2 identity pre-hash over the key and the fixed signer ID, then hashes two spans in
 * order; verify_digest checks a signature over such a digest and sign_digest signs one with the
 * device's own key. plain_digest hashes with no identity value.
 */
#include "certkit/digest.h"

#include <algorithm>
#include <cstring>

#include "certkit/include/certkit.h"

namespace certkit {

namespace {

uint32_t update_in_pieces(Session& session, std::span<const uint8_t> data) {
  // Sends the data to the device in pieces of at most kHashPiece bytes, with the last piece
  // holding the remainder; an empty span makes no call.
  for (size_t at = 0; at < data.size(); at += kHashPiece) {
    const size_t n = std::min(kHashPiece, data.size() - at);
    const uint32_t code = SDF_HashUpdate(session.handle(), const_cast<uint8_t*>(data.data() + at),
                                         uint32_t(n));
    // Stops at the first failing piece and returns its code with the update stage.
    if (code != 0) return code | CERTKIT_STAGE_HASH_UPDATE;
  }
  return 0;
}

}  // namespace

uint32_t sm2_digest(Session& session, const PublicKey& key, std::span<const uint8_t> first,
                    std::span<const uint8_t> second, Digest* digest) {
  ECCrefPublicKey ecc_key = to_ecc_public_key(key);
  uint8_t id[kSignerIdLength];
  std::memcpy(id, kSignerId, kSignerIdLength);
  uint32_t code = SDF_HashInit(session.handle(), SGD_SM3, &ecc_key, id, kSignerIdLength);
  if (code != 0) return code | CERTKIT_STAGE_HASH_INIT;
  code = update_in_pieces(session, first);
  // The second span is hashed only after the first succeeded, so the digest covers first and then
  // second as one message.
  if (code == 0) code = update_in_pieces(session, second);
  if (code != 0) return code;
  // length starts at the buffer's capacity, and HashFinal writes the digest's actual length back
  // into it.
  digest->length = uint32_t(digest->bytes.size());
  code = SDF_HashFinal(session.handle(), digest->bytes.data(), &digest->length);
  return code == 0 ? 0 : code | CERTKIT_STAGE_HASH_FINAL;
}

uint32_t verify_digest(Session& session, const PublicKey& key, const Digest& digest,
                       const uint8_t* r, const uint8_t* s) {
  ECCrefPublicKey ecc_key = to_ecc_public_key(key);
  ECCSignature signature{};
  // r and s arrive as 32-byte values and are right-aligned in the zeroed signature fields.
  std::memcpy(signature.r + sizeof(signature.r) - kCoordSize, r, kCoordSize);
  std::memcpy(signature.s + sizeof(signature.s) - kCoordSize, s, kCoordSize);
  Digest input = digest;
  const uint32_t code = SDF_ExternalVerify_ECC(session.handle(), SGD_SM2_1, &ecc_key,
                                               input.bytes.data(), input.length, &signature);
  return code == 0 ? 0 : code | CERTKIT_STAGE_VERIFY;
}

uint32_t sign_digest(Session& session, const Digest& digest, uint8_t* signature) {
  uint8_t password[kDeviceKeyPasswordLength];
  std::memcpy(password, kDeviceKeyPassword, kDeviceKeyPasswordLength);
  uint32_t code = SDF_GetPrivateKeyAccessRight(session.handle(), kDeviceKeyIndex, password,
                                               kDeviceKeyPasswordLength);
  // The password copy is zeroed right after the login, whether the login succeeded or not.
  std::memset(password, 0, sizeof(password));
  if (code != 0) return code | CERTKIT_STAGE_ACCESS_RIGHT;
  // A right left held by a failed signature is dropped when the session closes.
  ECCSignature result{};
  Digest input = digest;
  code = SDF_InternalSign_ECC(session.handle(), kDeviceKeyIndex, input.bytes.data(), input.length,
                              &result);
  if (code != 0) return code | CERTKIT_STAGE_SIGN;
  code = SDF_ReleasePrivateKeyAccessRight(session.handle(), kDeviceKeyIndex);
  if (code != 0) return code | CERTKIT_STAGE_RELEASE_RIGHT;
  // Writes r and then s, 64 bytes in all, each taken from the low kCoordSize bytes of its field,
  // and only after the right has been released.
  std::memcpy(signature, result.r + sizeof(result.r) - kCoordSize, kCoordSize);
  std::memcpy(signature + kCoordSize, result.s + sizeof(result.s) - kCoordSize, kCoordSize);
  return 0;
}

uint32_t plain_digest(Session& session, uint32_t algorithm, const uint8_t* data, uint32_t length,
                      uint8_t* out, uint32_t* out_length) {
  uint32_t code = SDF_HashInit(session.handle(), algorithm, nullptr, nullptr, 0);
  if (code != 0) return code | CERTKIT_STAGE_HASH_INIT;
  code = update_in_pieces(session, {data, length});
  if (code != 0) return code;
  // On entry *out_length is the capacity of out. It is updated only on success, so a failed final
  // step leaves the caller's value unchanged.
  unsigned int written = *out_length;
  code = SDF_HashFinal(session.handle(), out, &written);
  if (code != 0) return code | CERTKIT_STAGE_HASH_FINAL;
  *out_length = written;
  return 0;
}

}  // namespace certkit
