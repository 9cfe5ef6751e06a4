/*
 * Parses and builds the framed SM7 commands and replies that travel inside a frame payload.
 * parse_sm7_request checks the head and the check byte, then fills an Sm7Request whose key, iv and
 * data pointers point into the caller's payload, so that payload must outlive the request.
 * build_sm7_reply wraps a result in the reply frame. Both use sm7_check_byte, each over its own
 * span of bytes.
 */
#include "devsim/firmware/sm7_frame.h"

#include "frame/bytes.h"
#include "frame/frame.h"
#include "frame/protocol.h"

namespace firmware {
namespace {

constexpr uint8_t kRequestStart0 = 0x55;
constexpr uint8_t kRequestStart1 = 0x80;
constexpr uint8_t kCryptFrame = 0xF8;
constexpr uint8_t kKeystreamFrame = 0xF7;
constexpr uint8_t kEncryptStep = 0;
constexpr uint8_t kDecryptStep = 1;
constexpr uint8_t kReplyStart0 = 0xFF;
constexpr uint8_t kReplyStart1 = 0x55;
constexpr uint8_t kReplyStatus0 = 0x90;
constexpr uint8_t kReplyStatus1 = 0x00;

// Start bytes, frame kind, step, a zero byte and the length word, which counts the bytes between
// the head and the check byte (key and data, or IV and key).
constexpr size_t kHead = 7;
// A crypt frame is the head, the 16-byte key, the data and the check byte, so 24 bytes plus the
// data length.
constexpr size_t kCryptOverhead = kHead + kSm7KeySize + 1;
// 7 + 8 + 16 + 1 = 32 bytes, and its length word must then be 32 - 7 - 1 = 24.
constexpr size_t kKeystreamFrameSize = kHead + kSm7IvSize + kSm7KeySize + 1;
constexpr size_t kReplyOverhead = 7;  // FF 55 90 00, length, check byte
constexpr size_t kMaxReplyResult = frame::kMaxPayload - kReplyOverhead;

}  // namespace

uint8_t sm7_check_byte(const uint8_t* p, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= p[i];
  return static_cast<uint8_t>(~x);
}

uint32_t parse_sm7_request(const uint8_t* payload, size_t n, Sm7Request* out) {
  frame::ByteReader r(payload, n);
  const uint8_t start0 = r.get_u8();
  const uint8_t start1 = r.get_u8();
  const uint8_t kind = r.get_u8();
  const uint8_t step = r.get_u8();
  const uint8_t zero = r.get_u8();
  const uint16_t length = r.get_be16();
  // The reader fails when the payload is shorter than the 7-byte head, and n <= kHead also rejects
  // a bare head that has no check byte after it.
  if (!r.ok() || n <= kHead || start0 != kRequestStart0 || start1 != kRequestStart1 ||
      (kind != kCryptFrame && kind != kKeystreamFrame))
    return frame::kStatusBadParameter;
  // A frame of a known shape is whole to its last byte: check it before trusting its fields.
  if (payload[n - 1] != sm7_check_byte(payload + 1, n - 2)) return frame::kStatusBadCheck;
  if (zero != 0) return frame::kStatusBadParameter;

  if (kind == kKeystreamFrame) {
    // For a keystream frame the step byte is the block count, so step 4 asks for 32 keystream
    // bytes.
    const size_t size = size_t(step) * kSm7BlockSize;
    if (n != kKeystreamFrameSize || length != n - kHead - 1 || size > kMaxReplyResult)
      return frame::kStatusBadParameter;
    out->kind = Sm7Request::Kind::kKeystream;
    // The reader already stands past the 7-byte head, and the IV comes before the key.
    out->iv = r.view(kSm7IvSize);
    out->key = r.view(kSm7KeySize);
    out->data = nullptr;
    out->size = size;
    return frame::kStatusOk;
  }

  if (n < kCryptOverhead || (step != kEncryptStep && step != kDecryptStep))
    return frame::kStatusBadParameter;
  // n >= kCryptOverhead was checked just above, so this cannot underflow. For example, n = 40
  // gives 16 data bytes and a length word of 32.
  const size_t size = n - kCryptOverhead;
  if (length != n - kHead - 1) return frame::kStatusBadParameter;
  out->kind = step == kEncryptStep ? Sm7Request::Kind::kEncrypt : Sm7Request::Kind::kDecrypt;
  out->key = r.view(kSm7KeySize);
  out->iv = nullptr;
  // The remaining bytes are size + 1, so this view ends just before the check byte.
  out->data = r.view(size);
  out->size = size;
  return frame::kStatusOk;
}

std::vector<uint8_t> build_sm7_reply(const uint8_t* result, size_t n) {
  std::vector<uint8_t> out(n + kReplyOverhead);
  frame::ByteWriter w(out.data(), out.size());
  w.put_u8(kReplyStart0)
      .put_u8(kReplyStart1)
      .put_u8(kReplyStatus0)
      .put_u8(kReplyStatus1)
      .put_be16(static_cast<uint16_t>(n))
      .put_bytes(result, n);
  // Covers the two status bytes, the length word and the result, which is n + 4 bytes. The writer
  // left the last byte for this.
  out.back() = sm7_check_byte(out.data() + 2, n + 4);
  return out;
}

}  // namespace firmware
