// The hash family's PCI_ checks and pci_ device-level functions.
#include "cardapi/symmetric/hash.h"

#include <cstring>
#include <new>
#include <vector>

#include "cardapi/core/client_log.h"
#include "cardapi/sm2/sm2.h"

namespace cardapi {
namespace {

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

// The three steps on a given context slot, so that the identity value can run on a context of its
// own over the caller's connection without disturbing the caller's running hash.
uint32_t start(platform::Socket sock, HashContextPtr& slot, uint32_t alg_id) {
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

uint32_t feed(platform::Socket sock, HashContextPtr& slot, const uint8_t* data,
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

uint32_t finish(platform::Socket sock, HashContextPtr& slot, uint8_t* out,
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
  if (!sm2_public_key_on_curve(key)) return SDR_INARGERR;
  std::vector<uint8_t> input = identity_prehash_input(key, id, id_length);
  HashContextPtr own;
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
                          ? pci_hash_init(session, alg_id, key, id, id_length)
                          : SDR_INVALID_SESSION;
  if (rc != 0) client_log(kLogError, "PCI_HashInit [crypto_hash_init] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_HashUpdate(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length) {
  const uint32_t rc = session_usable(session)
                          ? pci_hash_update(session, data, length)
                          : SDR_INVALID_SESSION;
  if (rc != 0) client_log(kLogError, "PCI_HashUpdate [crypto_hash_update] error. ret = 0x%08x.", rc);
  return rc;
}

uint32_t PCI_HashFinal(SESSION_CONTEXT* session, uint8_t* out, unsigned int* out_length) {
  const uint32_t rc = session_usable(session)
                          ? pci_hash_final(session, out, out_length)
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

void FamilyContextDeleter::operator()(HashContext* context) const { delete context; }

}  // namespace cardapi

