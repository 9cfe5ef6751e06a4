// Exports of signing and verification in their three forms, the plain digest and the self-test.
#include <cstdio>
#include <cstring>
#include <vector>

#include "certkit/call.h"
#include "certkit/digest.h"
#include "certkit/include/certkit.h"
#include "certkit/signature.h"

using certkit::SignatureBlock;

namespace {

// The 74-byte block is the counter (4 bytes), the serial (6) and the signature (64), in that
// order; kTextChars is the same block written as hexadecimal, two characters per byte.
constexpr size_t kBlockSize = CERTKIT_SIGNATURE_BLOCK_SIZE;
constexpr size_t kTextChars = CERTKIT_SIGNATURE_TEXT_CHARS;

// A null pointer gives an empty span whatever length says. The exports reject null data with a
// nonzero length before calling this, so null data only ever comes with length 0.
std::span<const uint8_t> data_span(const unsigned char* data, uint32_t length) {
  return {data, data == nullptr ? 0 : length};
}

// The offsets 4 and 10 are fixed here rather than taken from the fields, so they hold only while
// the counter and serial are 4 and 6 bytes; block_from_bytes must mirror them.
void block_to_bytes(const SignatureBlock& block, uint8_t* out) {
  std::memcpy(out, block.counter, sizeof(block.counter));
  std::memcpy(out + 4, block.serial, sizeof(block.serial));
  std::memcpy(out + 10, block.signature, sizeof(block.signature));
}

SignatureBlock block_from_bytes(const uint8_t* in) {
  SignatureBlock block;
  std::memcpy(block.counter, in, sizeof(block.counter));
  std::memcpy(block.serial, in + 4, sizeof(block.serial));
  std::memcpy(block.signature, in + 10, sizeof(block.signature));
  return block;
}

}  // namespace

