// RSA: key pair generation and the raw (unpadded) public and private operations, all done by the
// device. An external operation carries its key in the command; an internal one names a device
// slot and carries none. The library's own key record, RSA_DEVICE_KEY, is what the commands carry,
// converted from and to the GM/T 0018 records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

inline constexpr uint32_t kRsaMinBits = 1024;
inline constexpr uint32_t kRsaMaxBits = RSAref_MAX_BITS;
inline constexpr uint32_t kRsaGeneratedExponent = 65537;
// The key prefix of a command carries only the low 24 bits of the public exponent.
inline constexpr uint32_t kRsaExponentLimit = 1u << 24;
inline constexpr size_t kRsaBlock = RSAref_MAX_LEN;  // m, d, input and result fields: 256
inline constexpr size_t kRsaHalf = RSAref_MAX_PLEN;  // p, q, dp, dq, qinv fields: 128

// The key as the commands carry it; every number big-endian and right-aligned in its field. Its
// bytes are wiped when it goes.
struct RSA_DEVICE_KEY {
  uint32_t bits = 0;
  uint32_t e = 0;    // the public exponent as a number
  uint32_t crt = 0;  // 1: the private part is p, q, dp, dq, qinv (every record the library builds)
  uint8_t m[kRsaBlock] = {};
  uint8_t d[kRsaBlock] = {};
  uint8_t p[kRsaHalf] = {};
  uint8_t q[kRsaHalf] = {};
  uint8_t dp[kRsaHalf] = {};
  uint8_t dq[kRsaHalf] = {};
  uint8_t qinv[kRsaHalf] = {};

  RSA_DEVICE_KEY() = default;
  RSA_DEVICE_KEY(const RSA_DEVICE_KEY&) = delete;
  RSA_DEVICE_KEY& operator=(const RSA_DEVICE_KEY&) = delete;
  ~RSA_DEVICE_KEY();
};

// True when a record's key can travel whole: at most 2048 bits, and an exponent below 2^24 (every
// byte of `e` before its last three zero), so that nothing of it is cut off on the way.
bool rsa_public_key_fits(const RSArefPublicKey& key);
bool rsa_private_key_fits(const RSArefPrivateKey& key);

// Conversions, with n = (bits + 7) / 8 bytes of m and d and h = (n + 1) / 2 bytes of each CRT
// value. The record is zeroed first and its CRT flag set; false (and the record left zero) for a
// key that does not fit (see above).
bool rsa_device_key_from_public(const RSArefPublicKey& key, RSA_DEVICE_KEY* out);
bool rsa_device_key_from_private(const RSArefPrivateKey& key, RSA_DEVICE_KEY* out);
// Every field of the output record is written (zeroed first); the key's bits must be <= 2048.
void rsa_private_from_device_key(const RSA_DEVICE_KEY& key, RSArefPrivateKey* out);
void rsa_public_from_device_key(const RSA_DEVICE_KEY& key, RSArefPublicKey* out);

enum RsaOperation : uint32_t {
  kRsaPublicOperation = 0,
  kRsaPrivateOperation = 1,
  kRsaGenerate = 2
};

// --- PCI_ layer -------------------------------------------------------------------------------
uint32_t PCI_GenerateKeyPair_RSA(SESSION_CONTEXT* session, uint32_t bits, RSArefPublicKey* pub,
                                 RSArefPrivateKey* priv);
uint32_t PCI_ExternalPublicKeyOperation_RSA(SESSION_CONTEXT* session, const RSArefPublicKey* key,
                                            const uint8_t* input, uint32_t length, uint8_t* output,
                                            uint32_t* output_length);
uint32_t PCI_ExternalPrivateKeyOperation_RSA(SESSION_CONTEXT* session, const RSArefPrivateKey* key,
                                             const uint8_t* input, uint32_t length, uint8_t* output,
                                             uint32_t* output_length);
uint32_t PCI_InternalPublicKeyOperation_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                            const uint8_t* input, uint32_t length, uint8_t* output,
                                            uint32_t* output_length);
uint32_t PCI_InternalPrivateKeyOperation_RSA(SESSION_CONTEXT* session, uint32_t key_index,
                                             const uint8_t* input, uint32_t length, uint8_t* output,
                                             uint32_t* output_length);

// --- pci_ layer -------------------------------------------------------------------------------
// A fresh pair of `bits` bits with e = 65537, not stored in the device; d stays zero (the device
// hands out the CRT values only). Both records are written only on success.
uint32_t pci_gen_rsa_key(SESSION_CONTEXT* session, uint32_t bits, RSArefPublicKey* pub,
                         RSArefPrivateKey* priv);
// With a key: that key (an exponent of 2^24 or more, or more than 2048 bits, gives SDR_INARGERR).
// Without: the slot key_slot(key_type, key_index). output receives `length` bytes.
uint32_t pci_rsa_public_opr(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                            const RSArefPublicKey* key, const uint8_t* input, uint32_t length,
                            uint8_t* output, uint32_t* output_length);
// With a key: 1024..2048 bits in steps of 8 (else SDR_KEYLENERR) and an input of exactly its
// length (else SDR_INARGERR). Without: the slot key_slot(key_type, key_index).
uint32_t pci_rsa_private_opr(SESSION_CONTEXT* session, uint32_t key_type, uint32_t key_index,
                             const RSArefPrivateKey* key, const uint8_t* input, uint32_t length,
                             uint8_t* output, uint32_t* output_length);

// --- DEV_client_ builder ----------------------------------------------------------------------
// One RSA command. slot (in the code's upper 16 bits) names a stored key; without one (slot 0) the
// command needs key, whose numbers it carries (an internal key's fields travel as zeros).
//   kRsaPublicOperation:  input (length bytes, right-aligned in 256) -> output, *output_length =
//                         length; with key, length must be bits / 8
//   kRsaPrivateOperation: likewise, over the CRT values (p, q, dp, dq, qinv) of key
//   kRsaGenerate:         key's bits and e -> key receives m and the CRT values (60-second wait)
// A record whose CRT flag is clear travels in the plain form (m and d) instead. Returns 0, a
// transport code, the device's status word, SDR_BUILDER_ARG for a refused argument (nothing is
// sent), or SDR_LENGTH_MISMATCH for a reply too short for its fields or a result that does not fit
// `length` bytes. The outputs are written only when the result is 0.
uint32_t DEV_client_rsa_process(platform::Socket sock, uint32_t operation, uint32_t slot,
                                RSA_DEVICE_KEY* key, const uint8_t* input, uint32_t length,
                                uint8_t* output, uint32_t* output_length);

}  // namespace cardapi
