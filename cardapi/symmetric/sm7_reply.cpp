// The checks of SM7's framed reply, apart from the builder so that they can be fuzzed alone:
//   <FF> <55> <90> <00> <n, 16-bit> <result n> <check>
#include "cardapi/symmetric/cipher.h"
#include "frame/bytes.h"

namespace cardapi {
namespace {

constexpr uint8_t kReplyStart0 = 0xFF;
constexpr uint8_t kReplyStart1 = 0x55;
constexpr uint8_t kReplyStatus0 = 0x90;
constexpr uint8_t kReplyStatus1 = 0x00;
constexpr size_t kReplyHead = 6;  // start bytes, card status, result length

}  // namespace

uint8_t sm7_check_byte(const uint8_t* p, size_t n) {
  uint8_t x = 0;
  for (size_t i = 0; i < n; ++i) x ^= p[i];
  return static_cast<uint8_t>(~x);
}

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
  if (payload[kReplyHead + n] != sm7_check_byte(payload + 2, n + 4)) return SDR_SM7_BAD_CHECK;
  *result = payload + kReplyHead;
  *result_length = n;
  return 0;
}

}  // namespace cardapi
