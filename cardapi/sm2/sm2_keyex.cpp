// SM2 key agreement: the sponsor's two calls, the responder's one call, and the device-level
// agreement over a context. Every argument the device command cannot carry (an ID beyond its
// 32-byte field, a key longer than a session key holds) is refused before anything is sent.
#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/core/handle_pool.h"
#include "cardapi/core/session_keys.h"
#include "cardapi/keys/keys.h"
#include "cardapi/sm2/sm2.h"
#include "cardapi/sm2/sm2_keyex.h"

namespace cardapi {
namespace {

// What the temporary key pair is generated with; neither is examined.
constexpr uint32_t kTemporaryAlgId = 7;
constexpr uint32_t kTemporaryKeyBits = 256;

// A context is recognised byte for byte (see PCI_GenerateKeyWithECC), so it has no padding.
static_assert(sizeof(AGREEMENT_CONTEXT) == 4 * sizeof(uint32_t) + kAgreementContextId +
                                               sizeof(ECCrefPublicKey) + sizeof(ECCrefPrivateKey));

HandlePool<AGREEMENT_CONTEXT>& agreement_pool() {
  static auto* pool = new HandlePool<AGREEMENT_CONTEXT>;  // lives as long as the process
  return *pool;
}

// A context outside the pool (a copy, or the responder's own) holds a temporary private key.
struct ContextCopy {
  AGREEMENT_CONTEXT context;
  ~ContextCopy() { secure_wipe(&context, sizeof context); }
};

struct AgreedKey {
  uint8_t bytes[kSessionKeyBytes] = {};
  ~AgreedKey() { secure_wipe(bytes, sizeof bytes); }
};

// Key bits the agreement can honour: at least one byte, at most what a SESSION_KEY holds.
bool key_bits_usable(uint32_t key_bits) {
  return key_bits / 8 >= 1 && key_bits <= kAgreementMaxKeyBits;
}

// An ID the command carries: within its 32-byte field, and present when it has bytes.
bool id_usable(const uint8_t* id, uint32_t length) {
  return length <= kAgreementIdField && (id != nullptr || length == 0);
}

// A live context of this pool whose binding word is this session's; SDR_KEYHANDLE for anything
// else, which is then not read at all.
uint32_t find_context(const SESSION_CONTEXT& session, const void* handle, AGREEMENT_CONTEXT* out) {
  if (!agreement_pool().get(handle, out)) return SDR_KEYHANDLE;
  if (out->binding == session_binding_word(session)) return 0;
  secure_wipe(out, sizeof *out);
  return SDR_KEYHANDLE;
}

// Own side of an agreement: binding, key index, key length, ID and the temporary pair, which the
// device makes fresh.
uint32_t start_own_side(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_bits,
                        const uint8_t* id, uint32_t id_length, AGREEMENT_CONTEXT* context) {
  const uint32_t rc = PCI_GenerateKeyPair_ECC(session, kTemporaryAlgId, kTemporaryKeyBits,
                                              &context->temporary_public,
                                              &context->temporary_private);
  if (rc != 0) return rc;
  context->binding = session_binding_word(*session);
  context->key_index = key_index;
  context->key_length = key_bits / 8;
  context->id_length = id_length;
  if (id_length > 0) std::memcpy(context->id, id, id_length);
  return 0;
}

}  // namespace

uint32_t PCI_GenerateAgreementDataWithECC(SESSION_CONTEXT* session, uint32_t key_index,
                                          uint32_t key_bits, const uint8_t* sponsor_id,
                                          uint32_t sponsor_id_length,
                                          ECCrefPublicKey* sponsor_public,
                                          ECCrefPublicKey* sponsor_temporary_public,
                                          void** agreement_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (sponsor_public == nullptr || sponsor_temporary_public == nullptr ||
      agreement_handle == nullptr || !key_bits_usable(key_bits) ||
      !id_usable(sponsor_id, sponsor_id_length))
    return SDR_INARGERR;
  ContextCopy own;
  uint32_t rc = start_own_side(session, key_index, key_bits, sponsor_id, sponsor_id_length,
                               &own.context);
  if (rc != 0) return rc;
  *sponsor_temporary_public = own.context.temporary_public;
  rc = PCI_ExportPublicKey(session, PublicKeyExport::kEncEcc, key_index, sponsor_public);
  if (rc != 0) return rc;
  void* handle = agreement_pool().add(session->id, own.context);
  if (handle == nullptr) return SDR_NOBUFFER;
  *agreement_handle = handle;
  return 0;
}

uint32_t PCI_GenerateKeyWithECC(SESSION_CONTEXT* session, const uint8_t* responder_id,
                                uint32_t responder_id_length,
                                const ECCrefPublicKey* responder_public,
                                const ECCrefPublicKey* responder_temporary_public,
                                const void* agreement_handle, void** key_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (agreement_handle == nullptr || key_handle == nullptr || responder_id == nullptr ||
      !id_usable(responder_id, responder_id_length) || responder_public == nullptr ||
      responder_temporary_public == nullptr)
    return SDR_INARGERR;
  ContextCopy own;
  uint32_t rc = find_context(*session, agreement_handle, &own.context);
  if (rc != 0) return rc;
  ECCrefPublicKey own_public;
  rc = PCI_ExportPublicKey(session, PublicKeyExport::kEncEcc, own.context.key_index, &own_public);
  if (rc != 0) return rc;
  AgreedKey key;
  rc = pci_sm2_agreement_key(session, kSm2Sponsor, &own.context, &own_public, responder_public,
                             responder_temporary_public, responder_id, responder_id_length,
                             key.bytes);
  if (rc != 0) {
    client_log(kLogError, "PCI_GenerateKeyWithECC [crypto_agreement_sm2] error. ret = 0x%08x.", rc);
    return rc;  // the agreement handle stays usable
  }
  void* handle = nullptr;
  rc = issue_session_key(*session, key.bytes, own.context.key_length, &handle);
  if (rc != 0) return rc;
  // The context is spent now. Another session to the same host may have spent it meanwhile:
  // then this key must not exist either.
  const bool spent_here = agreement_pool().remove_if(
      agreement_handle,
      [&](const AGREEMENT_CONTEXT& c) { return std::memcmp(&c, &own.context, sizeof c) == 0; });
  if (!spent_here) {
    destroy_session_key(*session, handle);
    return SDR_KEYHANDLE;
  }
  *key_handle = handle;
  return 0;
}

uint32_t PCI_GenerateAgreementDataAndKeyWithECC(
    SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_bits, const uint8_t* responder_id,
    uint32_t responder_id_length, const uint8_t* sponsor_id, uint32_t sponsor_id_length,
    const ECCrefPublicKey* sponsor_public, const ECCrefPublicKey* sponsor_temporary_public,
    ECCrefPublicKey* responder_public, ECCrefPublicKey* responder_temporary_public,
    void** key_handle) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (!key_bits_usable(key_bits) || !id_usable(responder_id, responder_id_length) ||
      sponsor_id == nullptr || !id_usable(sponsor_id, sponsor_id_length) ||
      sponsor_public == nullptr || sponsor_temporary_public == nullptr ||
      responder_public == nullptr || responder_temporary_public == nullptr ||
      key_handle == nullptr)
    return SDR_INARGERR;
  ContextCopy own;
  uint32_t rc = start_own_side(session, key_index, key_bits, responder_id, responder_id_length,
                               &own.context);
  if (rc != 0) return rc;
  *responder_temporary_public = own.context.temporary_public;
  ECCrefPublicKey own_public;
  rc = PCI_ExportPublicKey(session, PublicKeyExport::kEncEcc, key_index, &own_public);
  if (rc != 0) return rc;
  *responder_public = own_public;
  AgreedKey key;
  rc = pci_sm2_agreement_key(session, kSm2Responder, &own.context, &own_public, sponsor_public,
                             sponsor_temporary_public, sponsor_id, sponsor_id_length, key.bytes);
  if (rc != 0) {
    client_log(kLogError,
               "PCI_GenerateAgreementDataAndKeyWithECC [crypto_agreement_sm2] error. ret = 0x%08x.",
               rc);
    return rc;
  }
  return issue_session_key(*session, key.bytes, own.context.key_length, key_handle);
}

