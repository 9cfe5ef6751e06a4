/*
 * Copies serials and public-key coordinates out of a 144-byte record at the fixed offsets from the
 * header, and names the device files for root certificates and trusted-list slots.
 */
#include "certkit/record.h"

#include <algorithm>

namespace certkit {

namespace {
// 28 × 144 = 4032 bytes per file, within the 4096-byte files the store creates. Slots 0..111 map
// to CertBuf0..CertBuf3.
constexpr int kSlotsPerFile = 28;
}

Serial serial_of(const CertRecord& record) {
  Serial s;
  std::copy_n(record.begin() + kSerialAt, kSerialSize, s.begin());
  return s;
}

Serial issuer_serial_of(const CertRecord& record) {
  Serial s;
  std::copy_n(record.begin() + kIssuerSerialAt, kSerialSize, s.begin());
  return s;
}

PublicKey public_key_of(const CertRecord& record) {
  PublicKey key;
  std::copy_n(record.begin() + kPublicXAt, kCoordSize, key.x.begin());
  std::copy_n(record.begin() + kPublicYAt, kCoordSize, key.y.begin());
  return key;
}

bool is_zero(const Serial& serial) {
  return std::all_of(serial.begin(), serial.end(), [](uint8_t b) { return b == 0; });
}

std::string root_file_name(const Serial& serial) {
  // Uses bytes 2..5 of the six-byte serial; bytes 0..1 play no part. The int32_t cast makes a set
  // top bit negative: bytes 80 00 00 01 give "RootCert-2147483647".
  const auto number = static_cast<int32_t>(get_be32(serial.data() + 2));
  return "RootCert" + std::to_string(number);
}

// For example, slot 30 is in CertBuf1 at offset 2 × 144 = 288.
std::string slot_file_name(int slot) { return "CertBuf" + std::to_string(slot / kSlotsPerFile); }

uint32_t slot_offset(int slot) { return uint32_t(slot % kSlotsPerFile) * kCertSize; }

}  // namespace certkit
