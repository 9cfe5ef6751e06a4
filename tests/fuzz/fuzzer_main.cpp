// libFuzzer's entry for one target: FUZZ_ENTRY names the target's entry point, declared in
// FUZZ_ENTRY_HEADER (both set by card_add_fuzzer).
#include <cstddef>
#include <cstdint>

#include FUZZ_ENTRY_HEADER

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ_ENTRY(data, size);
  return 0;
}
