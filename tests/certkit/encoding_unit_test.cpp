// The text encodings as tables of cases.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "certkit/include/certkit.h"

namespace {

// Copies the characters without a terminator.
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

struct Base64Case {
  std::vector<uint8_t> data;
  std::string text;
};

// Each case is round-tripped: one input byte encodes as two digits plus "==", two bytes as three
// digits plus "=", three bytes as four digits.
TEST(Base64, EncodesAndDecodesTheStandardAlphabet) {
  const std::vector<Base64Case> cases = {
      {{}, ""},
      {bytes_of("abc"), "YWJj"},
      {{0x00}, "AA=="},
      {bytes_of("f"), "Zg=="},
      {bytes_of("fo"), "Zm8="},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foob"), "Zm9vYg=="},
      {bytes_of("fooba"), "Zm9vYmE="},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{0xFB, 0xFF, 0xBF}, "+/+/"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> input = c.data;
    input.push_back(0);  // never null, also for the empty case
    // Four extra '#' characters show whether anything is written past the reported length.
    std::string text(c.text.size() + 4, '#');
    int text_length = -1;
    ASSERT_EQ(base64_encode(input.data(), int(c.data.size()), text.data(), &text_length),
              CERTKIT_BASE64_OK);
    EXPECT_EQ(text.substr(0, size_t(text_length)), c.text);
    EXPECT_EQ(text[size_t(text_length)], '#') << "no terminator is written";

    // The 0xEE fill plus the resize to the reported length catches both missing and extra output
    // bytes.
    std::vector<uint8_t> data(c.data.size() + 4, 0xEE);
    int data_length = -1;
    ASSERT_EQ(base64_decode(c.text.data(), int(c.text.size()), data.data(), &data_length),
              CERTKIT_BASE64_OK);
    data.resize(size_t(data_length));
    EXPECT_EQ(data, c.data) << c.text;
  }
}

// Encoded length is 4 * ceil(n / 3); 100 characters means 73 to 75 bytes, and the final '=' rules
// out 75. The buffer holds exactly CERTKIT_SIGNATURE_BASE64_CHARS, with no room for a terminator,
// since none is written.
TEST(Base64, SignatureBlockTakesExactlyOneHundredCharacters) {
  std::vector<uint8_t> block(CERTKIT_SIGNATURE_BLOCK_SIZE);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 37);
  std::string text(CERTKIT_SIGNATURE_BASE64_CHARS, '\0');
  int length = 0;
  ASSERT_EQ(base64_encode(block.data(), int(block.size()), text.data(), &length), 0);
  EXPECT_EQ(length, 100);
  EXPECT_EQ(text.back(), '=');
}

struct DecodeCase {
  std::string text;
  unsigned char result;
  std::vector<uint8_t> data;
};

// Unpadded text is accepted, and a lone digit's six bits yield no byte. A blank, a character
// outside the alphabet, or '=' before a data digit is refused.
TEST(Base64, DecodesUnpaddedShortAndMalformedText) {
  const std::vector<DecodeCase> cases = {
      {"YQ", CERTKIT_BASE64_OK, bytes_of("a")},
      {"YWI", CERTKIT_BASE64_OK, bytes_of("ab")},
      {"A", CERTKIT_BASE64_OK, {}},  // a lone digit carries no whole byte
      {"=", CERTKIT_BASE64_OK, {}},
      {"==", CERTKIT_BASE64_OK, {}},
      {"A=", CERTKIT_BASE64_OK, {}},
      {"", CERTKIT_BASE64_OK, {}},
      {"YW$j", CERTKIT_BASE64_BAD_TEXT, {}},
      {"YW j", CERTKIT_BASE64_BAD_TEXT, {}},
      {"YW=j", CERTKIT_BASE64_BAD_TEXT, {}},
      {"=YWJ", CERTKIT_BASE64_BAD_TEXT, {}},
      {"Y=Jj", CERTKIT_BASE64_BAD_TEXT, {}},
  };
  for (const auto& c : cases) {
    // The text starts a heap block, so that a read before it is caught by the sanitizers.
    std::vector<char> text(c.text.begin(), c.text.end());
    // The terminator sits past the given length, so the decoder is expected to stop at the length
    // and not at a NUL.
    text.push_back('\0');
    std::vector<uint8_t> data(8, 0);
    int length = -1;
    EXPECT_EQ(base64_decode(text.data(), int(c.text.size()), data.data(), &length), c.result)
        << c.text;
    // On refusal the reported length may still be -1, so it is clamped before the resize.
    data.resize(size_t(length < 0 ? 0 : length));
    EXPECT_EQ(data, c.data) << c.text;
  }
}