uint32_t pci_sm2_agreement_key(SESSION_CONTEXT* session, uint32_t role,
                               const AGREEMENT_CONTEXT* context, const ECCrefPublicKey* own_public,
                               const ECCrefPublicKey* peer_public,
                               const ECCrefPublicKey* peer_temporary_public,
                               const uint8_t* peer_id, uint32_t peer_id_length, uint8_t* key) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (context == nullptr || peer_id == nullptr || key == nullptr || own_public == nullptr ||
      peer_public == nullptr || peer_temporary_public == nullptr ||
      context->key_length > kSessionKeyBytes)  // key holds at most a session key's bytes
    return SDR_INARGERR;
  Sm2WireBlock own_static, own_temporary, peer_static, peer_temporary;
  wire_block_from_public(*own_public, &own_static);
  wire_block_from_public(context->temporary_public, &own_temporary);
  std::memcpy(own_temporary.d(), context->temporary_private.K + kSm2FieldOffset, kSm2Coord);
  wire_block_from_public(*peer_public, &peer_static);
  wire_block_from_public(*peer_temporary_public, &peer_temporary);
  // The static key is always a stored pair: a key index whose slot the code cannot carry is
  // refused like slot 0, never sent as "key in the payload" with a zero private value.
  const uint32_t slot = key_slot_in_field(kKeyTypeSm2Exchange, context->key_index, kSlotField16);
  uint32_t rc = SDR_BUILDER_ARG;
  if (slot != 0) {
    rc = DEV_client_sm2_keyex(session->sock, slot, &own_static, &own_temporary, &peer_static,
                              &peer_temporary, context->id, context->id_length, peer_id,
                              peer_id_length, key, context->key_length, role);
  }
  if (rc != 0)
    client_log(kLogError, "pci_sm2_agreement_key [DEV_client_sm2_keyex] ERROR, error code is %04x", rc);
  return rc;
}

}  // namespace cardapi
