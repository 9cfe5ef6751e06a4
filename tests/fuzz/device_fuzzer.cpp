// libFuzzer target for the virtual device's frame dispatcher and state decoder.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/device_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devsimfuzz::run_device(data, size);
  return 0;
}
