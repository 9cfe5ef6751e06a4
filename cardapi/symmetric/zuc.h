// ZUC stream operations: the running operation of a session, whose state the device hands back
// with every command (the device keeps none).
#pragma once

#include <array>
#include <cstdint>

#include "cardapi/core/session.h"

namespace cardapi {

inline constexpr size_t kZucStateSize = 100;

// Its state is the keystream generator's, as secret as the key: wiped when the context goes.
struct ZucContext {
  uint32_t mode = 0;                              // 1 keystream, 2 confidentiality, 3 integrity
  std::array<uint8_t, kZucStateSize> state = {};  // whatever the device returned last
  ~ZucContext() { secure_wipe(state.data(), state.size()); }
};

}  // namespace cardapi
