// SM2 key agreement on the recommended curve (the key exchange procedure of GB/T 32918.3 without
// its optional confirmation hashes). Both sides run the same computation over their own static and
// temporary pairs and the peer's public points; the sponsor's identity value always comes first in
// the derivation, whichever side computes, so both arrive at the same key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devsim/firmware/sm2_engine.h"

namespace firmware {

enum class Sm2Role { kSponsor = 0, kResponder = 1 };

struct Sm2Identity {
  const uint8_t* id = nullptr;
  size_t length = 0;
};

struct Sm2ExchangeInput {
  Sm2Role role = Sm2Role::kSponsor;
  Sm2Scalar own_d{};       // own static private value
  Sm2Point own_public;     // own static public point
  Sm2Scalar own_r{};       // own temporary private value
  Sm2Point own_temporary;  // own temporary public point
  Sm2Point peer_public;
  Sm2Point peer_temporary;
  Sm2Identity own_id;
  Sm2Identity peer_id;
  ~Sm2ExchangeInput();
};

enum class Sm2ExchangeResult {
  kOk,
  kBadPoint,   // a public point is not on the curve, or a pair's halves do not belong together
  kBadValue,   // a private value outside 1..n-1, or an ID too long for its identity value
  kInfinity,   // the shared point U is the point at infinity: no key can be agreed
  kFailed,     // the arithmetic itself failed
};

// Derives key_len bytes of agreed key into key.
Sm2ExchangeResult sm2_exchange_key(const Sm2ExchangeInput& in, uint8_t* key, size_t key_len);

}  // namespace firmware
