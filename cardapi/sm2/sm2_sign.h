// SM2 key pair generation, signing and verification of a ready-made 32-byte digest.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

uint32_t PCI_GenerateKeyPair_ECC(SESSION_CONTEXT* session, uint32_t alg_id, uint32_t key_bits,
                                 ECCrefPublicKey* pub, ECCrefPrivateKey* priv);
uint32_t PCI_InternalSign_ECC(SESSION_CONTEXT* session, uint32_t key_index, const uint8_t* data,
                              uint32_t length, ECCSignature* sig);
uint32_t PCI_ExternalSign_ECC(SESSION_CONTEXT* session, uint32_t alg_id,
                              const ECCrefPrivateKey* priv, const uint8_t* data, uint32_t length,
                              ECCSignature* sig);
uint32_t PCI_InternalVerify_ECC(SESSION_CONTEXT* session, uint32_t key_index, const uint8_t* data,
                                uint32_t length, const ECCSignature* sig);
uint32_t PCI_ExternalVerify_ECC(SESSION_CONTEXT* session, uint32_t alg_id,
                                const ECCrefPublicKey* pub, const uint8_t* data, uint32_t length,
                                const ECCSignature* sig);

uint32_t pci_gen_sm2_key(SESSION_CONTEXT* session, uint32_t key_bits, ECCrefPublicKey* pub,
                         ECCrefPrivateKey* priv);
// With priv: signs with that key; without: with the signing slot of key_index. A digest shorter
// than 32 bytes is taken as a big-endian number (right-aligned in the 32-byte field).
uint32_t pci_sm2_sign(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPrivateKey* priv,
                      const uint8_t* digest, uint32_t length, ECCSignature* sig);
uint32_t pci_sm2_verify(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPublicKey* pub,
                        const uint8_t* digest, uint32_t length, const ECCSignature* sig);

}  // namespace cardapi
