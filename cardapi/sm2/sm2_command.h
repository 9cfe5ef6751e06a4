// The one command builder of the SM2 family: generate, sign, verify, encrypt and decrypt, each a
// single frame whose code carries the device slot (when given) in its upper 16 bits.
#pragma once

#include <cstdint>

#include "cardapi/sm2/sm2_key_block.h"
#include "platform/net.h"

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
