// The key import family's PCI_ checks and pci_ device-level functions.
#include "cardapi/keys/key_import.h"

#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/keys/keys.h"
#include "frame/protocol.h"

namespace cardapi {
namespace {

// Every PCI_ wrapper in this file shares this text, so an invalid session in PCI_ExportSymmKey,
// for example, is logged under the PCI_ImportKeyPair name.
constexpr char kInvalidSessionText[] =
    "PCI_ImportKeyPair The Session Handle Invalid. ret = 0x%08x.";

uint32_t invalid_session() {
  client_log(kLogError, kInvalidSessionText, SDR_INVALID_SESSION);
  return SDR_INVALID_SESSION;
}

// Passes rc through unchanged and logs only on failure. This lets a wrapper tag a device error
// with its own text in one expression.
uint32_t logged(uint32_t rc, const char* text) {
  if (rc != 0) client_log(kLogError, text, rc);
  return rc;
}

// Symmetric key indexes are 1..1024, and the command word carries only their low 8 bits: an
// index above 255 would name another key.
// All three wrappers log the same text.
uint32_t check_symmetric_index(uint32_t key_index) {
  // Index 0 fails with SDR_KEYINDEX_RANGE, as does anything above kSlotField8; 1 is the lowest
  // index that passes.
  if (key_index >= 1 && key_index <= kSlotField8) return 0;
  client_log(kLogError, "pci_get_symmkey_info The key index[%d] Invalid. ret = 0x%08x.",
             int(key_index), SDR_KEYINDEX_RANGE);
  return SDR_KEYINDEX_RANGE;
}

bool is_rsa_import_type(uint32_t key_type) {
  return key_type == kKeyTypeRsaSignImport || key_type == kKeyTypeRsaEncImport;
}

bool is_sm2_key_type(uint32_t key_type) {
  return key_type == kKeyTypeSm2Sign || key_type == kKeyTypeSm2Exchange ||
         key_type == kKeyTypeSm2Enc;
}

}  // namespace

// The algorithm decides which record is read: RSA reads only rsa, and SM2 reads only ecc_pub and
// ecc_priv, so the unused pointers may be null. Any other algorithm returns SDR_NOT_SUPPORTED
// without a log line.
uint32_t PCI_ImportKeyPair(SESSION_CONTEXT* session, uint32_t alg_id, uint32_t key_index,
                           uint32_t key_type, const RSArefPrivateKey* rsa,
                           const ECCrefPublicKey* ecc_pub, const ECCrefPrivateKey* ecc_priv) {
  if (!session_usable(session)) return invalid_session();
  if (alg_id == SGD_RSA) {
    // The key type is checked before the record pointer, so a wrong type is reported as
    // SDR_KEYTYPEERR even when the record is null.
    if (!is_rsa_import_type(key_type)) {
      client_log(kLogError, "PCI_ImportKeyPair The RSA key type %d Invalid. ret = 0x%08x.",
                 int(key_type), SDR_KEYTYPEERR);
      return SDR_KEYTYPEERR;
    }
    if (rsa == nullptr) return SDR_INARGERR;
    // No logged wrapper is used here: pci_import_rsa_keypair logs its own device failures, while
    // its SDR_INARGERR for an unsuitable key goes unlogged.
    return pci_import_rsa_keypair(session, key_index, key_type, *rsa);
  }
  if (alg_id == SGD_SM2) {
    if (!is_sm2_key_type(key_type)) {
      client_log(kLogError, "PCI_ImportKeyPair The SM2 key type %d Invalid. ret = 0x%08x.",
                 int(key_type), SDR_KEYTYPEERR);
      return SDR_KEYTYPEERR;
    }
    if (ecc_pub == nullptr || ecc_priv == nullptr) return SDR_INARGERR;
    // An SM2 device failure is logged twice, once inside pci_import_sm2_keypair and once with this
    // text.
    return logged(pci_import_sm2_keypair(session, key_index, key_type, *ecc_priv, *ecc_pub),
                  "PCI_ImportKeyPair [pci_import_sm2_keypair]. ret = 0x%08x.");
  }
  return SDR_NOT_SUPPORTED;
}

uint32_t PCI_ImportEncKeyPair_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                  uint32_t symm_alg_id, const ECCCipher* cipher,
                                  const uint8_t* pair, uint32_t pair_length, uint32_t flag) {
  if (!session_usable(session)) return invalid_session();
  // The null checks happen here, so the pci_ function can take the cipher by reference.
  if (cipher == nullptr || pair == nullptr) return SDR_INARGERR;
  return logged(pci_import_encryped_sm2_keypair(session, key_index, symm_alg_id, *cipher, pair,
                                                pair_length, flag),
                "PCI_ImportEncKeyPair_ECC [pci_import_encryped_sm2_keypair]. ret = 0x%08x.");
}

