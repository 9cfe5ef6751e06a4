// Public key export: one device command (0xC013) for RSA and SM2 key pairs, converted into the
// GM/T 0018 records.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

inline constexpr uint32_t kSelectRsa = 1;
inline constexpr uint32_t kSelectSm2 = 2;
inline constexpr size_t kRsaModulusField = 256;
inline constexpr size_t kSm2PublicReply = 64;

uint32_t PCI_ExportSignPublicKey_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                     RSArefPublicKey* out);
uint32_t PCI_ExportEncPublicKey_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                    RSArefPublicKey* out);
uint32_t PCI_ExportSignPublicKey_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                     ECCrefPublicKey* out);
uint32_t PCI_ExportEncPublicKey_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                    ECCrefPublicKey* out);

// Also used by the RSA session-key and envelope functions to learn an internal key's modulus.
uint32_t pci_get_rsa_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            RSArefPublicKey* out);
uint32_t pci_get_sm2_pubkey(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            ECCrefPublicKey* out);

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
