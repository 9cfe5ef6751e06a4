// The key family's PCI_ checks and pci_ device-level functions: slots, access rights, public
// key export.
#include "cardapi/keys/keys.h"

#include <cstring>

#include "cardapi/core/byte_order.h"
#include "cardapi/core/client_log.h"
#include "cardapi/keys/key_block.h"

namespace cardapi {
namespace {

// Lengths 8 to 16 pass; 16 is also the width of the zero-padded password field that the login
// command sends.
bool password_acceptable(const uint8_t* password, uint32_t length) {
  return password != nullptr && length >= kMinPasswordLength && length <= kMaxPasswordLength;
}

// Both login variants: the plain one passes qualifier 0 and its own failure text.
uint32_t get_access_right(SESSION_CONTEXT* session, uint32_t key_index, uint32_t qualifier,
                          const uint8_t* password, uint32_t length, const char* failure_text) {
  // Both variants log under the PCI_GetPrivateKeyAccessRight name; pci_pri_login checks the
  // session and password again itself.
  if (!session_usable(session)) {
    client_log(kLogError, "PCI_GetPrivateKeyAccessRight The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  if (!password_acceptable(password, length)) {
    client_log(kLogError, "PCI_GetPrivateKeyAccessRight The PassWord Invalid. ret = 0x%08x.",
               SDR_INARGERR);
    return SDR_INARGERR;
  }
  const uint32_t rc =
      pci_pri_login(session, key_index, qualifier, password, length);
  if (rc != 0) {
    client_log(kLogError, failure_text, rc);
    return rc;  // the right held before stays as it was
  }
  // A success replaces any right held for another index, since the session stores one key index
  // and one flag.
  session->access_right_index = int32_t(key_index);
  session->access_right_flag = 1;
  return 0;
}

// pci_get_sm2_pubkey accepts only these three types.
bool is_sm2_key_type(uint32_t key_type) {
  return key_type == kKeyTypeSm2Sign || key_type == kKeyTypeSm2Exchange ||
         key_type == kKeyTypeSm2Enc;
}

// What tells the four public key exports apart.
struct ExportEntry {
  const char* invalid_text;
  const char* failure_text;
  uint32_t key_type;
  bool rsa;
};

const ExportEntry& export_entry(PublicKeyExport which) {
  // The entries follow the order of PublicKeyExport, which the cast below indexes directly. The
  // ECC encryption export uses the exchange type, which key_slot maps to the encryption slot 2i.
  static constexpr ExportEntry kEntries[] = {
      {"PCI_ExportSignPublicKey_RSA The Session Handle Invalid. ret = 0x%08x.",
       "PCI_ExportSignPublicKey_RSA [crypto_get_public_key]. ret = 0x%08x.", kKeyTypeRsaSign, true},
      {"PCI_ExportEncPublicKey_RSA The Session Handle Invalid. ret = 0x%08x.",
       "PCI_ExportEncPublicKey_RSA [crypto_get_public_key]. ret = 0x%08x.", kKeyTypeRsaEnc, true},
      {"PCI_ExportSignPublicKey_ECC The Session Handle Invalid. ret = 0x%08x.",
       "PCI_ExportSignPublicKey_ECC [crypto_get_public_key]. ret = 0x%08x.", kKeyTypeSm2Sign, false},
      {"PCI_ExportEncPublicKey_ECC The Session Handle Invalid. ret = 0x%08x.",
       "PCI_ExportEncPublicKey_ECC [crypto_get_public_key]. ret = 0x%08x.", kKeyTypeSm2Exchange,
       false},
  };
  return kEntries[static_cast<int>(which)];
}

}  // namespace

// Example: key index 3 gives slot 5 for the three signing types and slot 6 for every other type,
// kKeyTypeSm2Exchange included.
uint32_t key_slot(uint32_t key_type, uint32_t key_index) {
  const uint32_t enc_slot = 2u * key_index;
  switch (key_type) {
    case kKeyTypeRsaSign:
    case kKeyTypeRsaSignImport:
    case kKeyTypeSm2Sign:
      return enc_slot - 1u;
    default:
      return enc_slot;
  }
}

uint32_t key_slot_in_field(uint32_t key_type, uint32_t key_index, uint32_t field_max) {
  const uint32_t slot = key_slot(key_type, key_index);
  // Above 0x7FFFFFFF the slot has wrapped onto another key. Index 0 keeps its wrapped signing
  // slot 0xFFFFFFFF where that fits, which the device answers as no such key.
  const bool wrapped = key_index > 0x7FFFFFFF;
  // Examples: index 0x80000001 gives 0 although its signing slot would compute as 1. With the
  // 8-bit field, index 128 gives 0 for encryption slot 256 but keeps signing slot 255.
  return wrapped || slot > field_max ? 0 : slot;
}

bool has_access_right(const SESSION_CONTEXT& session, uint32_t key_index) {
  // The index is stored signed. After a release it is -1, and that cannot match because the flag
  // is then 0.
  return session.access_right_flag != 0 && uint32_t(session.access_right_index) == key_index;
}

uint32_t PCI_GetPrivateKeyAccessRight(SESSION_CONTEXT* session, uint32_t key_index,
                                      const uint8_t* password, uint32_t length) {
  return get_access_right(session, key_index, 0, password, length,
                          "PCI_GetPrivateKeyAccessRight crypto_pri_login, Private login ret = 0x%08x.");
}

uint32_t PCI_GetPrivateKeyAccessRight_Ex(SESSION_CONTEXT* session, uint32_t key_index,
                                         uint32_t qualifier, const uint8_t* password,
                                         uint32_t length) {
  return get_access_right(
      session, key_index, qualifier, password, length,
      "PCI_GetPrivateKeyAccessRight_Ex crypto_pri_login, Private login ret = 0x%08x.");
}

uint32_t PCI_ReleasePrivateKeyAccessRight(SESSION_CONTEXT* session) {
  if (!session_usable(session)) {
    client_log(kLogError,
               "PCI_ReleasePrivateKeyAccessRight The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // Clearing the flag alone already stops has_access_right from matching; the index is reset as
  // well.
  session->access_right_flag = 0;
  session->access_right_index = -1;
  return 0;
}

uint32_t pci_pri_login(SESSION_CONTEXT* session, uint32_t key_index, uint32_t qualifier,
                       const uint8_t* password, uint32_t length) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (!password_acceptable(password, length)) {
    client_log(kLogError, "pci_pri_login The PassWord length[%d] Invalid. ret = 0x%08x.",
               int(length), SDR_INARGERR);
    return SDR_INARGERR;
  }
  // The signing slot sits in the low 16 bits with the qualifier shifted above it; index 3 with
  // qualifier 1 gives 0x00010005. A slot above 0xFFFF becomes 0 there, and the builder refuses
  // that.
  const uint32_t word =
      key_slot_in_field(kKeyTypeSm2Sign, key_index, kSlotField16) | qualifier << 16;
  const uint32_t rc = DEV_client_priLogin_process(session->sock, word, password, length);
  if (rc != 0) {
    // The password itself never reaches the log; its length tells enough.
    client_log(kLogError,
               "pci_pri_login [DEV_client_priLogin_process] Private Key Login ERROR, "
               "pwd length is[%u], rv is [%08x]",
               length, rc);
  }
  return rc;
}

uint32_t PCI_ExportPublicKey(SESSION_CONTEXT* session, PublicKeyExport which, uint32_t key_index,
                             void* out) {
  const ExportEntry& entry = export_entry(which);
  if (!session_usable(session)) {
    client_log(kLogError, entry.invalid_text, SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // The record is written by the wrappers; a missing one is refused before anything is sent.
  uint32_t rc = SDR_INARGERR;
  if (out != nullptr) {
    // The RSA entries treat out as RSArefPublicKey and the ECC entries as ECCrefPublicKey. A null
    // out keeps SDR_INARGERR and is logged with the failure text.
    rc = entry.rsa ? pci_get_rsa_pubkey(session, entry.key_type, key_index,
                                        static_cast<RSArefPublicKey*>(out))
                   : pci_get_sm2_pubkey(session, entry.key_type, key_index,
                                        static_cast<ECCrefPublicKey*>(out));
  }
  if (rc != 0) client_log(kLogError, entry.failure_text, rc);
  return rc;
}

uint32_t pci_get_rsa_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            RSArefPublicKey* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  if (out == nullptr) return SDR_INARGERR;
  DevicePublicKey key;
  // The full 32-bit field is used, so only indexes above 0x7FFFFFFF become slot 0, which the
  // builder refuses.
  const uint32_t rc =
      DEV_client_get_pubkey_press(
      session->sock, kSelectRsa, key_slot_in_field(key_type, key_index, kSlotField32), &key);
  if (rc != 0) {
    client_log(kLogError, "pci_get_rsa_pubkey [DEV_client_get_pubkey_press] Get public key ERROR, rv is [%08x]", rc);
    return rc;
  }
  // Zeroing first leaves the unused leading bytes of m and e at 0, since both are filled
  // right-aligned.
  std::memset(out, 0, sizeof *out);
  out->bits = key.bits;
  // Example: 1024 bits gives n = 128, so the last 128 bytes of the 256-byte device field go to the
  // last 128 bytes of m. The builder has already refused bit counts above RSAref_MAX_BITS.
  const size_t n = (size_t(key.bits) + 7) / 8;
  std::memcpy(out->m + sizeof out->m - n, key.modulus + kRsaModulusField - n, n);
  // The exponent fills the last four bytes of e, using the same byte-order flag 1 that the reply
  // head was read with.
  u32_to_bytes(out->e + sizeof out->e - 4, 4, key.exponent, 1);
  return 0;
}

uint32_t pci_get_sm2_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            ECCrefPublicKey* out) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  // The RSA path takes key_type as given; this path accepts only the three SM2 types.
  if (!is_sm2_key_type(key_type)) {
    client_log(kLogError, "pci_get_sm2_pubkey The SM2 key type index[%d] Invalid. ret = 0x%08x.",
               int(key_type), SDR_KEYTYPEERR);
    return SDR_KEYTYPEERR;
  }
  if (out == nullptr) return SDR_INARGERR;
  DevicePublicKey key;
  const uint32_t rc =
      DEV_client_get_pubkey_press(
      session->sock, kSelectSm2, key_slot_in_field(key_type, key_index, kSlotField32), &key);
  if (rc != 0) {
    client_log(kLogError, "pci_get_sm2_pubkey [DEV_client_get_pubkey_press] Get public key ERROR, rv is [%08x]", rc);
    return rc;
  }
  // public_from_wire_block turns the 64-byte x ‖ y reply into the ECCrefPublicKey record; the
  // builder has already checked that reply's exact length.
  public_from_wire_block(key.xy, out);
  return 0;
}

}  // namespace cardapi