uint32_t PCI_ImportSymmKey(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_code,
                           const uint8_t* key, uint32_t key_length, const uint8_t* companion) {
  if (!session_usable(session)) return invalid_session();
  if (key == nullptr || companion == nullptr) return SDR_INARGERR;
  // The key length is not checked at this level; pci_import_symmkey refuses anything over
  // kMaxSymmetricKeyBytes.
  return logged(pci_import_symmkey(session, key_index, key_code, key, key_length, companion),
                "PCI_ImportSymmKey [crypto_import_symmkey]. ret = 0x%08x.");
}

uint32_t PCI_ExportSymmKey(SESSION_CONTEXT* session, uint32_t key_index, uint8_t* key,
                           uint32_t* key_length) {
  if (!session_usable(session)) return invalid_session();
  if (key == nullptr || key_length == nullptr) return SDR_INARGERR;
  // The key and key_length pointers reach DEV_client_export_key unchanged through
  // pci_export_symmkey.
  return logged(pci_export_symmkey(session, key_index, key, key_length),
                "PCI_ExportSymmKey [crypto_export_symmkey]. ret = 0x%08x.");
}

uint32_t PCI_GetSymmKeyInfo(SESSION_CONTEXT* session, uint32_t key_index, uint32_t* key_code,
                            uint8_t* key, uint32_t* key_length, uint8_t* companion) {
  if (!session_usable(session)) return invalid_session();
  if (key_code == nullptr || key == nullptr || key_length == nullptr || companion == nullptr)
    return SDR_INARGERR;
  // The device reply lands in a local SymmKeyInfo first, so the caller's buffers stay untouched
  // when the call fails.
  SymmKeyInfo info;
  const uint32_t rc = logged(pci_get_symmkey_info(session, key_index, &info),
                             "PCI_GetSymmKeyInfo [pci_get_symmkey_info]. ret = 0x%08x.");
  if (rc != 0) return rc;
  *key_code = info.key_code;
  // Always copies kSymmKeyInfoKeyBytes and kKeyCompanionBytes, whatever the stored key's length.
  // The key and companion buffers must hold at least that much, and *key_length reports the field
  // size, not the key's own length.
  std::memcpy(key, info.key, kSymmKeyInfoKeyBytes);
  *key_length = kSymmKeyInfoKeyBytes;
  std::memcpy(companion, info.companion, kKeyCompanionBytes);
  return 0;
}

uint32_t pci_get_symmkey_info(SESSION_CONTEXT* session, uint32_t key_index, SymmKeyInfo* out) {
  // The pci_ functions return SDR_INVALID_SESSION silently; only the PCI_ wrappers log it.
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (const uint32_t rc = check_symmetric_index(key_index); rc != 0) return rc;
  // Only a device failure is logged here, because a range failure was already logged by
  // check_symmetric_index.
  const uint32_t rc = DEV_client_getsymmkeyinfo_process(session->sock, key_index, out);
  if (rc != 0)
    client_log(kLogError,
               "pci_get_symmkey_info [DEV_client_getsymmkeyinfo_process] Get Symmetric Key "
               "Information ERROR, rv is [%08x]",
               rc);
  return rc;
}

uint32_t pci_import_symmkey(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_code,
                            const uint8_t* key, uint32_t key_length, const uint8_t* companion) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (const uint32_t rc = check_symmetric_index(key_index); rc != 0) return rc;
  // The key field holds 32 bytes; a longer key is refused, never cut short.
  if (key_length > kMaxSymmetricKeyBytes) return SDR_INARGERR;
  // Symmetric import uses a DEV_client_import_keypair overload that takes the raw index, code, key
  // and companion instead of a packed slot and a key record.
  return DEV_client_import_keypair(session->sock, key_index, key_code, key, key_length, companion);
}

