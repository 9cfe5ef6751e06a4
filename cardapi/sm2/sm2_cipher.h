// SM2 encryption and decryption: the ECCCipher record of GM/T 0018 and the cipher string
// C1 ‖ C2 ‖ C3 that the SM2 command builder (DEV_client_sm2_process, sm2.h) takes and returns.
// The device does the arithmetic; the library moves fields.
//
// An ECCCipher carries L bytes of C2 in C, in room the caller provides. The device handles at
// most 136 bytes of plaintext per command, so a record whose L is larger is refused before any of
// its C is read, and nothing is ever written past the L bytes the record or the plaintext names.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

// C2 may be this long in a record that pci_to_sdf_cipher fills.
inline constexpr uint32_t kSm2CipherRecordMaxC2 = 1892;

// Cipher string (C1 ‖ C2 ‖ C3, c2_length + 96 bytes) into the record: SDR_SM2_CIPHER_LEN when
// c2_length is above 1892 or the string is not c2_length + 96 bytes long (nothing written then).
// The record receives C1 right-aligned in x and y, L, C2 in C and C3 in M.
uint32_t pci_to_sdf_cipher(const uint8_t* cipher, uint32_t cipher_length, uint32_t c2_length,
                           ECCCipher* out);
// The record's cipher string into out (room for L + 96 bytes): only for a record whose L the
// caller has checked against the room.
void sdf_to_pci_cipher(const ECCCipher& in, uint8_t* out, uint32_t* out_length);

// --- PCI_ layer -------------------------------------------------------------------------------
uint32_t PCI_ExternalEncrypt_ECC(SESSION_CONTEXT* session, uint32_t alg_id,
                                 const ECCrefPublicKey* pub, const uint8_t* data, uint32_t length,
                                 ECCCipher* out);
uint32_t PCI_ExternalDecrypt_ECC(SESSION_CONTEXT* session, uint32_t alg_id,
                                 const ECCrefPrivateKey* priv, const ECCCipher* cipher,
                                 uint8_t* out, unsigned int* out_length);
// Decrypts with the stored key pair of key_index named by key_type (SGD_SM2_1: the signing slot,
// anything else the encryption slot); needs the session's access right for key_index.
uint32_t PCI_InternalDecryptEx_ECC(SESSION_CONTEXT* session, uint32_t key_index,
                                   uint32_t key_type, const ECCCipher* cipher, uint8_t* out,
                                   unsigned int* out_length);

// --- pci_ layer -------------------------------------------------------------------------------
// With pub: encrypts under that key; without: under the encryption key pair of key_index (the
// session-key functions use this). out receives a record with L = length.
uint32_t pci_sm2_encrypt(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPublicKey* pub,
                         const uint8_t* data, uint32_t length, ECCCipher* out);
// With priv: decrypts with that key; without: with the slot of key_type and key_index. out must
// hold the record's L bytes; *out_length receives L. Records with L above 136 give
// SDR_BUILDER_ARG before anything is read or sent.
uint32_t pci_sm2_decrypt(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_type,
                         const ECCrefPrivateKey* priv, const ECCCipher* cipher, uint8_t* out,
                         unsigned int* out_length);

}  // namespace cardapi
