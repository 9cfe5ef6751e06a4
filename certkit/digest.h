// SM3 digests with the signer's SM2 pre-hash, and the SM2 operations made on them by the device.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "certkit/device.h"
#include "certkit/record.h"

namespace certkit {

// The identity every certkit signature is bound to.
inline constexpr char kSignerId[] = "1234567812345678";
inline constexpr uint32_t kSignerIdLength = 16;
// The device's own signing key and the password that unlocks it for one signature.
inline constexpr uint32_t kDeviceKeyIndex = 1;
inline constexpr char kDeviceKeyPassword[] = "k7305219";
inline constexpr uint32_t kDeviceKeyPasswordLength = 8;
// Largest piece one hash update carries.
inline constexpr size_t kHashPiece = 1880;

struct Digest {
  std::array<uint8_t, 256> bytes{};
  unsigned int length = 0;
};

// SM3 over Z(key, kSignerId) || first || second; stages 0x900, 0xA00, 0xB00.
uint32_t sm2_digest(Session& session, const PublicKey& key, std::span<const uint8_t> first,
                    std::span<const uint8_t> second, Digest* digest);
// Verifies (r, s), 32 bytes each, against the digest; stage 0x1000.
uint32_t verify_digest(Session& session, const PublicKey& key, const Digest& digest,
                       const uint8_t* r, const uint8_t* s);
// Signs the digest with the device key; stages 0xD00, 0xF00, 0xE00. Writes r then s (64 bytes).
uint32_t sign_digest(Session& session, const Digest& digest, uint8_t* signature);
// A plain digest of any algorithm the device knows, written to the caller's buffer.
uint32_t plain_digest(Session& session, uint32_t algorithm, const uint8_t* data, uint32_t length,
                      uint8_t* out, uint32_t* out_length);

}  // namespace certkit
