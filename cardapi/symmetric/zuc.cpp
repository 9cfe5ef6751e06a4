// The ZUC family's PCI_ checks and pci_ device-level functions: at most one running operation
// per session, ended by SDF_ZucFinal or by any failure.
#include "cardapi/symmetric/zuc.h"

#include <new>

#include "cardapi/core/client_log.h"
#include "cardapi/core/session_keys.h"
#include "sdf.h"

namespace cardapi {
namespace {

// Mode of a ZUC identifier; 0 for any other value.
uint32_t mode_of(uint32_t alg_id) {
  // pci_zuc_init turns the 0 result into SDR_NOT_SUPPORTED, after discarding the context it has
  // just created.
  switch (alg_id) {
    case SGD_ZUC_KEYSTREAM: return kZucKeystream;
    case SGD_ZUC_EEA3: return kZucConfidentiality;
    case SGD_ZUC_EIA3: return kZucIntegrity;
    default: return 0;
  }
}

// Passes rc through unchanged and logs it with text only when it is nonzero, so each PCI_ wrapper
// can log and return in one expression.
uint32_t logged(uint32_t rc, const char* text) {
  if (rc != 0) client_log(kLogError, text, rc);
  return rc;
}

}  // namespace

uint32_t PCI_ZucInit(SESSION_CONTEXT* session, uint32_t alg_id, const void* key_handle,
                     const uint8_t* iv, const uint8_t* data, uint32_t length, uint8_t* out) {
  // rc starts as SDR_INVALID_SESSION so that an unusable session still reaches the log line below
  // with that code.
  uint32_t rc = SDR_INVALID_SESSION;
  if (session_usable(session)) {
    // The key first; the identifier is the device-level function's to judge.
    ResolvedKey key;
    // The handle is checked against alg_id. key.device_index is passed in both cases, but the key
    // bytes go down only when the handle is a session key.
    rc = resolve_key_handle_for(*session, key_handle, alg_id, &key);
    if (rc == 0)
      rc = pci_zuc_init(session, alg_id, key.device_index,
                        key.is_session_key() ? key.key : nullptr, iv, data, length, out);
  }
  return logged(rc, "PCI_ZucInit [crypto_zuc_init] error. ret = 0x%08x.");
}

uint32_t PCI_ZucUpdate(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length,
                       uint8_t* out) {
  return logged(pci_zuc_update(session, data, length, out),
                "PCI_ZucUpdate [crypto_zuc_update] error. ret = 0x%08x.");
}

uint32_t PCI_ZucFinal(SESSION_CONTEXT* session) {
  return logged(pci_zuc_final(session), "PCI_ZucFinal [crypto_zuc_final] error. ret = 0x%08x.");
}

uint32_t pci_zuc_init(SESSION_CONTEXT* session, uint32_t alg_id, uint32_t key_index,
                      const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                      uint32_t length, uint8_t* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  // A new start ends the running operation; its context is freed, not left behind.
  session->zuc.reset(new (std::nothrow) ZucContext());
  // The nothrow new yields null instead of throwing, hence SDR_NOBUFFER. By this point the
  // previous operation has already been freed.
  if (!session->zuc) return SDR_NOBUFFER;
  session->zuc->mode = mode_of(alg_id);
  // The mode is checked after the new context replaces the old one, so an unsupported identifier
  // also ends any running operation.
  if (session->zuc->mode == 0) {
    session->zuc.reset();
    return SDR_NOT_SUPPORTED;
  }
  const uint32_t rc = DEV_client_zuc_process(session->sock, kZucStart, session->zuc.get(),
                                             key_index, key, iv, data, length, out);
  // A failed start drops the context, so no half-started operation remains for an update to
  // continue.
  if (rc != 0) {
    client_log(kLogError, "pci_zuc_init [DEV_client_zuc_process] ZUC init ERROR, rv is [%08x]", rc);
    session->zuc.reset();
  }
  return rc;
}

uint32_t pci_zuc_update(SESSION_CONTEXT* session, const uint8_t* data, uint32_t length,
                        uint8_t* out) {
  // A missing operation and an unusable session both answer SDR_INVALID_SESSION, and the context
  // is dropped whenever the session pointer is non-null.
  if (!session_usable(session) || !session->zuc) {
    if (session != nullptr) session->zuc.reset();
    return SDR_INVALID_SESSION;
  }
  uint32_t rc = SDR_INARGERR;
  // Null data or a length above 1880 is refused with SDR_INARGERR without sending a command, yet
  // the operation is still ended below.
  if (data != nullptr && length <= kZucMaxUpdate) {
    rc = DEV_client_zuc_process(session->sock, kZucContinue, session->zuc.get(), 0, nullptr,
                                nullptr, data, length, out);
    if (rc != 0)
      client_log(kLogError, "pci_zuc_update [DEV_client_zuc_process] ZUC Update ERROR, rv is [%08x]",
                 rc);
  }
  if (rc != 0) session->zuc.reset();  // the operation must be started again
  return rc;
}

uint32_t pci_zuc_final(SESSION_CONTEXT* session) {
  if (session == nullptr) return SDR_INVALID_SESSION;
  // Success needs both an open socket and a running operation. The context is dropped either way,
  // so a second Final returns SDR_INVALID_SESSION.
  const bool running = session->sock >= 0 && session->zuc != nullptr;
  session->zuc.reset();
  return running ? 0 : SDR_INVALID_SESSION;
}

// Deleting the context runs ZucContext's destructor, which wipes the keystream state before the
// memory is freed.
void FamilyContextDeleter::operator()(ZucContext* context) const { delete context; }

}  // namespace cardapi
