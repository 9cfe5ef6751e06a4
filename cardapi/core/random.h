// Random numbers: SDF_GenerateRandom down to its command builder. pci_gen_random is also the
// source of every session key the library makes (through crypto_gen_random).
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"

namespace cardapi {

inline constexpr uint32_t kMaxRandomLength = 8192;
inline constexpr uint32_t kRandomChunk = 1984;  // keeps a reply within the 2048-byte frame

uint32_t PCI_GenerateRandom(SESSION_CONTEXT* session, uint32_t length, uint8_t* out);
// length 1..8192, asked in multiples of 8 and chunks of 1984; out receives length bytes, and
// nothing at all on failure.
uint32_t pci_gen_random(SESSION_CONTEXT* session, uint32_t length, uint8_t* out);
// One command for count bytes (4..1984).
uint32_t DEV_client_random_process(platform::Socket sock, uint8_t* out, uint32_t count);

}  // namespace cardapi
