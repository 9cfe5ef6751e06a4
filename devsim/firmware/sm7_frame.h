// The framed command that SM7 requests carry inside their payload, and the framed reply.
//
// Encrypt / decrypt: 55 80 F8 <0 enc | 1 dec> 00 <len+16, 16-bit> <key 16> <data len> <check>.
// Keystream:         55 80 F7 <blocks> 00 00 18 <IV 8> <key 16> <check>.
// Reply:             FF 55 90 00 <n, 16-bit> <result n> <check>.
// A request's check byte is the complement of the XOR of bytes 1 up to the byte before it; the
// reply's covers bytes 2 up to the byte before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace firmware {

inline constexpr size_t kSm7KeySize = 16;
inline constexpr size_t kSm7IvSize = 8;
inline constexpr size_t kSm7BlockSize = 8;

struct Sm7Request {
  enum class Kind { kEncrypt, kDecrypt, kKeystream };
  Kind kind = Kind::kEncrypt;
  const uint8_t* key = nullptr;   // 16 bytes inside the parsed payload
  const uint8_t* iv = nullptr;    // keystream only: 8 bytes inside the parsed payload
  const uint8_t* data = nullptr;  // encrypt / decrypt only
  size_t size = 0;                // data length, or keystream length (blocks × 8)
};

// Parses a framed request. Returns frame::kStatusOk, frame::kStatusBadCheck when the frame is
// whole but its check byte does not match, or frame::kStatusBadParameter when it is not a frame
// of these shapes or its lengths disagree with each other or the payload.
uint32_t parse_sm7_request(const uint8_t* payload, size_t n, Sm7Request* out);

// The framed reply carrying n result bytes.
std::vector<uint8_t> build_sm7_reply(const uint8_t* result, size_t n);

// The complement of the XOR of n bytes.
uint8_t sm7_check_byte(const uint8_t* p, size_t n);

}  // namespace firmware
