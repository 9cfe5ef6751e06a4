#include "cardapi/symmetric/hash.h"

#include <cstring>
#include <new>
#include <vector>

#include "cardapi/core/client_log.h"
#include "cardapi/core/command_frame.h"
#include "cardapi/core/dispatch.h"
#include "cardapi/symmetric/sm2_identity.h"

namespace cardapi {
namespace {

constexpr uint32_t kHashCommands[] = {frame::kCmdHashInit, frame::kCmdHashUpdate, frame::kCmdHashFinal};
constexpr size_t kZSize = 32;
// The identity value's input (ID + 194 bytes) goes to the device in one update.
constexpr uint32_t kMaxIdentityId = kHashMaxUpdate - 194;

// Device code of a GM/T 0006 hash identifier, 0 when the device has none.
uint32_t device_code(uint32_t alg_id) {
  switch (alg_id) {
    case SGD_SM3: return 1;
    case SGD_SHA1: return 2;
    case SGD_SHA256: return 3;
    default: return 0;
  }
}

size_t digest_size(uint32_t code) { return code == 2 ? 20 : 32; }

// The three steps on a given context slot, so that the identity value can run on a context of its
// own over the caller's connection without disturbing the caller's running hash.
uint32_t start(platform::Socket sock, std::unique_ptr<HashContext>& slot, uint32_t alg_id) {
  slot.reset(new (std::nothrow) HashContext());  // an unfinished hash before it is freed here
  if (!slot) return SDR_NOBUFFER;
  slot->algorithm = device_code(alg_id);
  if (slot->algorithm == 0) {
    slot.reset();
    return SDR_NOT_SUPPORTED;
  }
  const uint32_t rc = DEV_client_hash_process(sock, kHashInit, slot.get(), nullptr, 0, nullptr, nullptr);
  if (rc != 0) {
    client_log(kLogError, "pci_hash_init [DEV_client_hash_process] Hash init ERROR, rv is [%08x]", rc);
    slot.reset();
  }
  return rc;
}

uint32_t feed(platform::Socket sock, std::unique_ptr<HashContext>& slot, const uint8_t* data,
              uint32_t length) {
  if (!slot) return SDR_INVALID_SESSION;
  uint32_t rc = SDR_INARGERR;
  if (data != nullptr && length <= kHashMaxUpdate) {
    rc = DEV_client_hash_process(sock, kHashUpdate, slot.get(), data, length, nullptr, nullptr);
    if (rc != 0)
      client_log(kLogError, "pci_hash_update [hsm_client_hash_process] Hash Update ERROR, rv is [%08x]", rc);
  }
  if (rc != 0) slot.reset();  // the running hash is lost: a new init is needed
  return rc;
}

uint32_t finish(platform::Socket sock, std::unique_ptr<HashContext>& slot, uint8_t* out,
                unsigned int* out_length) {
  if (!slot) return SDR_INVALID_SESSION;
  const uint32_t rc = DEV_client_hash_process(sock, kHashFinal, slot.get(), nullptr, 0, out, out_length);
  if (rc != 0)
    client_log(kLogError, "pci_hash_final [hsm_client_hash_process] Hash final ERROR, rv is [%08x]", rc);
  slot.reset();
  return rc;
}

// Z = SM3(ENTL ‖ ID ‖ curve ‖ key), computed on the device on a context of its own.
uint32_t identity_value(platform::Socket sock, const ECCrefPublicKey& key, const uint8_t* id,
                        uint32_t id_length, uint8_t* z) {
  // An ID too long for one update is refused before its bytes are read or copied.
  if (id != nullptr && id_length > kMaxIdentityId) return SDR_INARGERR;
  std::vector<uint8_t> input = identity_prehash_input(key, id, id_length);
  std::unique_ptr<HashContext> own;
  uint32_t rc = start(sock, own, SGD_SM3);
  if (rc == 0) rc = feed(sock, own, input.data(), uint32_t(input.size()));
  unsigned int z_length = 0;
  if (rc == 0) rc = finish(sock, own, z, &z_length);
  return rc;
}

}  // namespace

uint32_t PCI_HashInit(SESSION_CONTEXT* session, uint32_t alg_id, const ECCrefPublicKey* key,
                      const uint8_t* id, uint32_t id_length) {
  const uint32_t rc = session_usable(session)
                          ? crypto_hash_init(pci_hash_init, session, alg_id, key, id, id_length)
                          : SDR_INVALID_SESSION;
  if (rc != 0) client_log(kLogError, "PCI_HashInit [crypto_hash_init] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_HashUpdate(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length) {
  const uint32_t rc = session_usable(session)
                          ? crypto_hash_update(pci_hash_update, session, data, length)
                          : SDR_INVALID_SESSION;
  if (rc != 0) client_log(kLogError, "PCI_HashUpdate [crypto_hash_update] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_HashFinal(SESSION_CONTEXT* session, uint8_t* out, unsigned int* out_length) {
  const uint32_t rc = session_usable(session)
                          ? crypto_hash_final(pci_hash_final, session, out, out_length)
                          : SDR_INVALID_SESSION;
  if (rc != 0) client_log(kLogError, "PCI_HashFinal [crypto_hash_final] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t pci_hash_init(SESSION_CONTEXT* session, uint32_t alg_id, const ECCrefPublicKey* key,
                       const uint8_t* id, uint32_t id_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  uint32_t rc = start(session->sock, session->hash, alg_id);
  if (rc != 0 || alg_id != SGD_SM3 || key == nullptr) return rc;
  // A hash that silently lacked its identity value would give signatures nobody can verify, so a
  // failure here ends the new hash and is reported.
  uint8_t z[kZSize];
  rc = identity_value(session->sock, *key, id, id_length, z);
  if (rc == 0) rc = feed(session->sock, session->hash, z, kZSize);
  if (rc != 0) {
    client_log(kLogError, "pci_hash_init [identity value] Hash init ERROR, rv is [%08x]", rc);
    session->hash.reset();
  }
  return rc;
}

uint32_t pci_hash_update(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length) {
  if (!session_usable(session)) {
    if (session != nullptr) session->hash.reset();  // a failed update ends the running hash
    return SDR_INVALID_SESSION;
  }
  return feed(session->sock, session->hash, data, length);
}

uint32_t pci_hash_final(SESSION_CONTEXT* session, uint8_t* out, unsigned int* out_length) {
  if (!session_usable(session)) {
    if (session != nullptr) session->hash.reset();
    return SDR_INVALID_SESSION;
  }
  return finish(session->sock, session->hash, out, out_length);
}

uint32_t DEV_client_hash_process(platform::Socket sock, uint32_t step, HashContext* context,
                                 const uint8_t* data, uint32_t length, uint8_t* out,
                                 unsigned int* out_length) {
  if (context == nullptr || context->algorithm >= 4 || step > kHashFinal) return SDR_BUILDER_ARG;
  if (step == kHashUpdate && (data == nullptr || length == 0)) return SDR_BUILDER_ARG;
  if (step == kHashFinal && (out == nullptr || out_length == nullptr)) return SDR_BUILDER_ARG;
  CommandFrame cmd(kHashCommands[step]);
  frame::ByteWriter& w = cmd.payload();
  if (step == kHashInit) {
    w.put_be32(context->algorithm);
  } else {
    w.put_bytes(context->state.data(), kHashStateSize).put_be32(context->algorithm);
    // The length field carries the low 16 bits only; updates never exceed 1880 bytes.
    if (step == kHashUpdate) w.put_be32(length & 0xFFFF).put_bytes(data, length);
  }
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;
  frame::ByteReader reply = cmd.reply();
  if (step == kHashFinal) {
    // A reply shorter than the digest would hand back bytes the device never sent.
    const size_t n = digest_size(context->algorithm);
    const uint8_t* digest = reply.view(n);
    if (digest == nullptr) return SDR_LENGTH_MISMATCH;
    std::memcpy(out, digest, n);
    *out_length = static_cast<unsigned int>(n);
    return 0;
  }
  const uint8_t* state = reply.view(kHashStateSize);
  if (state == nullptr) return SDR_LENGTH_MISMATCH;
  std::memcpy(context->state.data(), state, kHashStateSize);
  return 0;
}

}  // namespace cardapi
