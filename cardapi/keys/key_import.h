// Key import and export: RSA and SM2 key pairs given in clear into a key slot, an SM2 key pair
// that arrives enveloped, symmetric keys under a key index, and symmetric keys read back. None of
// them needs the private-key access right.
//
// The index or slot travels in the last byte of a 32-bit word: symmetric key indexes above 255
// and key slots above 255 (key pairs of key index 128 or more) would name another key, so they are
// refused before anything is sent (SDR_KEYINDEX_RANGE and SDR_BUILDER_ARG; see kSlotField8).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardapi/core/session.h"
#include "cardapi/keys/key_block.h"
#include "cardapi/keys/keys.h"
#include "cardapi/keys/rsa.h"
#include "sdf.h"

namespace cardapi {

inline constexpr size_t kMaxSymmetricKeyBytes = 32;  // the key field of a symmetric import
inline constexpr size_t kKeyCompanionBytes = 32;
inline constexpr size_t kSymmKeyInfoKeyBytes = 16;  // the key bytes of the information reply
inline constexpr size_t kEnvelopeKeyField = 16;     // C of the enveloped import (an SM1 key)
inline constexpr size_t kEnvelopedPairField = kSm2WireBlockSize;  // x ‖ y ‖ d

// A stored symmetric key as its information command reports it.
struct SymmKeyInfo {
  uint32_t key_code = 0;
  uint8_t key[kSymmKeyInfoKeyBytes] = {};
  uint8_t companion[kKeyCompanionBytes] = {};

  SymmKeyInfo() = default;
  SymmKeyInfo(const SymmKeyInfo&) = delete;
  SymmKeyInfo& operator=(const SymmKeyInfo&) = delete;
  ~SymmKeyInfo() { secure_wipe(key, sizeof key); }
};

// --- PCI_ layer -------------------------------------------------------------------------------
uint32_t PCI_ImportKeyPair(SESSION_CONTEXT* session, uint32_t alg_id, uint32_t key_index,
                           uint32_t key_type, const RSArefPrivateKey* rsa,
                           const ECCrefPublicKey* ecc_pub, const ECCrefPrivateKey* ecc_priv);
uint32_t PCI_ImportEncKeyPair_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                  uint32_t symm_alg_id, const ECCCipher* cipher,
                                  const uint8_t* pair, uint32_t pair_length, uint32_t flag);
uint32_t PCI_ImportSymmKey(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_code,
                           const uint8_t* key, uint32_t key_length, const uint8_t* companion);
// key receives at most 32 bytes: a longer reply is refused (SDR_LENGTH_MISMATCH) and nothing is
// written.
uint32_t PCI_ExportSymmKey(SESSION_CONTEXT* session, uint32_t key_index, uint8_t* key,
                           uint32_t* key_length);
// key: 16 bytes, companion: 32 bytes; *key_length is always 16.
uint32_t PCI_GetSymmKeyInfo(SESSION_CONTEXT* session, uint32_t key_index, uint32_t* key_code,
                            uint8_t* key, uint32_t* key_length, uint8_t* companion);

// --- pci_ layer -------------------------------------------------------------------------------
uint32_t pci_get_symmkey_info(SESSION_CONTEXT* session, uint32_t key_index, SymmKeyInfo* out);
uint32_t pci_import_symmkey(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_code,
                            const uint8_t* key, uint32_t key_length, const uint8_t* companion);
uint32_t pci_export_symmkey(SESSION_CONTEXT* session, uint32_t key_index, uint8_t* key,
                            uint32_t* key_length);
uint32_t pci_import_rsa_keypair(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_type,
                                const RSArefPrivateKey& key);
uint32_t pci_import_sm2_keypair(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_type,
                                const ECCrefPrivateKey& priv, const ECCrefPublicKey& pub);
// The pair goes to the encryption slot 2i; the cipher's C (at most 16 bytes) and the enveloped
// pair (at most 96 bytes) must fit their fields.
uint32_t pci_import_encryped_sm2_keypair(SESSION_CONTEXT* session, uint32_t key_index,
                                         uint32_t symm_alg_id, const ECCCipher& cipher,
                                         const uint8_t* pair, uint32_t pair_length, uint32_t flag);

// --- DEV_client_ builders ---------------------------------------------------------------------
// Each refuses index or slot 0 and values above 255 (SDR_BUILDER_ARG, nothing sent).
uint32_t DEV_client_getsymmkeyinfo_process(platform::Socket sock, uint32_t key_index,
                                           SymmKeyInfo* out);
// 0xC01B, one builder per kind of key: a symmetric key (at most 32 bytes, 32-byte companion
// block), an RSA pair in CRT form, an SM2 pair as its wire block x ‖ y ‖ d.
uint32_t DEV_client_import_keypair(platform::Socket sock, uint32_t key_index, uint32_t key_code,
                                   const uint8_t* key, uint32_t key_length,
                                   const uint8_t* companion);
uint32_t DEV_client_import_keypair(platform::Socket sock, uint32_t slot, const RSA_DEVICE_KEY& key);
uint32_t DEV_client_import_keypair(platform::Socket sock, uint32_t slot, const Sm2WireBlock& key);
// Kind 0 only: the reply is the key; more than 32 bytes is refused with SDR_LENGTH_MISMATCH and
// nothing written.
uint32_t DEV_client_export_key(platform::Socket sock, uint32_t kind, uint32_t key_index,
                               uint8_t* key, uint32_t* key_length);
// Kind 2 only (kind 1, RSA, gives SDR_NOT_SUPPORTED with nothing sent).
uint32_t DEV_client_import_encrypted_keypair(platform::Socket sock, uint32_t kind, uint32_t slot,
                                             const ECCCipher& cipher, const uint8_t* pair,
                                             uint32_t pair_length, uint32_t flag);

}  // namespace cardapi
