// SM7's command builder: the device command travels as a frame of its own inside the payload,
// closed by a check byte, and comes back as a framed reply with a check byte of its own.
//
//   encrypt / decrypt: 55 80 F8 <00 enc | 01 dec> 00 <length + 16, 16-bit> <key 16> <data> <check>
//   keystream:         55 80 F7 <length / 8> 00 00 18 <IV 8> <key 16> <check>
//   reply:             <FF> <55> <90> <00> <n, 16-bit> <result n> <check>
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/symmetric/cipher.h"

namespace cardapi {
namespace {

constexpr uint8_t kRequestStart[] = {0x55, 0x80};
constexpr uint8_t kCryptFrame = 0xF8;
constexpr uint8_t kKeystreamFrame = 0xF7;
constexpr uint8_t kEncryptStep = 0;
constexpr uint8_t kDecryptStep = 1;
constexpr uint16_t kKeystreamBody = kSm7IvSize + kCipherKeyField;  // the bytes between head and check

constexpr uint8_t kReplyStart0 = 0xFF;
constexpr uint8_t kReplyStart1 = 0x55;
constexpr uint8_t kReplyStatus0 = 0x90;
constexpr uint8_t kReplyStatus1 = 0x00;
constexpr size_t kReplyHead = 6;  // start bytes, card status, result length

// The complement of the XOR of n bytes.
uint8_t check_byte(const uint8_t* p, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= p[i];
  return static_cast<uint8_t>(~x);
}

bool sizes_acceptable(uint32_t step, uint32_t length) {
  if (length < kSm7MinData || length > kSm7MaxData) return false;
  return step == kStepSm7Keystream ? length % 8 == 0 : length % 16 == 0;
}

}  // namespace

uint32_t check_sm7_reply(const uint8_t* payload, size_t payload_length, const uint8_t** result,
                         size_t* result_length) {
  // A reply too short for its head reads as zeros here and fails one of the checks below.
  frame::ByteReader r(payload, payload_length);
  const uint8_t start0 = r.get_u8();
  const uint8_t start1 = r.get_u8();
  const uint8_t status0 = r.get_u8();
  const uint8_t status1 = r.get_u8();
  const size_t n = r.get_be16();
  if (start0 != kReplyStart0 && start1 != kReplyStart1) return SDR_SM7_BAD_MARKER;
  // Only 90 00 is success: any other card status would pass failed data off as a result.
  if (status0 != kReplyStatus0 || status1 != kReplyStatus1) return SDR_SM7_CARD_STATUS;
  if (payload_length != kReplyHead + n + 1) return SDR_LENGTH_MISMATCH;
  if (payload[kReplyHead + n] != check_byte(payload + 2, n + 4)) return SDR_SM7_BAD_CHECK;
  *result = payload + kReplyHead;
  *result_length = n;
  return 0;
}

uint32_t DEV_client_sm7_process(platform::Socket sock, uint32_t step, const uint8_t* key,
                                const uint8_t* iv, const uint8_t* data, uint32_t length,
                                uint8_t* out, unsigned int* out_length) {
  const bool keystream = step == kStepSm7Keystream;
  if (key == nullptr || out == nullptr || out_length == nullptr) return SDR_BUILDER_ARG;
  if (step != kStepSm7EcbEnc && step != kStepSm7EcbDec && !keystream) return SDR_BUILDER_ARG;
  if (!sizes_acceptable(step, length) || (keystream ? iv == nullptr : data == nullptr))
    return SDR_BUILDER_ARG;

  CommandFrame cmd(frame::kCmdSm7);
  frame::ByteWriter& w = cmd.payload();
  w.put_bytes(kRequestStart, sizeof kRequestStart);
  if (keystream) {
    w.put_u8(kKeystreamFrame)
        .put_u8(uint8_t(length / 8))
        .put_u8(0)
        .put_be16(kKeystreamBody)
        .put_bytes(iv, kSm7IvSize)
        .put_bytes(key, kCipherKeyField);
  } else {
    w.put_u8(kCryptFrame)
        .put_u8(step == kStepSm7EcbEnc ? kEncryptStep : kDecryptStep)
        .put_u8(0)
        .put_be16(uint16_t(length + kCipherKeyField))
        .put_bytes(key, kCipherKeyField)
        .put_bytes(data, length);
  }
  if (!w.ok()) return SDR_BUILDER_ARG;
  const uint8_t* body = cmd.data() + frame::kHeaderSize;
  w.put_u8(check_byte(body + 1, w.size() - 1));
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;

  const uint8_t* result = nullptr;
  size_t n = 0;
  frame::ByteReader reply = cmd.reply();
  const size_t reply_length = reply.remaining();
  if (const uint32_t rc = check_sm7_reply(reply.view(reply_length), reply_length, &result, &n);
      rc != 0)
    return rc;
  // The caller's buffer holds the length it asked for, so a reply of any other size is refused.
  if (n != length) return SDR_LENGTH_MISMATCH;
  std::memcpy(out, result, n);
  *out_length = static_cast<unsigned int>(n);
  return 0;
}

}  // namespace cardapi
