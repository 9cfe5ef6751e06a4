// The device's persistent state as bytes: a magic "CSIM", a format version word, the fields in
// a fixed order (numbers big-endian, every variable field preceded by its length), and a SHA-256
// of everything before it. Login state is not part of it. Version 2 added the key code and the
// companion block of each symmetric key; version 1 files still load (code 0, zero companion).
#pragma once

#include <cstddef>
#include <cstdint>

#include "devsim/firmware/device_state.h"

namespace firmware {

inline constexpr uint32_t kStateFormatVersion = 2;

// Always writes the current version.
SecretBytes encode_state(const DeviceState& state);
// False (and *out untouched) when the bytes are not a complete, intact state of a known version,
// or name a key index or a file twice.
bool decode_state(const uint8_t* data, size_t n, DeviceState* out);

}  // namespace firmware
