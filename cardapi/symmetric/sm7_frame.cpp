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

bool sizes_acceptable(uint32_t step, uint32_t length) {
  if (length < kSm7MinData || length > kSm7MaxData) return false;
  return step == kStepSm7Keystream ? length % 8 == 0 : length % 16 == 0;
}

}  // namespace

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
  w.put_u8(sm7_check_byte(body + 1, w.size() - 1));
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
