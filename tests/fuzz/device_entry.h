// Feeds arbitrary bytes to the virtual device's two parsers: the frame dispatcher (as a raw
// frame, or as a code and payload wrapped in a valid header) and the state decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsimfuzz {

// Aborts when a promise is broken: a reply that is not a well-formed frame with the request's
// tag, or a decoded state that does not encode back to the same bytes.
void run_device(const uint8_t* data, size_t size);

}  // namespace devsimfuzz
