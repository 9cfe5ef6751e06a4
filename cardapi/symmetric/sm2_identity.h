// The signer's identity value Z of an SM2 signature: the input that the library hashes on the
// device before the message when a hash starts with a public key.
#pragma once

#include <cstdint>
#include <vector>

#include "sdf.h"

namespace cardapi {

// The user ID taken when the caller gives none.
inline constexpr char kDefaultSm2Id[] = "1234567812345678";
inline constexpr uint32_t kDefaultSm2IdLength = 16;

// ENTL (bit length of the ID, 2 bytes big-endian) ‖ ID ‖ a ‖ b ‖ xG ‖ yG ‖ xA ‖ yA: ID length + 194
// bytes. A null ID or a length of 0 takes the default ID.
std::vector<uint8_t> identity_prehash_input(const ECCrefPublicKey& key, const uint8_t* id,
                                            uint32_t id_length);

}  // namespace cardapi
