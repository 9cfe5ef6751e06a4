// Key indexes and device slots of asymmetric key pairs: key index i owns the signing slot 2i - 1
// and the encryption slot 2i.
#pragma once

#include <cstdint>

namespace cardapi {

// Key types that name the signing slot; every other type names the encryption slot.
inline constexpr uint32_t kKeyTypeRsaSign = 1;
inline constexpr uint32_t kKeyTypeRsaEnc = 2;
inline constexpr uint32_t kKeyTypeRsaSignImport = 0x00010001;
inline constexpr uint32_t kKeyTypeRsaEncImport = 0x00010002;
inline constexpr uint32_t kKeyTypeSm2Sign = 0x00020200;
inline constexpr uint32_t kKeyTypeSm2Exchange = 0x00020400;
inline constexpr uint32_t kKeyTypeSm2Enc = 0x00020800;

// The device slot of a key type and key index, in wrapping 32-bit arithmetic (index 0 gives the
// signing slot 0xFFFFFFFF and the encryption slot 0, which the command builders refuse).
uint32_t key_slot(uint32_t key_type, uint32_t key_index);

}  // namespace cardapi
