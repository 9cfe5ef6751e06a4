// libFuzzer target for the reader's frame assembler.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/frame_assembler_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bridgefuzz::run_frame_assembler(data, size);
  return 0;
}
