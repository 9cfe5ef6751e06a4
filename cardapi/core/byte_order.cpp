/*
 * Packs and unpacks 32-bit values as byte sequences, most significant byte first for order >= 0
 * and last for order < 0.
 */
#include "cardapi/core/byte_order.h"

namespace cardapi {

uint32_t bytes_to_u32(const uint8_t* bytes, int count, int order) {
  if (bytes == nullptr || count <= 0) return 0;
  uint32_t result = 0;
  if (order >= 0) {
    // Example: bytes 12 34 56 78 give 0x12345678 here, and 0x78563412 with order < 0.
    for (int i = 0; i < count; ++i) result = result << 8 | bytes[i];
  } else {
    for (int i = count - 1; i >= 0; --i) result = result << 8 | bytes[i];
  }
  return result;
}

int u32_to_bytes(uint8_t* bytes, int count, uint32_t value, int order) {
  if (bytes == nullptr || count != 4) return -1;
  for (int i = 0; i < 4; ++i) {
    int shift = order >= 0 ? 8 * (3 - i) : 8 * i;
    bytes[i] = uint8_t(value >> shift);
  }
  return 0;
}

}  // namespace cardapi