extern "C" {

// The three outputs are separate buffers of 4, 6 and 64 bytes, which sign_message fills directly.
uint32_t GenerateSignatureWithDevicePrivateKey(void* device, uint32_t order,
                                               const unsigned char* data, uint32_t length,
                                               unsigned char* counter, unsigned char* serial,
                                               unsigned char* signature) {
  if ((data == nullptr && length > 0) || counter == nullptr || serial == nullptr ||
      signature == nullptr) {
    return CERTKIT_MISSING_ARGUMENT;
  }
  return certkit::sign_message(device, order, data_span(data, length), counter, serial, signature);
}

uint32_t VerifySignatureWithTrustedCert(void* device, uint32_t order, const unsigned char* data,
                                        uint32_t length, const unsigned char* counter,
                                        const unsigned char* serial,
                                        const unsigned char* signature) {
  if ((data == nullptr && length > 0) || counter == nullptr || serial == nullptr ||
      signature == nullptr) {
    return CERTKIT_MISSING_ARGUMENT;
  }
  // The caller's three buffers are copied into one block, because verify_message takes a
  // SignatureBlock.
  SignatureBlock block;
  std::memcpy(block.counter, counter, sizeof(block.counter));
  std::memcpy(block.serial, serial, sizeof(block.serial));
  std::memcpy(block.signature, signature, sizeof(block.signature));
  return certkit::verify_message(device, order, data_span(data, length), block);
}

uint32_t GenerateSignatureWithDevicePrivateKey_String(void* device, uint32_t order,
                                                      const char* hex_data, char* text_out) {
  if (hex_data == nullptr || text_out == nullptr) return CERTKIT_MISSING_ARGUMENT;
  try {
    // With hex_data "00FF" (length 4), data holds 2 bytes and text_out receives "00FF", then 148
    // signature characters, then a NUL: 153 bytes in all.
    const size_t length = std::strlen(hex_data);
    if (length % 2 != 0) return CERTKIT_HEX_ODD;
    std::vector<uint8_t> data(length / 2);
    int converted = 0;
    uint32_t code = Ascii2Hex(hex_data, int(length), data.data(), &converted);
    if (code != 0) return code;
    SignatureBlock block;
    code = certkit::sign_message(device, order, data, &block);
    if (code != 0) return code;
    // Clearing length + 149 bytes covers the whole documented output area.
    std::memset(text_out, 0, length + kTextChars + 1);
    std::memcpy(text_out, hex_data, length);
    char* tail = text_out + length;
    // Each Hex2Ascii call writes a NUL after its digits. The next call's first digit overwrites
    // that NUL, and only the signature's NUL, at tail + 148, remains.
    Hex2Ascii(block.counter, sizeof(block.counter), tail);
    Hex2Ascii(block.serial, sizeof(block.serial), tail + 8);
    Hex2Ascii(block.signature, sizeof(block.signature), tail + 20);
    return 0;
  } catch (...) {
    // Exceptions, such as a failed vector allocation, are returned as SDR_NOBUFFER instead of
    // crossing the C boundary.
    return SDR_NOBUFFER;
  }
}

uint32_t VerifySignatureWithTrustedCert_String(void* device, uint32_t order, const char* text) {
  if (text == nullptr) return CERTKIT_MISSING_ARGUMENT;
  try {
    const size_t length = std::strlen(text);
    if (length % 2 != 0) return CERTKIT_HEX_ODD;
    // The three trailing fields must exist before anything is parsed.
    if (length < kTextChars) return CERTKIT_TEXT_TOO_SHORT;
    // For a 152-character text, the data is the first 4 characters (2 bytes) and the tail starts
    // at offset 4. Its 8, 12 and 128 characters become 4, 6 and 64 bytes.
    const char* tail = text + length - kTextChars;
    SignatureBlock block;
    int converted = 0;
    // A bad field is not reported here: it makes the verification fail instead.
    Ascii2Hex(tail, 8, block.counter, &converted);
    Ascii2Hex(tail + 8, 12, block.serial, &converted);
    Ascii2Hex(tail + 20, 128, block.signature, &converted);
    // length and 148 are both even, so the data part divides exactly into bytes.
    std::vector<uint8_t> data((length - kTextChars) / 2);
    const uint32_t code = Ascii2Hex(text, int(length - kTextChars), data.data(), &converted);
    if (code != 0) return code;
    return certkit::verify_message(device, order, data, block);
  } catch (...) {
    return SDR_NOBUFFER;
  }
}

uint32_t Platform_CalculateSignature(void* device, uint32_t order, const unsigned char* data,
                                     uint32_t length, char* base64_out, uint32_t* size) {
  // The size check comes before the pointer checks, so a null size or an area under 100 characters
  // returns CERTKIT_BASE64_SIZE. 74 bytes make 24 full groups plus one 2-byte group, which gives
  // 25 groups of 4 characters (100, with one "=").
  if (size == nullptr || *size < CERTKIT_SIGNATURE_BASE64_CHARS) return CERTKIT_BASE64_SIZE;
  if (base64_out == nullptr || (data == nullptr && length > 0)) return CERTKIT_MISSING_ARGUMENT;
  SignatureBlock block;
  const uint32_t code = certkit::sign_message(device, order, data_span(data, length), &block);
  if (code != 0) return code;
  uint8_t bytes[kBlockSize];
  block_to_bytes(block, bytes);
  int written = 0;
  // written is always 100 here, because the block size is fixed.
  base64_encode(bytes, int(kBlockSize), base64_out, &written);
  *size = uint32_t(written);
  return 0;
}

uint32_t Platform_VerifySignature(void* device, uint32_t order, const unsigned char* data,
                                  uint32_t length, const char* base64_text) {
  if (base64_text == nullptr || (data == nullptr && length > 0)) return CERTKIT_MISSING_ARGUMENT;
  try {
    const size_t chars = std::strlen(base64_text);
    // base64_decode takes an int length, so longer texts are refused before the cast.
    if (chars > size_t(INT32_MAX)) return CERTKIT_BASE64_SIZE;
    // Decoded into room for the whole text, so a text too long for the block writes nothing
    // beyond it and is then refused.
    std::vector<uint8_t> bytes(chars / 4 * 3 + 3);
    // Only a decode of exactly 74 bytes is accepted. A 100-character text with one "=" decodes to
    // 72 + 2 = 74 bytes, into a buffer of 100 / 4 * 3 + 3 = 78 bytes.
    int decoded = 0;
    if (base64_decode(base64_text, int(chars), bytes.data(), &decoded) != CERTKIT_BASE64_OK ||
        decoded != int(kBlockSize)) {
      return CERTKIT_BASE64_SIZE;
    }
    return certkit::verify_message(device, order, data_span(data, length),
                                   block_from_bytes(bytes.data()));
  } catch (...) {
    return SDR_NOBUFFER;
  }
}

uint32_t CalcHash(void* device, uint32_t algorithm, const unsigned char* data, uint32_t length,
                  unsigned char* digest, uint32_t* digest_length) {
  if (digest == nullptr || digest_length == nullptr || (data == nullptr && length > 0)) {
    return CERTKIT_MISSING_ARGUMENT;
  }
  // The stage argument here is 0, where the store exports pass CERTKIT_STAGE_OPEN_SESSION.
  return certkit::with_session(device, 0, [&](certkit::Session& session) {
    return certkit::plain_digest(session, algorithm, data, length, digest, digest_length);
  });
}

// Opens the device and signs 16 fixed bytes with order 0. It then writes the block as Base64 and
// checks it through Platform_VerifySignature.
int Test(void) {
  void* device = nullptr;
  const uint32_t opened = OpenDevice(&device);
  if (opened != 0) {
    std::printf("OpenDevice Failed, Error Code: %04X", opened);
  } else {
    std::printf("OpenDevice Success\n");
    static const unsigned char kData[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    uint8_t bytes[kBlockSize] = {};
    // The outputs point at offsets 0, 4 and 10 of one array, so the array ends up in block layout,
    // ready for base64_encode.
    if (GenerateSignatureWithDevicePrivateKey(device, 0, kData, sizeof(kData), bytes, bytes + 4,
                                              bytes + 10) != 0) {
      std::printf("Sign Failed\n");
    } else {
      // base64_encode writes no NUL, so the zeroed extra character ends the string for printf.
      char text[CERTKIT_SIGNATURE_BASE64_CHARS + 1] = {};
      int written = 0;
      base64_encode(bytes, int(kBlockSize), text, &written);
      std::printf("Singature%s\n", text);
      const uint32_t verified = Platform_VerifySignature(device, 0, kData, sizeof(kData), text);
      std::printf("Verify %s\n", verified == 0 ? "Success" : "Failed");
      CloseDevice(device);
    }
  }
  std::fflush(stdout);
  // Waits for a key press; the result is that character, or EOF.
  return std::getchar();
}

}  // extern "C"
