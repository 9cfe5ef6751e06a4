// Feeds arbitrary bytes to the virtual device's frame dispatcher: after a first byte whose low bit
// chooses, the rest is a raw frame, or a code and payload that the entry wraps in a valid header
// and runs against a device with keys and a login. (The state decoder has its own entry,
// state_codec_entry.h.)
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsimfuzz {

// Aborts when a promise is broken: a reply that is not a well-formed frame with the request's
// tag.
void run_device(const uint8_t* data, size_t size);

}  // namespace devsimfuzz
