// Session keys made by the library: fresh random keys handed out wrapped under a device key (KEK)
// or under another key handle (SK), wrapped keys unwrapped back into a handle, plain key bytes
// taken as they are, and the destruction of a handle. Wrapping runs through PCI_Encrypt and
// PCI_Decrypt, so a KEK never leaves the device; the records live in the registry of
// core/session_keys.h.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"

namespace cardapi {

inline constexpr uint32_t kGeneratedKeyBits = 128;
inline constexpr uint32_t kGeneratedKeyBytes = 16;
inline constexpr uint32_t kImportKeyShort = 8;  // SDF_ImportKey also takes single DES keys

// --- PCI_ layer -------------------------------------------------------------------------------
// Wrapping identifiers: SGD_SM4_ECB, SGD_SM1_ECB, SGD_SM1_CBC, SGD_SM4_CBC (SDR_NOT_SUPPORTED
// otherwise); no IV is passed. A failed wrap leaves the new key in *key_handle for the caller to
// destroy.
uint32_t PCI_GenerateKeyWithKEK(SESSION_CONTEXT* session, uint32_t key_bits, uint32_t alg_id,
                                uint32_t kek_index, uint8_t* wrapped, unsigned int* wrapped_length,
                                void** key_handle);
uint32_t PCI_GenerateKeyWithSK(SESSION_CONTEXT* session, uint32_t key_bits, uint32_t alg_id,
                               const void* wrap_handle, uint8_t* wrapped,
                               unsigned int* wrapped_length, void** key_handle);
uint32_t PCI_ImportKeyWithKEK(SESSION_CONTEXT* session, uint32_t alg_id, uint32_t kek_index,
                              const uint8_t* wrapped, uint32_t wrapped_length, void** key_handle);
uint32_t PCI_ImportKeyWithSK(SESSION_CONTEXT* session, uint32_t alg_id, const void* wrap_handle,
                             const uint8_t* wrapped, uint32_t wrapped_length, void** key_handle);
uint32_t PCI_ImportKey(SESSION_CONTEXT* session, const uint8_t* key, uint32_t length,
                       void** key_handle);
// 0 for any handle: only a live session key of this session's host is wiped and freed.
uint32_t PCI_DestroyKey(SESSION_CONTEXT* session, const void* key_handle);

}  // namespace cardapi
