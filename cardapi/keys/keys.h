// Keys: key indexes and their device slots, the private-key access right of a session (a password
// login for one key index) and public key export (one device command for RSA and SM2 pairs).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

// Key types that name the signing slot; every other type names the encryption slot.
inline constexpr uint32_t kKeyTypeRsaSign = 1;
inline constexpr uint32_t kKeyTypeRsaEnc = 2;
inline constexpr uint32_t kKeyTypeRsaSignImport = 0x00010001;
inline constexpr uint32_t kKeyTypeRsaEncImport = 0x00010002;
inline constexpr uint32_t kKeyTypeSm2Sign = 0x00020200;
inline constexpr uint32_t kKeyTypeSm2Exchange = 0x00020400;
inline constexpr uint32_t kKeyTypeSm2Enc = 0x00020800;

inline constexpr uint32_t kMinPasswordLength = 8;
inline constexpr uint32_t kMaxPasswordLength = 16;

// Public key export: the device's selector and reply sizes.
inline constexpr uint32_t kSelectRsa = 1;
inline constexpr uint32_t kSelectSm2 = 2;
inline constexpr size_t kRsaModulusField = 256;
inline constexpr size_t kSm2PublicReply = 64;

// The device slot of a key type and key index: key index i owns the signing slot 2i - 1 and the
// encryption slot 2i. Wrapping 32-bit arithmetic (index 0 gives the signing slot 0xFFFFFFFF and
// the encryption slot 0, which the command builders refuse).
uint32_t key_slot(uint32_t key_type, uint32_t key_index);

// Widest slot each wire field can carry: a 32-bit payload word (public key export), the upper half
// of the code or the low half of the login word, the last byte of an import index word.
inline constexpr uint32_t kSlotField32 = 0xFFFFFFFF;
inline constexpr uint32_t kSlotField16 = 0xFFFF;
inline constexpr uint32_t kSlotField8 = 0xFF;

// key_slot() for a slot that travels in a field no wider than field_max: 0, which every command
// builder refuses, when the key index's slot does not fit, so that a large index can never wrap or
// be cut down to the slot of another key (index 0x80000001 would otherwise name slot 1).
uint32_t key_slot_in_field(uint32_t key_type, uint32_t key_index, uint32_t field_max);

// True when the session holds the access right for exactly this key index. Operations on an
// internal private key return SDR_NO_ACCESS_RIGHT without logging or sending when it is false.
bool has_access_right(const SESSION_CONTEXT& session, uint32_t key_index);

// The four public key exports differ only in their record, key type and log texts.
enum class PublicKeyExport { kSignRsa, kEncRsa, kSignEcc, kEncEcc };

// --- PCI_ layer -------------------------------------------------------------------------------
uint32_t PCI_GetPrivateKeyAccessRight(SESSION_CONTEXT* session, uint32_t key_index,
                                      const uint8_t* password, uint32_t length);
uint32_t PCI_GetPrivateKeyAccessRight_Ex(SESSION_CONTEXT* session, uint32_t key_index,
                                         uint32_t qualifier, const uint8_t* password,
                                         uint32_t length);
uint32_t PCI_ReleasePrivateKeyAccessRight(SESSION_CONTEXT* session);
// out is an RSArefPublicKey for the RSA exports, an ECCrefPublicKey for the ECC ones.
uint32_t PCI_ExportPublicKey(SESSION_CONTEXT* session, PublicKeyExport which, uint32_t key_index,
                             void* out);

// --- pci_ layer -------------------------------------------------------------------------------
uint32_t pci_pri_login(SESSION_CONTEXT* session, uint32_t key_index, uint32_t qualifier,
                       const uint8_t* password, uint32_t length);
// Also used by the RSA session-key and envelope functions to learn an internal key's modulus.
uint32_t pci_get_rsa_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            RSArefPublicKey* out);
uint32_t pci_get_sm2_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            ECCrefPublicKey* out);

// --- DEV_client_ builders ---------------------------------------------------------------------
// Login word: signing slot of the key index OR (qualifier << 16); payload word, then the password
// in a zero-padded 16-byte field.
uint32_t DEV_client_priLogin_process(platform::Socket sock, uint32_t login_word,
                                     const uint8_t* password, uint32_t length);

// What the export command hands back: RSA bit count, exponent and the 256-byte right-aligned
// modulus field, or the SM2 x ‖ y.
struct DevicePublicKey {
  uint32_t bits = 0;
  uint32_t exponent = 0;
  uint8_t modulus[kRsaModulusField] = {};
  uint8_t xy[kSm2PublicReply] = {};
};
uint32_t DEV_client_get_pubkey_press(platform::Socket sock, uint32_t selector, uint32_t slot,
                                     DevicePublicKey* out);

}  // namespace cardapi
