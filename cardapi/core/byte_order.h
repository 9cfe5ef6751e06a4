// Numbers to and from byte sequences in a chosen order, for builders whose payload fields are
// big-endian (order 1) or, in one case, chosen by their caller.
#pragma once

#include <cstdint>

namespace cardapi {

// order >= 0: bytes[0] is the most significant; order < 0: bytes[count - 1] is. count <= 0 gives 0;
// with count > 4 only the last four bytes taken count.
uint32_t bytes_to_u32(const uint8_t* bytes, int count, int order);
// Writes value into bytes[0..3] (big-endian for order >= 0, little-endian for order < 0).
// Returns 0, or -1 without writing anything when count is not 4.
int u32_to_bytes(uint8_t* bytes, int count, uint32_t value, int order);

}  // namespace cardapi
