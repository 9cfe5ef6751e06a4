// Feeds arbitrary bytes to the reader's frame assembler as a client's stream, split into receives
// of sizes taken from the input, and checks the assembler's promises after every decision.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bridgefuzz {

struct AssemblerCounts {
  size_t complete = 0;
  size_t malformed = 0;
};

// Aborts when a promise is broken: a complete frame not of exactly 16 + length bytes, a refused
// frame that was well formed, a buffer that fills without a decision.
AssemblerCounts run_frame_assembler(const uint8_t* data, size_t size);

}  // namespace bridgefuzz