// Each of the three pointers is null once while the other two are valid.
TEST(Base64, RefusesMissingPointers) {
  uint8_t data[4] = {};
  char text[8] = {};
  int length = 0;
  EXPECT_EQ(base64_encode(nullptr, 1, text, &length), CERTKIT_BASE64_MISSING);
  EXPECT_EQ(base64_encode(data, 1, nullptr, &length), CERTKIT_BASE64_MISSING);
  EXPECT_EQ(base64_encode(data, 1, text, nullptr), CERTKIT_BASE64_MISSING);
  EXPECT_EQ(base64_decode(nullptr, 4, data, &length), CERTKIT_BASE64_MISSING);
  EXPECT_EQ(base64_decode("YWJj", 4, nullptr, &length), CERTKIT_BASE64_MISSING);
  EXPECT_EQ(base64_decode("YWJj", 4, data, nullptr), CERTKIT_BASE64_MISSING);
}

// The '#' fill would make EXPECT_STREQ run past the pairs if no terminator were written; a zero
// length writes only the terminator.
TEST(Hex, Hex2AsciiWritesUppercasePairsAndATerminator) {
  const uint8_t data[] = {0x0A, 0xFF, 0x00, 0xC3};
  char text[10];
  std::memset(text, '#', sizeof(text));
  EXPECT_EQ(Hex2Ascii(data, 2, text), 0u);
  EXPECT_STREQ(text, "0AFF");
  EXPECT_EQ(Hex2Ascii(data, 4, text), 0u);
  EXPECT_STREQ(text, "0AFF00C3");
  EXPECT_EQ(Hex2Ascii(data, 0, text), 0u);
  EXPECT_STREQ(text, "");
}

struct HexCase {
  std::string text;
  uint32_t result;
  int count;
  std::vector<uint8_t> data;
};

// An odd length is refused up front and count stays -1. A bad pair stops the read, and count
// reports the pairs converted before it, e.g. "12G4" gives 1 and {0x12}.
TEST(Hex, Ascii2HexReadsPairsLikeScanf) {
  const std::vector<HexCase> cases = {
      {"0AFF", 0, 2, {0x0A, 0xFF}},
      {"0aff", 0, 2, {0x0A, 0xFF}},
      {"", 0, 0, {}},
      {" A", 0, 1, {0x0A}},   // a leading blank is skipped
      {"A ", 0, 1, {0x0A}},   // one digit is enough
      {"ABC", CERTKIT_HEX_ODD, -1, {}},
      {"ZZ00", CERTKIT_HEX_BAD, 0, {}},
      {"00ZZ", CERTKIT_HEX_BAD, 1, {0x00}},
      {"12G4", CERTKIT_HEX_BAD, 1, {0x12}},
  };
  for (const auto& c : cases) {
    // Sized for every pair plus one spare byte, with 0xEE marking bytes that were never written.
    std::vector<uint8_t> data(c.text.size() / 2 + 1, 0xEE);
    int count = -1;
    EXPECT_EQ(Ascii2Hex(c.text.data(), int(c.text.size()), data.data(), &count), c.result)
        << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    data.resize(size_t(count < 0 ? 0 : count));
    EXPECT_EQ(data, c.data) << c.text;
  }
}

}  // namespace

// Lengths whose text would not fit the int count the caller receives are refused before any
// byte is read or written; the buffers here are far smaller than the lengths claim.
TEST(Encoding, RefusesLengthsWhoseOutputCountOverflows) {
  unsigned char data[4] = {1, 2, 3, 4};
  char text[8] = "unused";
  int n = -7;
  struct Case {
    const char* name;
    uint32_t rc, expected;
  };
  // Base64 of n bytes takes 4 * ceil(n / 3) characters: 1610612734 bytes needs 536870912 * 4 =
  // 2147483648 characters, one more than INT_MAX, while 1610612733 bytes would need 2147483644.
  // Hex of 2^30 bytes needs 2^31 digits.
  const Case cases[] = {
      {"base64 of 1610612734 bytes", base64_encode(data, 1610612734, text, &n),
       CERTKIT_BASE64_TOO_LONG},
      {"base64 of INT_MAX bytes", base64_encode(data, INT_MAX, text, &n), CERTKIT_BASE64_TOO_LONG},
      {"hex of 2^30 bytes", Hex2Ascii(data, 1 << 30, text), CERTKIT_TOO_LONG},
      {"hex of INT_MAX bytes", Hex2Ascii(data, INT_MAX, text), CERTKIT_TOO_LONG},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rc, c.expected) << c.name;
  // n and text are unchanged, which shows each refusal happened before anything was written.
  EXPECT_EQ(n, -7);
  EXPECT_STREQ(text, "unused");
}
