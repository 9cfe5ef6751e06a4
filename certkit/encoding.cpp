// Base64 and hexadecimal text conversions over caller-supplied buffers. Positions are counted in
// 64 bits, and a length whose output count would not fit the int the caller receives is refused
// before any memory is touched.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "certkit/include/certkit.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a Base64 digit, or -1 for anything outside the alphabet (padding included).
int digit_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

extern "C" {

unsigned char base64_encode(const unsigned char* data, int length, char* text, int* text_length) {
  if (data == nullptr || text == nullptr || text_length == nullptr) return CERTKIT_BASE64_MISSING;
  const int64_t n = length < 0 ? 0 : length;
  if ((n + 2) / 3 * 4 > INT_MAX) return CERTKIT_BASE64_TOO_LONG;
  int64_t out = 0;
  for (int64_t i = 0; i < n; i += 3) {
    const int64_t group = n - i < 3 ? n - i : 3;
    uint32_t bits = uint32_t(data[i]) << 16;
    if (group > 1) bits |= uint32_t(data[i + 1]) << 8;
    if (group > 2) bits |= uint32_t(data[i + 2]);
    text[out++] = kAlphabet[(bits >> 18) & 0x3F];
    text[out++] = kAlphabet[(bits >> 12) & 0x3F];
    text[out++] = group > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
    text[out++] = group > 2 ? kAlphabet[bits & 0x3F] : '=';
  }
  *text_length = int(out);
  return CERTKIT_BASE64_OK;
}

unsigned char base64_decode(const char* text, int length, unsigned char* data, int* data_length) {
  if (text == nullptr || data == nullptr || data_length == nullptr) return CERTKIT_BASE64_MISSING;
  *data_length = 0;
  if (length < 0) length = 0;
  // Padding is looked for only among the last three characters that exist.
  int64_t end = length;
  const int64_t first_pad_position = length >= 3 ? length - 3 : 0;
  while (end > first_pad_position && text[end - 1] == '=') --end;
  for (int64_t i = 0; i < end; ++i) {
    if (digit_value(text[i]) < 0) return CERTKIT_BASE64_BAD_TEXT;
  }
  int64_t out = 0;
  for (int64_t i = 0; i < end; i += 4) {
    const int64_t group = end - i < 4 ? end - i : 4;
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      bits = bits << 6 | (k < group ? uint32_t(digit_value(text[i + k])) : 0u);
    }
    for (int k = 0; k < group - 1; ++k) data[out++] = uint8_t(bits >> (16 - 8 * k));
  }
  *data_length = int(out);  // never more than the text's own length
  return CERTKIT_BASE64_OK;
}

uint32_t Hex2Ascii(const unsigned char* data, int length, char* text) {
  if (text == nullptr || (data == nullptr && length > 0)) return CERTKIT_MISSING_ARGUMENT;
  if (int64_t(length) * 2 > INT_MAX) return CERTKIT_TOO_LONG;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  int64_t out = 0;
  for (int64_t i = 0; i < length; ++i) {
    text[out++] = kDigits[data[i] >> 4];
    text[out++] = kDigits[data[i] & 0x0F];
  }
  text[out] = '\0';
  return 0;
}

uint32_t Ascii2Hex(const char* text, int length, unsigned char* data, int* count) {
  if (length % 2 != 0) return CERTKIT_HEX_ODD;
  if (count == nullptr || (length > 0 && (text == nullptr || data == nullptr))) {
    return CERTKIT_MISSING_ARGUMENT;
  }
  *count = 0;
  for (int64_t i = 0; i + 1 < length; i += 2) {
    // Each pair is read the way "%X" reads a two-character string: leading blanks skipped, as
    // many hexadecimal digits as follow.
    const char pair[3] = {text[i], text[i + 1], '\0'};
    unsigned int value = 0;
    if (std::sscanf(pair, "%X", &value) != 1) return CERTKIT_HEX_BAD;
    data[(*count)++] = uint8_t(value);
  }
  return 0;
}

}  // extern "C"
