// Signatures with the device's own key, bound to the device's signature counter, and their
// verification with a signer's certificate from the trusted list.
#pragma once

#include <cstdint>
#include <span>

#include "certkit/device.h"

namespace certkit {

inline constexpr size_t kCounterSize = 4;
inline constexpr size_t kSignatureSize = 64;

// The 74-byte signature block: counter, signer serial, signature value.
struct SignatureBlock {
  uint8_t counter[kCounterSize] = {};
  uint8_t serial[kSerialSize] = {};
  uint8_t signature[kSignatureSize] = {};
};

// Advances the "count" file under the counter lock and returns the new value's bytes.
uint32_t advance_counter(Session& session, uint8_t* counter);

// Sign: device certificate look-up, counter, digest, device signature. Opens its own session;
// a failing open is returned unchanged. Each output is written as soon as its step succeeds, so
// after a later failure the caller still sees the serial number and the counter consumed.
uint32_t sign_message(void* device, uint32_t order, std::span<const uint8_t> data,
                      uint8_t* counter, uint8_t* serial, uint8_t* signature);
inline uint32_t sign_message(void* device, uint32_t order, std::span<const uint8_t> data,
                             SignatureBlock* block) {
  return sign_message(device, order, data, block->counter, block->serial, block->signature);
}
// Verify with the trusted certificate of block.serial; a failing session open gets stage 0x300.
uint32_t verify_message(void* device, uint32_t order, std::span<const uint8_t> data,
                        const SignatureBlock& block);

}  // namespace certkit
