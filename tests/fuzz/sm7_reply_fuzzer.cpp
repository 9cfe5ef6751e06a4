// libFuzzer target: arbitrary bytes as the payload of an SM7 framed reply. A reply that passes the
// checks must hand back a result that lies inside its own bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cardapi/symmetric/cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> payload(data, data + size);  // exactly sized, so overreads are seen
  const uint8_t* result = nullptr;
  size_t length = 0;
  if (cardapi::check_sm7_reply(payload.data(), payload.size(), &result, &length) == 0 &&
      (result < payload.data() || result + length > payload.data() + payload.size()))
    std::abort();
  return 0;
}
