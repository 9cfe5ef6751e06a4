// Status words of the virtual device. A reply's code is 0 on success, otherwise one of these;
// cardapi hands it to the application unchanged. Every command family uses these constants.
#pragma once

#include <cstdint>

namespace firmware {

inline constexpr uint32_t kStatusOk = 0;

// The low 16 bits of the code name no command of the device.
inline constexpr uint32_t kStatusUnknownCommand = 0xFB000001;
// The frame itself is unusable: shorter than its header, or its length runs past the data
// written or above 2032.
inline constexpr uint32_t kStatusBadFrame = 0xFB000002;
// The command is known but its payload or parameter (size, index, algorithm) is not acceptable.
inline constexpr uint32_t kStatusBadParameter = 0xFB000003;
// A login with a password that does not match the key index's password.
inline constexpr uint32_t kStatusWrongPassword = 0xFB000004;
// The key index, slot or symmetric key named by the command holds no key of the needed kind.
inline constexpr uint32_t kStatusNoSuchKey = 0xFB000005;
// A signature that does not verify.
inline constexpr uint32_t kStatusBadSignature = 0xFB000006;
// A file to create already exists.
inline constexpr uint32_t kStatusFileExists = 0xFB000007;
// The file store has no room for the size asked.
inline constexpr uint32_t kStatusOutOfSpace = 0xFB000008;
// A private-key operation on a key index that is not logged in.
inline constexpr uint32_t kStatusNotLoggedIn = 0xFB000009;
// More requests are outstanding than the device keeps (16).
inline constexpr uint32_t kStatusBusy = 0xFB00000A;
// The device's own cryptography or storage failed.
inline constexpr uint32_t kStatusInternalError = 0xFB00000B;
// An SM2 cipher whose C1 is not a curve point or whose check value C3 does not match.
inline constexpr uint32_t kStatusBadCipher = 0xFB00000C;
// A file to read, write or delete does not exist (certkit relies on this value).
inline constexpr uint32_t kStatusFileNotFound = 0xFA000003;

}  // namespace firmware
