// SM2: key pair generation, signing and verification of a ready-made 32-byte digest, the one SM2
// command builder, and the signer's identity value that the hash family digests first.
#pragma once

#include <cstdint>
#include <vector>

#include "cardapi/core/session.h"
#include "cardapi/keys/key_block.h"
#include "sdf.h"

namespace cardapi {

enum Sm2Operation : uint32_t {
  kSm2Encrypt = 0,
  kSm2Decrypt = 1,
  kSm2Generate = 2,
  kSm2Sign = 3,
  kSm2Verify = 4,
};

inline constexpr uint32_t kSm2MaxPlain = 136;      // plaintext and C2, per command
inline constexpr uint32_t kSm2CipherOverhead = 96;  // C1 (64) and C3 (32)
inline constexpr uint32_t kSm2DigestSize = 32;
inline constexpr uint32_t kSm2VerifyInput = 96;    // digest ‖ r ‖ s

// The user ID taken when the caller gives none.
inline constexpr char kDefaultSm2Id[] = "1234567812345678";
inline constexpr uint32_t kDefaultSm2IdLength = 16;

// ENTL (bit length of the ID, 2 bytes big-endian) ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ xA ‖ yA: ID length + 194
// bytes. A null ID or a length of 0 takes the default ID.
std::vector<uint8_t> identity_prehash_input(const ECCrefPublicKey& key, const uint8_t* id,
                                            uint32_t id_length);

// True when the record holds a point of the SM2 curve (the coordinates in the last 32 bytes of
// their fields, below p, satisfying the curve equation). A Z computed from anything else matches no signer.
bool sm2_public_key_on_curve(const ECCrefPublicKey& key);

// --- PCI_ layer -------------------------------------------------------------------------------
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

// --- pci_ layer -------------------------------------------------------------------------------
uint32_t pci_gen_sm2_key(SESSION_CONTEXT* session, uint32_t key_bits, ECCrefPublicKey* pub,
                         ECCrefPrivateKey* priv);
// With priv: signs with that key; without: with the signing slot of key_index. A digest shorter
// than 32 bytes is taken as a big-endian number (right-aligned in the 32-byte field).
uint32_t pci_sm2_sign(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPrivateKey* priv,
                      const uint8_t* digest, uint32_t length, ECCSignature* sig);
uint32_t pci_sm2_verify(SESSION_CONTEXT* session, uint32_t key_index, const ECCrefPublicKey* pub,
                        const uint8_t* digest, uint32_t length, const ECCSignature* sig);

// --- DEV_client_ builder ----------------------------------------------------------------------
// slot 0 means none; key may then carry the key (public for verify and encrypt, private for sign
// and decrypt) and receives the new pair for generate.
//   generate: key <- x ‖ y ‖ d
//   sign:     input digest (32)          -> output r ‖ s, *output_length 64
//   verify:   input digest ‖ r ‖ s (96)  -> status only
//   encrypt:  input plaintext (<= 136)   -> output C1 ‖ C2 ‖ C3, *output_length L + 96
//   decrypt:  input C1 ‖ C2 ‖ C3 (N, 96..232) -> output plaintext, *output_length N - 96
// Returns 0, a transport code, the device's status word, SDR_BUILDER_ARG for a refused argument
// (nothing sent) or SDR_LENGTH_MISMATCH for a reply too short for its fields. Nothing is written
// to the outputs unless the result is 0.
uint32_t DEV_client_sm2_process(platform::Socket sock, uint32_t operation, uint32_t slot,
                                Sm2WireBlock* key, const uint8_t* input, uint32_t input_length,
                                uint8_t* output, uint32_t* output_length);

}  // namespace cardapi
