/*
 * Maps a key type and key index to a device slot: the signing types get slot 2i - 1, and every
 * other type gets 2i.
 */
#include "cardapi/keys/key_slot.h"

namespace cardapi {

uint32_t key_slot(uint32_t key_type, uint32_t key_index) {
  const uint32_t enc_slot = 2u * key_index;
  switch (key_type) {
    case kKeyTypeRsaSign:
    case kKeyTypeRsaSignImport:
    case kKeyTypeSm2Sign:
      return enc_slot - 1u;
    default:
      return enc_slot;
  }
}

}  // namespace cardapi
