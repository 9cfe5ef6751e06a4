// RSA session keys and digital envelopes, composed in the library from the random-number
// command, public key export and the raw RSA operations: a 16-byte session key is padded into a
// PKCS#1 v1.5 encryption block (block type 2) and RSA-encrypted, or decrypted and unpadded. The
// key index functions use the RSA encryption slot 2i.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"
#include "sdf.h"

namespace cardapi {

inline constexpr int kPaddingEncryptionBlock = 1;  // the only scheme: PKCS#1 v1.5 block type 2
inline constexpr int kPaddingMinFiller = 8;
inline constexpr int kPaddingOverhead = 3 + kPaddingMinFiller;  // 00 02 filler 00
inline constexpr uint32_t kSessionKeyBits = 128;

// block (k bytes) = 00 02 ‖ k - L - 3 non-zero filler bytes ‖ 00 ‖ the L data bytes. The filler
// comes from the operating system's random source. 0, or -1 when L > k - 11, an argument is
// missing, or the random source fails.
int PaddRSAEncData(int scheme, const uint8_t* data, int length, uint8_t* block, int k);
// The data of such a block: 0 and *length = L with the L bytes in data (room for k - 11 bytes), or
// -1 when the block does not begin 00 02, has fewer than 8 filler bytes, or no zero byte ends
// the filler.
int UnpaddRSAEncData(int scheme, const uint8_t* block, int k, uint8_t* data, int* length);

// --- PCI_ layer -------------------------------------------------------------------------------
// Every handle output receives a session key handle (a SESSION_KEY of 16 bytes) on success only.
uint32_t PCI_GenerateKeyWithIPK_RSA(SESSION_CONTEXT* session, uint32_t key_index, uint32_t key_bits,
                                    uint8_t* key, uint32_t* key_length, void** handle);
uint32_t PCI_GenerateKeyWithEPK_RSA(SESSION_CONTEXT* session, uint32_t key_bits,
                                    const RSArefPublicKey* pub, uint8_t* key, uint32_t* key_length,
                                    void** handle);
uint32_t PCI_ImportKeyWithISK_RSA(SESSION_CONTEXT* session, uint32_t key_index, const uint8_t* key,
                                  uint32_t key_length, void** handle);
uint32_t PCI_ExchangeDigitEnvelopeBaseOnRSA(SESSION_CONTEXT* session, uint32_t key_index,
                                            const RSArefPublicKey* pub, const uint8_t* input,
                                            uint32_t input_length, uint8_t* output,
                                            uint32_t* output_length);

}  // namespace cardapi
