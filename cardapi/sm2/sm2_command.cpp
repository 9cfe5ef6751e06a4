/*
 * Builds and runs the one device command behind every SM2 operation. arguments_ok refuses a bad
 * argument set before anything is built. put_request then writes the payload in the order the
 * device expects, CommandFrame sends it under a code that carries the slot, and take_reply copies
 * the reply fields out. Encryption and decryption reorder the cipher string between the caller's
 * C1 ‖ C2 ‖ C3 and the device's C1 ‖ C3 ‖ C2. Slot 0 makes the key bytes travel in the payload,
 * while a non-zero slot sends zeros in their place.
 */
#include "cardapi/sm2/sm2.h"

#include <cstring>

#include "cardapi/core/command_frame.h"
#include "sdf.h"

namespace cardapi {
namespace {

// Indexed by the Sm2Operation value, so the order must match the enum: encrypt 0, decrypt 1,
// generate 2, sign 3, verify 4.
constexpr uint32_t kCommandCodes[] = {frame::kCmdSm2Encrypt, frame::kCmdSm2Decrypt, frame::kCmdSm2KeyPair,
                                      frame::kCmdSm2Sign, frame::kCmdSm2Verify};
// 136 + 96 = 232: the longest cipher string a decrypt request may carry.
constexpr uint32_t kSm2MaxCipher = kSm2MaxPlain + kSm2CipherOverhead;

uint32_t code_for(uint32_t operation, uint32_t slot) {
  // Only reached after arguments_ok has limited operation to 0..4 and slot to 16 bits, so the
  // array index stays in range.
  return frame::with_key(kCommandCodes[operation], slot);
}

// Argument rules per operation; true when the command may be sent.
bool arguments_ok(uint32_t op, uint32_t slot, const Sm2WireBlock* key, const uint8_t* in,
                  uint32_t in_len, const uint8_t* out, const uint32_t* out_len) {
  // Generate ignores the slot check below because it needs only somewhere to put the new pair.
  if (op > kSm2Verify || slot > 0xFFFF) return false;  // the slot travels in 16 bits
  if (op == kSm2Generate) return key != nullptr;
  // With neither a key block nor a slot, the command has no key to use.
  if (key == nullptr && slot == 0) return false;
  switch (op) {
    case kSm2Sign:
      return in != nullptr && in_len == kSm2DigestSize && out != nullptr && out_len != nullptr;
    case kSm2Verify:
      return in != nullptr && in_len == kSm2VerifyInput;
    case kSm2Encrypt:
      // A null plaintext is accepted only when it is empty, and plaintext is capped at 136 bytes.
      return (in != nullptr || in_len == 0) && in_len <= kSm2MaxPlain && out != nullptr &&
             out_len != nullptr;
    default:  // decrypt
      // Decrypt input must hold at least C1 and C3 (96 bytes) and at most 232, so C2 is 0 to 136
      // bytes.
      return in != nullptr && in_len >= kSm2CipherOverhead && in_len <= kSm2MaxCipher &&
             out != nullptr && out_len != nullptr;
  }
}

// The key bytes a request carries: the caller's block when no slot is named, zeros otherwise.
const uint8_t* carried(const Sm2WireBlock* key, uint32_t slot, const uint8_t* part) {
  // 64 bytes of zeros, enough for either a 32-byte private value or a 64-byte public point.
  static constexpr uint8_t kZeros[2 * kSm2Coord] = {};
  // A named slot wins: even a supplied key block is replaced by zeros.
  return slot == 0 && key != nullptr ? part : kZeros;
}

// The request payload of an operation whose arguments arguments_ok() accepted.
void put_request(frame::ByteWriter& w, uint32_t operation, uint32_t slot, const Sm2WireBlock* key,
                 const uint8_t* input, uint32_t input_length) {
  switch (operation) {
    case kSm2Sign:
      // Sign sends digest, 64 zero bytes, then the 32-byte private value: 128 bytes in all.
      w.put_bytes(input, kSm2DigestSize).put_zeros(2 * kSm2Coord);
      w.put_bytes(carried(key, slot, key ? key->d() : nullptr), kSm2Coord);
      break;
    case kSm2Verify:
      w.put_bytes(input, kSm2VerifyInput);
      w.put_bytes(carried(key, slot, key ? key->x() : nullptr), 2 * kSm2Coord);
      break;
    case kSm2Encrypt:
      w.put_bytes(carried(key, slot, key ? key->x() : nullptr), 2 * kSm2Coord)
          .put_be32(input_length)
          .put_bytes(input, input_length);
      break;
    case kSm2Decrypt: {
      // Safe because arguments_ok guaranteed input_length >= 96. For example, 100 bytes give
      // c2_length 4, C3 at input + 68, and C2 at input + 64.
      const uint32_t c2_length = input_length - kSm2CipherOverhead;
      w.put_bytes(carried(key, slot, key ? key->d() : nullptr), kSm2Coord)
          .put_be32(c2_length)
          .put_bytes(input, 2 * kSm2Coord)                                     // C1
          .put_bytes(input + input_length - kSm2Coord, kSm2Coord)              // C3
          .put_bytes(input + 2 * kSm2Coord, c2_length);                        // C2
      break;
    }
    default:  // generate: no payload
      break;
  }
}

// Hands the reply's fields to the caller's buffers; nothing is written unless all of them are there.
uint32_t take_reply(frame::ByteReader reply, uint32_t operation, Sm2WireBlock* key,
                    uint32_t input_length, uint8_t* output, uint32_t* output_length) {
  switch (operation) {
    case kSm2Generate: {
      // The reader is taken by value, so each view advances only this local copy, and view gives
      // null when too few bytes remain.
      const uint8_t* block = reply.view(kSm2WireBlockSize);
      if (block == nullptr) return SDR_LENGTH_MISMATCH;
      // The key block is overwritten only after the whole new pair is present in the reply.
      std::memcpy(key->data(), block, kSm2WireBlockSize);
      return 0;
    }
    case kSm2Sign: {
      // The first 32 bytes of the sign reply are skipped; r ‖ s follow.
      const uint8_t* rs = reply.skip(kSm2Coord) ? reply.view(2 * kSm2Coord) : nullptr;
      if (rs == nullptr) return SDR_LENGTH_MISMATCH;
      std::memcpy(output, rs, 2 * kSm2Coord);
      *output_length = 2 * kSm2Coord;
      return 0;
    }
    case kSm2Verify:
      // For verify, the device status already decided the result, so there is nothing to copy.
      return 0;
    case kSm2Encrypt: {
      // The device answers C1 ‖ C3 ‖ C2; the caller gets C1 ‖ C2 ‖ C3.
      const uint8_t* c1 = reply.view(2 * kSm2Coord);
      const uint8_t* c3 = reply.view(kSm2Coord);
      const uint8_t* c2 = reply.view(input_length);
      // An empty plaintext needs no C2 bytes in the reply, so a null c2 is tolerated only then.
      if (c1 == nullptr || c3 == nullptr || (input_length > 0 && c2 == nullptr))
        return SDR_LENGTH_MISMATCH;
      std::memcpy(output, c1, 2 * kSm2Coord);
      if (input_length > 0) std::memcpy(output + 2 * kSm2Coord, c2, input_length);
      // For example, 10 bytes of plaintext put C3 at output + 74, and *output_length becomes 106.
      std::memcpy(output + 2 * kSm2Coord + input_length, c3, kSm2Coord);
      *output_length = input_length + kSm2CipherOverhead;
      return 0;
    }
    default: {  // decrypt
      // The plaintext length follows from the request, so a 232-byte input expects 136 bytes back.
      const uint32_t n = input_length - kSm2CipherOverhead;
      const uint8_t* plain = reply.view(n);
      if (n > 0 && plain == nullptr) return SDR_LENGTH_MISMATCH;
      if (n > 0) std::memcpy(output, plain, n);
      *output_length = n;
      return 0;
    }
  }
}

}  // namespace

uint32_t DEV_client_sm2_process(platform::Socket sock, uint32_t operation, uint32_t slot,
                                Sm2WireBlock* key, const uint8_t* input, uint32_t input_length,
                                uint8_t* output, uint32_t* output_length) {
  // A refused argument returns SDR_BUILDER_ARG before any frame is built or sent.
  if (!arguments_ok(operation, slot, key, input, input_length, output, output_length))
    return SDR_BUILDER_ARG;
  // The slot rides in the command code, and slot 0 leaves the code unmarked.
  CommandFrame cmd(code_for(operation, slot));
  put_request(cmd.payload(), operation, slot, key, input, input_length);
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;
  // The caller's buffers are written only here, after a zero transport and device status.
  return take_reply(cmd.reply(), operation, key, input_length, output, output_length);
}

}  // namespace cardapi
