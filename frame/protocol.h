// The wire protocol in one place: the device's identity on USB, its command codes, the words with
// which cardlink answers a client itself, and the device's status words. cardapi's command
// builders, the virtual device's command tables, cardlink, certkit and the tools take their
// numbers from here; sdf.h keeps its public C names and is pinned to these by static_assert.
#pragma once

#include <cstdint>

namespace frame {

// USB identity of a VMK5050 and its bulk endpoints.
inline constexpr uint16_t kUsbVendorId = 0x2509;
inline constexpr uint16_t kUsbProductId = 0xABCE;
inline constexpr int kUsbInterface = 0;
inline constexpr int kUsbEndpointOut = 0x01;
inline constexpr int kUsbEndpointIn = 0x82;

// Words with which cardlink answers a client itself (a header-only frame).
inline constexpr uint32_t kBridgeBadFrame = 0xF0000001;     // length above 2032, or too many bytes
inline constexpr uint32_t kBridgeNotReady = 0xF0000002;     // no device claimed
inline constexpr uint32_t kBridgeWriteFailed = 0xF0000003;  // the device write of this request failed
inline constexpr uint32_t kBridgeReadFailed = 0xF0000004;   // the device was lost with this request in it
inline constexpr uint32_t kBridgeBusy = 0xF0000005;         // all 128 connections in use

// Tags: client slot i (0..127) of cardlink numbers its requests i * kTagsPerSlot + 1 ... so the
// tag of a request tells the device which connection slot sent it.
inline constexpr uint32_t kClientSlots = 128;
inline constexpr uint32_t kTagsPerSlot = 1000000;
constexpr uint32_t client_slot_of_tag(uint32_t tag) { return tag / kTagsPerSlot; }

// Device command codes: the low 16 bits of a request's code. A command on a stored key carries the
// key index or slot in the upper 16 bits (see with_key).
inline constexpr uint32_t kCmdDeviceInfo = 0xC001;
inline constexpr uint32_t kCmdRandom = 0x4000;

inline constexpr uint32_t kCmdHashInit = 0x8100;
inline constexpr uint32_t kCmdHashUpdate = 0x8200;
inline constexpr uint32_t kCmdHashFinal = 0x8300;

// Block ciphers, one code per step.
inline constexpr uint32_t kCmdSm4EcbEncrypt = 0x9000;
inline constexpr uint32_t kCmdSm4EcbDecrypt = 0x9100;
inline constexpr uint32_t kCmdSm4CbcEncrypt = 0x9010;
inline constexpr uint32_t kCmdSm4CbcDecrypt = 0x9110;
inline constexpr uint32_t kCmdSsf33EcbEncrypt = 0xA000;
inline constexpr uint32_t kCmdSsf33EcbDecrypt = 0xA100;
inline constexpr uint32_t kCmdSsf33CbcEncrypt = 0xA010;
inline constexpr uint32_t kCmdSsf33CbcDecrypt = 0xA110;
inline constexpr uint32_t kCmdSm1EcbEncrypt = 0x1000;
inline constexpr uint32_t kCmdSm1EcbDecrypt = 0x1100;
inline constexpr uint32_t kCmdSm1CbcEncrypt = 0x1010;
inline constexpr uint32_t kCmdSm1CbcDecrypt = 0x1110;
inline constexpr uint32_t kCmdSm1Keystream = 0x1111;
inline constexpr uint32_t kCmdDesEcbEncrypt = 0x7000;
inline constexpr uint32_t kCmdDesEcbDecrypt = 0x7010;
inline constexpr uint32_t kCmdDesCbcEncrypt = 0x7001;
inline constexpr uint32_t kCmdDesCbcDecrypt = 0x7011;
inline constexpr uint32_t kCmd3desEcbEncrypt = 0x7100;
inline constexpr uint32_t kCmd3desEcbDecrypt = 0x7110;
inline constexpr uint32_t kCmd3desCbcEncrypt = 0x7101;
inline constexpr uint32_t kCmd3desCbcDecrypt = 0x7111;
inline constexpr uint32_t kCmdSm7 = 0x1777;

// ZUC: keystream, confidentiality, integrity.
inline constexpr uint32_t kCmdZucKeystream = 0x8400;
inline constexpr uint32_t kCmdZucConfidentiality = 0x8500;
inline constexpr uint32_t kCmdZucIntegrity = 0x8600;

// Keys: login, public key export, RSA, key import and export.
inline constexpr uint32_t kCmdLogin = 0xC019;
inline constexpr uint32_t kCmdExportPublicKey = 0xC013;
inline constexpr uint32_t kCmdRsaKeyPair = 0x3010;
inline constexpr uint32_t kCmdRsaPublic = 0x3100;
inline constexpr uint32_t kCmdRsaPrivate = 0x3210;
// Key pair generation and private operation in the plain form (m and d instead of the CRT values).
// No record the library builds takes this form, and the virtual device does not implement it.
inline constexpr uint32_t kCmdRsaKeyPairPlain = 0x3000;
inline constexpr uint32_t kCmdRsaPrivatePlain = 0x3200;
inline constexpr uint32_t kCmdExportKey = 0xC01A;
inline constexpr uint32_t kCmdImportKeyPair = 0xC01B;
inline constexpr uint32_t kCmdSymmKeyInfo = 0xC01C;
inline constexpr uint32_t kCmdImportEncryptedKeyPair = 0xC01E;
// Kind of key named by the import and export commands (their second payload word).
inline constexpr uint32_t kKeyKindSymmetric = 0;
inline constexpr uint32_t kKeyKindRsa = 1;
inline constexpr uint32_t kKeyKindSm2 = 2;

// SM2.
inline constexpr uint32_t kCmdSm2KeyPair = 0x2000;
inline constexpr uint32_t kCmdSm2Sign = 0x2100;
inline constexpr uint32_t kCmdSm2Verify = 0x2110;
inline constexpr uint32_t kCmdSm2Encrypt = 0x2200;
inline constexpr uint32_t kCmdSm2Decrypt = 0x2210;
inline constexpr uint32_t kCmdSm2AgreeSponsor = 0x2300;
inline constexpr uint32_t kCmdSm2AgreeResponder = 0x2310;

// Files and the device certificate.
inline constexpr uint32_t kCmdCreateFile = 0xD000;
inline constexpr uint32_t kCmdDeleteFile = 0xD010;
inline constexpr uint32_t kCmdReadFile = 0xD100;
inline constexpr uint32_t kCmdWriteFile = 0xD110;
inline constexpr uint32_t kCmdExportCert = 0xC026;

// A command code naming a stored key: the key index or slot in the upper 16 bits.
constexpr uint32_t with_key(uint32_t command, uint32_t index_or_slot) {
  return command | (index_or_slot << 16);
}
// The two halves of a request's code: the command, and the key index or slot it names.
constexpr uint32_t command_of(uint32_t code) { return code & 0xFFFF; }
constexpr uint32_t key_of(uint32_t code) { return code >> 16; }

// Status words of the device. A reply's code is 0 on success, otherwise a status word that the
// library hands to the application unchanged.
inline constexpr uint32_t kStatusOk = 0;
// The low 16 bits of the code name no command of the device.
inline constexpr uint32_t kStatusUnknownCommand = 0xFB000001;
// The frame itself is unusable: shorter than its header, or its length runs past the data written
// or above 2032.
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
// An SM7 framed command whose check byte does not match its bytes.
inline constexpr uint32_t kStatusBadCheck = 0xFB00000D;
// A file to read, write or delete does not exist (certkit repairs its lists on it).
inline constexpr uint32_t kStatusFileNotFound = 0xFA000003;

}  // namespace frame
