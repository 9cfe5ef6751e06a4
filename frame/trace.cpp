/*
 * Turns raw request and reply frames into trace text: the header's tag and code in hex, its length
 * in decimal, a label for the command, and the payload either as a hex dump or as a masked byte
 * count. kCommands gives each command a name and says whether its request or reply payload may
 * carry a secret. command_traits searches that table, and both describe functions use the result
 * to decide on masking. A reply is labelled and masked by the code of the request it answers, so
 * the caller must keep that code. Only bytes present in the buffer are shown, and never more than
 * the header's length.
 */
#include "frame/trace.h"

#include <algorithm>
#include <cstdio>

#include "frame/code_names.h"
#include "frame/frame.h"
#include "frame/protocol.h"

namespace frame {
namespace {

// Secrets by direction: login passwords; private keys in SM2 signing, decryption and agreement
// and in RSA private operations; keys and data in every cipher and ZUC request; plaintext and
// session keys going into SM2 and RSA public encryption; key imports. Replies: fresh key pairs,
// exported keys, decrypted data, agreed keys, keystreams and ZUC states, and random bytes (the
// library makes session keys of them).
constexpr CommandTraits kCommands[] = {
    {kCmdDeviceInfo, "device info", false, false},
    {kCmdRandom, "random", false, true},
    {kCmdHashInit, "hash init", false, false},
    {kCmdHashUpdate, "hash update", false, false},
    {kCmdHashFinal, "hash final", false, false},
    {kCmdSm4EcbEncrypt, "SM4 ECB encrypt", true, false},
    {kCmdSm4EcbDecrypt, "SM4 ECB decrypt", true, true},
    {kCmdSm4CbcEncrypt, "SM4 CBC encrypt", true, false},
    {kCmdSm4CbcDecrypt, "SM4 CBC decrypt", true, true},
    {kCmdSsf33EcbEncrypt, "SSF33 ECB encrypt", true, false},
    {kCmdSsf33EcbDecrypt, "SSF33 ECB decrypt", true, true},
    {kCmdSsf33CbcEncrypt, "SSF33 CBC encrypt", true, false},
    {kCmdSsf33CbcDecrypt, "SSF33 CBC decrypt", true, true},
    {kCmdSm1EcbEncrypt, "SM1 ECB encrypt", true, false},
    {kCmdSm1EcbDecrypt, "SM1 ECB decrypt", true, true},
    {kCmdSm1CbcEncrypt, "SM1 CBC encrypt", true, false},
    {kCmdSm1CbcDecrypt, "SM1 CBC decrypt", true, true},
    {kCmdSm1Keystream, "SM1 keystream", true, true},
    {kCmdDesEcbEncrypt, "DES ECB encrypt", true, false},
    {kCmdDesEcbDecrypt, "DES ECB decrypt", true, true},
    {kCmdDesCbcEncrypt, "DES CBC encrypt", true, false},
    {kCmdDesCbcDecrypt, "DES CBC decrypt", true, true},
    {kCmd3desEcbEncrypt, "3DES ECB encrypt", true, false},
    {kCmd3desEcbDecrypt, "3DES ECB decrypt", true, true},
    {kCmd3desCbcEncrypt, "3DES CBC encrypt", true, false},
    {kCmd3desCbcDecrypt, "3DES CBC decrypt", true, true},
    {kCmdSm7, "SM7", true, true},
    {kCmdZucKeystream, "ZUC keystream", true, true},
    {kCmdZucConfidentiality, "ZUC confidentiality", true, true},
    {kCmdZucIntegrity, "ZUC integrity", true, true},
    {kCmdLogin, "login", true, false},
    {kCmdExportPublicKey, "export public key", false, false},
    {kCmdRsaKeyPair, "RSA key pair", false, true},
    {kCmdRsaPublic, "RSA public operation", true, false},
    {kCmdRsaPrivate, "RSA private operation", true, true},
    {kCmdRsaKeyPairPlain, "RSA key pair (plain form)", false, true},
    {kCmdRsaPrivatePlain, "RSA private operation (plain form)", true, true},
    {kCmdExportKey, "export key", false, true},
    {kCmdImportKeyPair, "import key", true, false},
    {kCmdSymmKeyInfo, "symmetric key information", false, true},
    {kCmdImportEncryptedKeyPair, "import enveloped key pair", true, false},
    {kCmdSm2KeyPair, "SM2 key pair", false, true},
    {kCmdSm2Sign, "SM2 sign", true, false},
    {kCmdSm2Verify, "SM2 verify", false, false},
    {kCmdSm2Encrypt, "SM2 encrypt", true, false},
    {kCmdSm2Decrypt, "SM2 decrypt", true, true},
    {kCmdSm2AgreeSponsor, "SM2 agreement, sponsor", true, true},
    {kCmdSm2AgreeResponder, "SM2 agreement, responder", true, true},
    {kCmdCreateFile, "create file", false, false},
    {kCmdDeleteFile, "delete file", false, false},
    {kCmdReadFile, "read file", false, false},
    {kCmdWriteFile, "write file", false, false},
    {kCmdExportCert, "export certificate", false, false},
};

// Width of the hex dump; each line starts with its offset, so 40 bytes give lines at 0000 and
// 0020.
constexpr size_t kBytesPerLine = 32;

// Formats up to three numbers into a 96-byte buffer; callers pass 0 for unused slots, which
// snprintf ignores, and longer text is cut short.
std::string format(const char* fmt, uint32_t a, uint32_t b, uint32_t c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, fmt, a, b, c);
  return buf;
}

// The payload lines: hex, 32 bytes a line under its offset, or one line saying it is masked.
std::string payload_text(const uint8_t* frame, size_t size, uint32_t length, bool secret) {
  // The bytes actually present after the header, capped by the announced length; e.g. size =
  // header + 10 with length 40 gives present 10 and the note ", 10 of the 40 bytes present".
  const size_t present = size > kHeaderSize ? std::min<size_t>(size - kHeaderSize, length) : 0;
  std::string out;
  if (present < length) out += format(", %u of the %u bytes present", uint32_t(present), length, 0);
  // A frame that holds only a header shows no payload line at all.
  if (present == 0) return out;
  // Masking reports only the count of present bytes, never their values.
  if (secret) return out + format(", payload masked (%u bytes)", uint32_t(present), 0, 0);
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < present; ++i) {
    // Every 32nd byte starts a new line with its offset in four hex digits.
    if (i % kBytesPerLine == 0) out += format("\n  %04x ", uint32_t(i), 0, 0);
    const uint8_t b = frame[kHeaderSize + i];
    out += ' ';
    // High nibble first, so 0xA7 prints as " a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string command_label(uint32_t code) {
  const CommandTraits* t = command_traits(code);
  std::string label = t ? t->name : "unknown command";
  // A nonzero key_of part is appended, e.g. ", key 3", whether or not the command is known.
  if (key_of(code) != 0) label += format(", key %u", key_of(code), 0, 0);
  return label;
}

}  // namespace

