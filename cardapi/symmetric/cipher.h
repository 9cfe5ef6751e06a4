// Block ciphers through the device: SM1, SSF33, SM4, DES/3DES and SM7 over key handles, and the
// MAC composed from a CBC encryption. A key is a device key index (1..1024) or the bytes of a
// session key (session_keys.h); the device does the cipher, the library only frames and chunks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardapi/core/session.h"
#include "cardapi/core/session_keys.h"
#include "sdf.h"

namespace cardapi {

// The device's cipher steps, one per command (SM1's keystream steps 23 and 24 share a code, as do
// SM7's 40, 41 and 44).
enum CipherStep : uint32_t {
  kStepSm4EcbEnc = 15,
  kStepSm4EcbDec = 16,
  kStepSm4CbcEnc = 17,
  kStepSm4CbcDec = 18,
  kStepSm1EcbEnc = 19,
  kStepSm1EcbDec = 20,
  kStepSm1CbcEnc = 21,
  kStepSm1CbcDec = 22,
  kStepSm1Keystream = 23,  // the data area goes out zero: the device answers keystream
  kStepSm1OfbXor = 24,     // the data goes out; the library XORs it with the answer
  kStepDesEcbEnc = 25,
  kStepDesEcbDec = 26,
  kStepDesCbcEnc = 27,
  kStepDesCbcDec = 28,
  kStep3desEcbEnc = 29,
  kStep3desEcbDec = 30,
  kStep3desCbcEnc = 31,
  kStep3desCbcDec = 32,
  kStepSsf33EcbEnc = 33,
  kStepSsf33EcbDec = 34,
  kStepSsf33CbcEnc = 35,
  kStepSsf33CbcDec = 36,
  kStepSm7EcbEnc = 40,
  kStepSm7EcbDec = 41,
  kStepSm7Keystream = 44,
};

inline constexpr uint32_t kCipherKeyField = 16;  // key field of every payload; DES uses 8 bytes
inline constexpr uint32_t kCipherIvField = 16;   // IV field of SM1, SSF33 and SM4 payloads
inline constexpr uint32_t kDesIvField = 8;       // IV field of DES and 3DES payloads
inline constexpr uint32_t kSm1Chunk = 1984;      // SM1 data per command
inline constexpr uint32_t kSm7MinData = 16;
inline constexpr uint32_t kSm7MaxData = 1968;
inline constexpr uint32_t kSm7IvSize = 8;
inline constexpr uint32_t kMacSize = 16;
inline constexpr uint32_t kMacMaxData = 8192;  // the CBC result is collected in a buffer this size

// --- PCI_ layer -------------------------------------------------------------------------------
// Checks in this order: session, pointers, identifier, key handle (with its length rule); then the
// device-level function of the identifier's cipher.
uint32_t PCI_Encrypt(SESSION_CONTEXT* session, const void* key_handle, uint32_t alg_id, uint8_t* iv,
                     const uint8_t* data, uint32_t length, uint8_t* out, unsigned int* out_length);
uint32_t PCI_Decrypt(SESSION_CONTEXT* session, const void* key_handle, uint32_t alg_id, uint8_t* iv,
                     const uint8_t* data, uint32_t length, uint8_t* out, unsigned int* out_length);
// The last 16 bytes of the CBC encryption of data (1..8192 bytes, no padding added).
uint32_t PCI_CalculateMAC(SESSION_CONTEXT* session, const void* key_handle, uint32_t alg_id,
                          uint8_t* iv, const uint8_t* data, uint32_t length, uint8_t* mac,
                          unsigned int* mac_length);

// --- pci_ layer -------------------------------------------------------------------------------
// All take a resolved key (a device index, or a session key's bytes). *out_length: on entry the
// output capacity for the keystream identifiers (0x108, 0x112, 0x608); on success the output's
// length. SM4, SSF33 and DES leave the IV as it was; SM1 writes the next chaining value into it.
using CipherFunction = uint32_t (*)(SESSION_CONTEXT* session, uint32_t alg_id,
                                    const ResolvedKey& key, uint8_t* iv, const uint8_t* data,
                                    uint32_t length, uint8_t* out, unsigned int* out_length);
uint32_t pci_sm4_encrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);
uint32_t pci_sm4_decrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);
uint32_t pci_ssf33_encrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*,
                           const uint8_t*, uint32_t, uint8_t*, unsigned int*);
uint32_t pci_ssf33_decrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*,
                           const uint8_t*, uint32_t, uint8_t*, unsigned int*);
uint32_t pci_des_encrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);
uint32_t pci_des_decrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);
uint32_t pci_sm1_encrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);
uint32_t pci_sm1_decrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);
uint32_t pci_sm7_encrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);
uint32_t pci_sm7_decrypt(SESSION_CONTEXT*, uint32_t, const ResolvedKey&, uint8_t*, const uint8_t*,
                         uint32_t, uint8_t*, unsigned int*);

// --- DEV_client_ builders ---------------------------------------------------------------------
// One command each. key: 16 key bytes (the index is then not sent), or null to use the device key
// key_index (1..1024) named in the code's upper half. iv: one IV field, required by CBC and
// keystream steps. out receives exactly length result bytes, and nothing unless the result is 0.
// Returns 0, a transport code, the device's status word, SDR_BUILDER_ARG for a refused argument
// (nothing sent), BRIDGE_ERR_BAD_FRAME for data that no frame can carry (nothing sent), or
// SDR_LENGTH_MISMATCH for a reply without length result bytes (SM1: not exactly length).
uint32_t DEV_client_sm4_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                uint32_t length, uint8_t* out);
uint32_t DEV_client_ssf33_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                  const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                  uint32_t length, uint8_t* out);
uint32_t DEV_client_des_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                uint32_t length, uint8_t* out);
// Step 23 sends a zero data area (data may be null) and hands back the device's keystream; step 24
// hands back the device's answer as it is (the caller XORs).
uint32_t DEV_client_sm1_process(platform::Socket sock, uint32_t step, uint32_t key_index,
                                const uint8_t* key, const uint8_t* iv, const uint8_t* data,
                                uint32_t length, uint8_t* out);
// SM7 takes the key bytes only (a device key cannot be used) in a framed command with a check
// byte; iv is 8 bytes for the keystream step, whose data is not sent. length: 16..1968, whole
// 16-byte blocks for steps 40 and 41, whole 8-byte blocks for step 44. The framed reply is checked
// (SDR_SM7_BAD_MARKER, SDR_SM7_CARD_STATUS, SDR_LENGTH_MISMATCH, SDR_SM7_BAD_CHECK) and must carry
// exactly length result bytes.
uint32_t DEV_client_sm7_process(platform::Socket sock, uint32_t step, const uint8_t* key,
                                const uint8_t* iv, const uint8_t* data, uint32_t length,
                                uint8_t* out, unsigned int* out_length);

// The framed SM7 reply's checks as a pure function (sm7_reply.cpp): 0 with *result pointing at
// its n result bytes, or the code of the first check that fails (start marker, card status, length,
// check byte).
uint32_t check_sm7_reply(const uint8_t* payload, size_t payload_length, const uint8_t** result,
                         size_t* result_length);
// The complement of the XOR of n bytes: the check byte of SM7 frames.
uint8_t sm7_check_byte(const uint8_t* p, size_t n);

}  // namespace cardapi
