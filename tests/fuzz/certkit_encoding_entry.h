// Feeds arbitrary bytes to certkit's four text conversions. The first input byte picks what the
// rest is: bytes for base64_encode (and its text back through base64_decode), text for
// base64_decode, bytes for Hex2Ascii (and its text back through Ascii2Hex), or text for
// Ascii2Hex. Every output area is exactly the size the header asks callers for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace certkitfuzz {

// Aborts when a promise is broken: a result or length other than documented, a round trip that
// does not give back the bytes, or a decoded text whose bytes do not survive another round trip.
void run_encoding(const uint8_t* data, size_t size);

}  // namespace certkitfuzz
