// Feeds arbitrary bytes to the virtual device's state-file decoder. The first input byte says how
// the rest is taken: as a whole state file (its last 32 bytes the digest), or as a state without
// its digest, which the entry appends, so that the decoder's field checks are reached and not
// only its digest check.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsimfuzz {

// Aborts when a promise is broken: a decoded state that does not encode back to the same bytes
// (a state of an older version: to bytes that then decode and encode again unchanged).
void run_state(const uint8_t* data, size_t size);

}  // namespace devsimfuzz
