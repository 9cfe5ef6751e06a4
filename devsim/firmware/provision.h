// A fresh device as it leaves the factory: SM2 key pairs for key indexes 1-8 in both slots,
// RSA-2048 key pairs for indexes 1 and 2 in both slots, the password "k7305219" for every index,
// random 16-byte symmetric keys 1-16, an empty file store and a random serial number.
#pragma once

#include <string_view>

#include "devsim/firmware/device_state.h"

namespace firmware {

inline constexpr char kFactoryPassword[] = "k7305219";
inline constexpr uint32_t kProvisionedSm2Indexes = 8;
inline constexpr uint32_t kProvisionedRsaIndexes = 2;
inline constexpr uint32_t kProvisionedRsaBits = 2048;
inline constexpr uint32_t kProvisionedSymmetricKeys = 16;

// Passwords of key indexes are 8 to 16 bytes, as the library accepts them (the login carries 16).
inline constexpr size_t kMinPasswordLength = 8;
inline constexpr size_t kMaxPasswordLength = 16;

// False when the cryptography failed; *state is then not to be used. Every key index gets the
// password given (8 to 16 bytes, no zero byte; the factory password otherwise).
bool provision(DeviceState* state, std::string_view password = kFactoryPassword);
// True when a password can be set at provisioning.
bool acceptable_password(std::string_view password);

}  // namespace firmware