// Linear search of kCommands against command_of(code); the result points into the static table, so
// it stays valid for the program's life.
const CommandTraits* command_traits(uint32_t code) {
  for (const CommandTraits& t : kCommands)
    if (t.command == command_of(code)) return &t;
  return nullptr;
}

std::string describe_request(const uint8_t* frame, size_t size) {
  // A frame shorter than the header is reported by its size alone, without reading any field.
  if (size < kHeaderSize) return format("request of %u bytes, shorter than a header", uint32_t(size), 0, 0);
  const FrameHeader h = get_tcp_header(frame);
  const CommandTraits* t = command_traits(h.code);
  return "request" + format(" tag=0x%08X code=0x%08X length=%u", h.tag, h.code, h.length) + " (" +
         command_label(h.code) + ")" +
         payload_text(frame, size, h.length, t == nullptr || t->secret_request);
}

std::string describe_reply(uint32_t request_code, const uint8_t* frame, size_t size) {
  if (size < kHeaderSize) return format("reply of %u bytes, shorter than a header", uint32_t(size), 0, 0);
  const FrameHeader h = get_tcp_header(frame);
  // The traits come from request_code, not from the reply's own code; the reply's code is a
  // status, named through find_code.
  const CommandTraits* t = command_traits(request_code);
  const CodeName* status = find_code(h.code);
  return "reply" + format(" tag=0x%08X code=0x%08X length=%u", h.tag, h.code, h.length) + " (" +
         (status ? status->name : "unknown code") + ", to " + command_label(request_code) + ")" +
         payload_text(frame, size, h.length, t == nullptr || t->secret_reply);
}

}  // namespace frame