uint32_t pci_export_symmkey(SESSION_CONTEXT* session, uint32_t key_index, uint8_t* key,
                            uint32_t* key_length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (const uint32_t rc = check_symmetric_index(key_index); rc != 0) return rc;
  // Export takes the raw index together with frame::kKeyKindSymmetric rather than a slot built by
  // key_slot_in_field.
  return DEV_client_export_key(session->sock, frame::kKeyKindSymmetric, key_index, key, key_length);
}

uint32_t pci_import_rsa_keypair(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_type,
                                const RSArefPrivateKey& key) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  // pair is filled only by rsa_device_key_from_private; when that fails, no command is sent.
  RSA_DEVICE_KEY pair;
  // More than 2048 bits or an exponent of 2^24 or more would not arrive whole.
  if (!rsa_device_key_from_private(key, &pair)) return SDR_INARGERR;
  // Type and index are packed into one slot value with an 8-bit index field, the same packing the
  // SM2 import uses.
  const uint32_t rc = DEV_client_import_keypair(
      session->sock, key_slot_in_field(key_type, key_index, kSlotField8), pair);
  if (rc != 0)
    client_log(kLogError,
               "pci_import_rsa_keypair [DEV_client_import_keypair] Import Key Pair ERROR, rv is "
               "[%08x]",
               rc);
  return rc;
}

uint32_t pci_import_sm2_keypair(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_type,
                                const ECCrefPrivateKey& priv, const ECCrefPublicKey& pub) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  // block holds the private d, and its destructor wipes it on every return from this function.
  Sm2WireBlock block;
  wire_block_from_public(pub, &block);
  // d is copied in directly rather than through wire_block_from_private. That function zeroes the
  // whole block first and would erase the x and y just written.
  std::memcpy(block.d(), priv.K + kSm2FieldOffset, kSm2Coord);
  const uint32_t rc = DEV_client_import_keypair(
      session->sock, key_slot_in_field(key_type, key_index, kSlotField8), block);
  if (rc != 0)
    client_log(kLogError,
               "pci_import_sm2_keypair [DEV_client_import_keypair] Import SM2 Key Pair ERROR, rv "
               "is [%08x]",
               rc);
  return rc;
}

uint32_t pci_import_encryped_sm2_keypair(SESSION_CONTEXT* session, uint32_t key_index,
                                         uint32_t symm_alg_id, const ECCCipher& cipher,
                                         const uint8_t* pair, uint32_t pair_length, uint32_t flag) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  // Only flag 0 or 1 is accepted; this check runs before the algorithm check and logs nothing.
  if (flag > 1) return SDR_BUILDER_ARG;
  // SM1 in ECB mode is the only symmetric algorithm accepted for the envelope.
  if (symm_alg_id != SGD_SM1_ECB) {
    client_log(kLogError,
               "pci_import_encryped_sm2_keypair The SM1 key type [%d] Invalid. ret = 0x%08x.",
               int(symm_alg_id), SDR_KEYTYPEERR);
    return SDR_KEYTYPEERR;
  }
  // C and the pair are refused, never cut short, when they exceed their fields.
  if (cipher.L > kEnvelopeKeyField || pair_length > kEnvelopedPairField) return SDR_INARGERR;
  // The slot is always built with the exchange key type, and key_index goes into the 8-bit field
  // as given, without a range check at this level.
  const uint32_t rc = DEV_client_import_encrypted_keypair(
      session->sock, frame::kKeyKindSm2,
      key_slot_in_field(kKeyTypeSm2Exchange, key_index, kSlotField8), cipher, pair, pair_length,
      flag);
  if (rc != 0)
    client_log(kLogError,
               "pci_import_encryped_sm2_keypair [DEV_client_import_encrypted_keypair] Import SM2 "
               "Key Pair ERROR, rv is [%08x]",
               rc);
  return rc;
}

}  // namespace cardapi
