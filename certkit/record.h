// The 144-byte certificate record and the names of the device files that hold records.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "frame/bytes.h"

namespace certkit {

inline constexpr size_t kCertSize = 144;
inline constexpr size_t kSerialSize = 6;
inline constexpr size_t kCoordSize = 32;
inline constexpr size_t kSignedSize = 79;  // bytes 0..78 are covered by the signature

// Offsets inside a record.
inline constexpr size_t kIssuerSerialAt = 1;
inline constexpr size_t kSerialAt = 7;
inline constexpr size_t kPublicXAt = 15;
inline constexpr size_t kPublicYAt = 47;
inline constexpr size_t kSignatureRAt = 79;
inline constexpr size_t kSignatureSAt = 111;

using CertRecord = std::array<uint8_t, kCertSize>;
using Serial = std::array<uint8_t, kSerialSize>;

// SM2 public key as plain coordinates; cardapi's record is filled from it at the call site.
struct PublicKey {
  std::array<uint8_t, kCoordSize> x{};
  std::array<uint8_t, kCoordSize> y{};
};

using frame::get_be32;
using frame::put_be32;

Serial serial_of(const CertRecord& record);
Serial issuer_serial_of(const CertRecord& record);
PublicKey public_key_of(const CertRecord& record);
bool is_zero(const Serial& serial);

// "RootCert" followed by the last four bytes of the serial read as a signed big-endian number.
std::string root_file_name(const Serial& serial);
// The trusted-list slot's file ("CertBuf0".."CertBuf3") and offset inside it.
std::string slot_file_name(int slot);
uint32_t slot_offset(int slot);

}  // namespace certkit
