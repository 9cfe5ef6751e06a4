/*
 * Copies the input into a buffer of exactly its size and runs check_sm7_reply on it; only when the
 * check returns 0 must the handed-back result and length lie wholly inside that copy, else the run
 * aborts.
 */
#include "tests/fuzz/sm7_reply_entry.h"

#include <vector>

#include "cardapi/symmetric/cipher.h"
#include "tests/fuzz/fuzz_check.h"

namespace cardapifuzz {

void run_sm7_reply(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> payload(data, data + size);  // exactly sized, so overreads are seen
  const uint8_t* result = nullptr;
  size_t length = 0;
  if (cardapi::check_sm7_reply(payload.data(), payload.size(), &result, &length) == 0)
    fuzzsupport::promise(result >= payload.data() &&
                         result + length <= payload.data() + payload.size());
}

}  // namespace cardapifuzz
