/*
 * Drives certkit's Base64 and hex converters with fuzz bytes through ExactBuffers sized to the
 * documented output, so that any access past that size reaches ASan. run_encoding strips a
 * selector byte and dispatches. The round-trip cases encode, decode and compare. The text cases
 * feed raw input to a decoder, and for Base64 they send any accepted result through a further
 * round trip.
 */
#include "tests/fuzz/certkit_encoding_entry.h"

#include <cctype>
#include <cstring>

#include "certkit/include/certkit.h"
#include "tests/fuzz/exact_buffer.h"
#include "tests/fuzz/fuzz_check.h"

namespace certkitfuzz {
namespace {

using fuzzsupport::ExactBuffer;
using fuzzsupport::promise;

// Empty ranges compare equal without calling memcmp.
bool same(const uint8_t* a, const uint8_t* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }

// The bytes a Base64 text decodes to, or false when it is refused.
bool decoded(const char* text, int length, ExactBuffer* out, int* out_length) {
  *out = ExactBuffer(3 * ((size_t(length) + 3) / 4));
  // The area is 3 bytes per started group of 4 characters: a length of 5 gives 6 bytes, and a
  // length of 0 gives an empty buffer.
  const unsigned char rc = base64_decode(text, length, out->get(), out_length);
  promise(rc == CERTKIT_BASE64_OK || rc == CERTKIT_BASE64_BAD_TEXT);
  if (rc != CERTKIT_BASE64_OK) return false;
  // Decoded output may be shorter than the area, never longer.
  promise(*out_length >= 0 && size_t(*out_length) <= out->size());
  return true;
}

// The Base64 text of n bytes, in an area of exactly 4 * ceil(n / 3) characters.
ExactBuffer encoded(const uint8_t* data, int n) {
  // The area is 4 characters per started group of 3 bytes, with no terminator: n = 4 gives 8.
  ExactBuffer text(4 * ((size_t(n) + 2) / 3));
  int text_length = -1;
  promise(base64_encode(data, n, text.chars(), &text_length) == CERTKIT_BASE64_OK);
  // The reported length must be the whole area.
  promise(size_t(text_length) == text.size());
  return text;
}

void base64_round_trip(const uint8_t* data, int n) {
  const ExactBuffer text = encoded(data, n);
  ExactBuffer back(0);
  int back_length = -1;
  // Text the encoder produced must always be accepted, and it must decode to exactly the input
  // bytes.
  promise(decoded(text.chars(), int(text.size()), &back, &back_length));
  promise(back_length == n && same(back.get(), data, size_t(n)));
}

void base64_text(const uint8_t* data, int n) {
  const ExactBuffer text(data, size_t(n));
  ExactBuffer bytes(0);
  int length = -1;
  // Refused text ends the case. Accepted text's bytes get a full round trip of their own.
  if (!decoded(text.chars(), n, &bytes, &length)) return;
  base64_round_trip(bytes.get(), length);
}

void hex_round_trip(const uint8_t* data, int n) {
  // The area is two characters per byte plus one terminator. The loop below allows only uppercase
  // hex digits.
  ExactBuffer text(2 * size_t(n) + 1);
  promise(Hex2Ascii(data, n, text.chars()) == 0);
  promise(text.chars()[2 * n] == '\0');
  for (int i = 0; i < 2 * n; ++i)
    promise(std::isxdigit(static_cast<unsigned char>(text.chars()[i])) &&
            !std::islower(static_cast<unsigned char>(text.chars()[i])));
  ExactBuffer back{size_t(n)};
  int count = -1;
  promise(Ascii2Hex(text.chars(), 2 * n, back.get(), &count) == 0);
  promise(count == n && same(back.get(), data, size_t(n)));
}

void hex_text(const uint8_t* data, int n) {
  const ExactBuffer text(data, size_t(n));
  // The area is n / 2 bytes: for n = 5 that is 2 bytes, and the call must return CERTKIT_HEX_ODD.
  ExactBuffer bytes(size_t(n) / 2);
  int count = -1;
  const uint32_t rc = Ascii2Hex(text.chars(), n, bytes.get(), &count);
  if (n % 2 != 0) return promise(rc == CERTKIT_HEX_ODD);
  promise(rc == 0 || rc == CERTKIT_HEX_BAD);
  promise(count >= 0 && size_t(count) <= bytes.size());
  // A bad digit may leave a partial count, but success must fill every byte.
  if (rc == 0) promise(size_t(count) == bytes.size());
}

}  // namespace

void run_encoding(const uint8_t* data, size_t size) {
  // Empty input has no selector. Inputs over 1 MiB are skipped, which keeps n and the sizes
  // derived from it within int.
  if (size == 0 || size > (1u << 20)) return;
  const int n = int(size - 1);
  // Selector mod 4: 0 is a Base64 round trip, 1 is Base64 text, 2 is a hex round trip, and 3 is
  // hex text.
  switch (data[0] % 4) {
    case 0: return base64_round_trip(data + 1, n);
    case 1: return base64_text(data + 1, n);
    case 2: return hex_round_trip(data + 1, n);
    default: return hex_text(data + 1, n);
  }
}

}  // namespace certkitfuzz
