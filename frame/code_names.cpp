/*
 * Keeps one constant table that pairs each known result code with its public name and a short
 * meaning, and answers lookups by code or by name with linear scans that return the first match.
 * describe_code formats a code as eight upper-case hex digits followed by its name and meaning, or
 * marks it unknown. describe_certkit_code first tries the whole code, then splits it into stage
 * bits and an inner code, and names both only when the stage is listed and the inner code is in
 * the table. The tables are constexpr, so lookups share no changing state.
 */
#include "frame/code_names.h"

#include <cstdio>

#include "cardapi/include/sdf.h"
#include "certkit/include/certkit.h"
#include "frame/protocol.h"

namespace frame {
namespace {

// Entries are searched in order and the first match wins, so if two constants from the different
// headers ever had the same value, find_code would only ever return the earlier entry; SDR_OK
// first means a zero code always reads as success.
constexpr CodeName kCodes[] = {
    {SDR_OK, "SDR_OK", "success"},
    // The library's own codes (sdf.h).
    {SDR_CONFIG_READ, "SDR_CONFIG_READ", "configuration could not be read"},
    {SDR_SM7_BAD_MARKER, "SDR_SM7_BAD_MARKER", "SM7 reply with a bad start marker"},
    {SDR_SM7_CARD_STATUS, "SDR_SM7_CARD_STATUS", "SM7 reply with a failing card status"},
    {SDR_OPENSESSION, "SDR_OPENSESSION", "session could not connect to the bridge"},
    {SDR_ALGNOTSUPPORT, "SDR_ALGNOTSUPPORT", "algorithm not supported by the operation"},
    {SDR_SM7_BAD_CHECK, "SDR_SM7_BAD_CHECK", "SM7 reply with a wrong check byte"},
    {SDR_SM2_CIPHER_LEN, "SDR_SM2_CIPHER_LEN", "SM2 cipher of unexpected length"},
    {SDR_FILE_LIMIT, "SDR_FILE_LIMIT", "file size or offset beyond the device limit"},
    {SDR_KEYTYPEERR, "SDR_KEYTYPEERR", "key type or algorithm invalid"},
    {SDR_KEYLENERR, "SDR_KEYLENERR", "key length invalid"},
    {SDR_TOO_MANY_SESSIONS, "SDR_TOO_MANY_SESSIONS", "too many sessions open"},
    {SDR_INVALID_SESSION, "SDR_INVALID_SESSION", "session handle invalid"},
    {SDR_NO_ACCESS_RIGHT, "SDR_NO_ACCESS_RIGHT", "private-key access right not held"},
    {SDR_INARGERR, "SDR_INARGERR", "argument missing or out of range"},
    {SDR_KEYINDEX_RANGE, "SDR_KEYINDEX_RANGE", "symmetric key index out of range"},
    {SDR_NOT_SUPPORTED, "SDR_NOT_SUPPORTED", "algorithm or mode not supported"},
    {SDR_DEVICE_NOT_OPEN, "SDR_DEVICE_NOT_OPEN", "device not open"},
    {SDR_DEVICE_HANDLE, "SDR_DEVICE_HANDLE", "device handle is zero"},
    {SDR_LENGTH_MISMATCH, "SDR_LENGTH_MISMATCH", "reply length mismatch or output too small"},
    {SDR_NO_OUTPUT, "SDR_NO_OUTPUT", "output buffer missing"},
    {SDR_NOBUFFER, "SDR_NOBUFFER", "out of memory"},
    {SDR_DEVICE_SETUP, "SDR_DEVICE_SETUP", "device context could not be set up"},
    {SDR_RSA_BITS, "SDR_RSA_BITS", "RSA key size invalid"},
    {SDR_RSA_PAD, "SDR_RSA_PAD", "RSA padding failed"},
    {SDR_RSA_UNPAD, "SDR_RSA_UNPAD", "RSA padding check failed"},
    {SDR_KEYHANDLE, "SDR_KEYHANDLE", "key handle invalid"},
    {SDR_BUILDER_ARG, "SDR_BUILDER_ARG", "argument refused by a device command"},
    {SDR_SM2_PUBKEY_LEN, "SDR_SM2_PUBKEY_LEN", "SM2 public key reply of wrong length"},
    {SDR_FILE_READ_LEN, "SDR_FILE_READ_LEN", "file read returned no bytes or too many"},
    // Words with which the bridge answers itself.
    {BRIDGE_ERR_BAD_FRAME, "BRIDGE_ERR_BAD_FRAME", "bridge refused a malformed frame"},
    {BRIDGE_ERR_NOT_READY, "BRIDGE_ERR_NOT_READY", "bridge has no device"},
    {BRIDGE_ERR_WRITE_FAILED, "BRIDGE_ERR_WRITE_FAILED", "bridge could not write to the device"},
    {BRIDGE_ERR_READ_FAILED, "BRIDGE_ERR_READ_FAILED", "bridge lost the device with the request"},
    {BRIDGE_ERR_BUSY, "BRIDGE_ERR_BUSY", "all bridge connections in use"},
    // Transport codes of the library.
    {TCP_ERR_CONNECT, "TCP_ERR_CONNECT", "cannot connect to the bridge"},
    {TCP_ERR_NOT_WRITABLE, "TCP_ERR_NOT_WRITABLE", "connection not writable"},
    {TCP_ERR_NOT_READABLE, "TCP_ERR_NOT_READABLE", "connection not readable"},
    {TCP_ERR_SEND, "TCP_ERR_SEND", "send to the bridge failed"},
    {TCP_ERR_RECV, "TCP_ERR_RECV", "receive from the bridge failed"},
    {TCP_ERR_NO_SOCKET, "TCP_ERR_NO_SOCKET", "no connection"},
    {TCP_ERR_CLOSED, "TCP_ERR_CLOSED", "bridge closed the connection"},
    {TCP_ERR_SEND_TIMEOUT, "TCP_ERR_SEND_TIMEOUT", "send to the bridge timed out"},
    {TCP_ERR_RECV_TIMEOUT, "TCP_ERR_RECV_TIMEOUT", "no reply from the bridge in time"},
    // Status words of the device.
    {kStatusUnknownCommand, "DEVICE_UNKNOWN_COMMAND", "device does not know the command"},
    {kStatusBadFrame, "DEVICE_BAD_FRAME", "device refused a malformed frame"},
    {kStatusBadParameter, "DEVICE_BAD_PARAMETER", "bad parameter or payload"},
    {kStatusWrongPassword, "DEVICE_WRONG_PASSWORD", "wrong password"},
    {kStatusNoSuchKey, "DEVICE_NO_SUCH_KEY", "no such key"},
    {kStatusBadSignature, "DEVICE_BAD_SIGNATURE", "signature does not verify"},
    {kStatusFileExists, "DEVICE_FILE_EXISTS", "file exists"},
    {kStatusOutOfSpace, "DEVICE_OUT_OF_SPACE", "out of space in the file store"},
    {kStatusNotLoggedIn, "DEVICE_NOT_LOGGED_IN", "key index not logged in"},
    {kStatusBusy, "DEVICE_BUSY", "device busy"},
    {kStatusInternalError, "DEVICE_INTERNAL_ERROR", "device internal error"},
    {kStatusBadCipher, "DEVICE_BAD_CIPHER", "SM2 cipher text does not decrypt"},
    {kStatusBadCheck, "DEVICE_BAD_CHECK", "SM7 command with a wrong check byte"},
    {kStatusFileNotFound, "DEVICE_FILE_NOT_FOUND", "no such file"},
    // certkit's own codes.
    {CERTKIT_CERT_FILE_OPEN, "CERTKIT_CERT_FILE_OPEN", "certificate file could not be opened"},
    {CERTKIT_CERT_FILE_EMPTY, "CERTKIT_CERT_FILE_EMPTY", "certificate file is empty"},
    {CERTKIT_COUNTER_LOCK, "CERTKIT_COUNTER_LOCK", "counter lock could not be created"},
    {CERTKIT_TOO_LONG, "CERTKIT_TOO_LONG", "input too long"},
    {CERTKIT_LIST_LOCK, "CERTKIT_LIST_LOCK", "list lock could not be created"},
    {CERTKIT_NOT_LISTED, "CERTKIT_NOT_LISTED", "serial not in the trusted list"},
    {CERTKIT_LIST_FULL, "CERTKIT_LIST_FULL", "trusted list full"},
    {CERTKIT_HEX_ODD, "CERTKIT_HEX_ODD", "hexadecimal text of odd length"},
    {CERTKIT_HEX_BAD, "CERTKIT_HEX_BAD", "text that is not hexadecimal"},
    {CERTKIT_TEXT_TOO_SHORT, "CERTKIT_TEXT_TOO_SHORT", "signature text too short"},
    {CERTKIT_SERIAL_ZERO, "CERTKIT_SERIAL_ZERO", "all-zero serial number"},
    {CERTKIT_MISSING_ARGUMENT, "CERTKIT_MISSING_ARGUMENT", "required argument missing"},
    {CERTKIT_BASE64_SIZE, "CERTKIT_BASE64_SIZE", "Base64 text of the wrong size"},
};

// A stage's bit pattern and its public name, with no meaning text, because describe_certkit_code
// prints the inner code's meaning instead.
struct StageName {
  uint32_t bits;
  const char* name;
};

// Each bits value is compared with a code masked by kStageMask, so a stage with bits outside that
// mask could never match.
constexpr StageName kStages[] = {
    {CERTKIT_STAGE_OPEN_DEVICE, "CERTKIT_STAGE_OPEN_DEVICE"},
    {CERTKIT_STAGE_CLOSE_DEVICE, "CERTKIT_STAGE_CLOSE_DEVICE"},
    {CERTKIT_STAGE_OPEN_SESSION, "CERTKIT_STAGE_OPEN_SESSION"},
    {CERTKIT_STAGE_CREATE_FILE, "CERTKIT_STAGE_CREATE_FILE"},
    {CERTKIT_STAGE_READ_FILE, "CERTKIT_STAGE_READ_FILE"},
    {CERTKIT_STAGE_WRITE_FILE, "CERTKIT_STAGE_WRITE_FILE"},
    {CERTKIT_STAGE_HASH_INIT, "CERTKIT_STAGE_HASH_INIT"},
    {CERTKIT_STAGE_HASH_UPDATE, "CERTKIT_STAGE_HASH_UPDATE"},
    {CERTKIT_STAGE_HASH_FINAL, "CERTKIT_STAGE_HASH_FINAL"},
    {CERTKIT_STAGE_ACCESS_RIGHT, "CERTKIT_STAGE_ACCESS_RIGHT"},
    {CERTKIT_STAGE_RELEASE_RIGHT, "CERTKIT_STAGE_RELEASE_RIGHT"},
    {CERTKIT_STAGE_SIGN, "CERTKIT_STAGE_SIGN"},
    {CERTKIT_STAGE_VERIFY, "CERTKIT_STAGE_VERIFY"},
};
// Every stage value lies in bits 8..12.
constexpr uint32_t kStageMask = 0x1F00;

// Sixteen bytes hold "0x", eight digits and the terminator (eleven in all); %08X pads every code
// to eight upper-case digits, so 5 prints as 0x00000005.
std::string hex_code(uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", code);
  return buf;
}

}  // namespace

// The span covers the whole static array and stays valid for the life of the program.
std::span<const CodeName> code_names() { return kCodes; }

// Linear scan in table order; nullptr when no entry has this code.
const CodeName* find_code(uint32_t code) {
  for (const CodeName& c : kCodes)
    if (c.code == code) return &c;
  return nullptr;
}

// Exact, case-sensitive comparison with the public name, so "sdr_ok" finds nothing.
const CodeName* find_code_name(std::string_view name) {
  for (const CodeName& c : kCodes)
    if (name == c.name) return &c;
  return nullptr;
}

// Known codes give the hex, the name and the meaning in parentheses; any other code gives only the
// hex and "(unknown code)".
std::string describe_code(uint32_t code) {
  const CodeName* c = find_code(code);
  if (c == nullptr) return hex_code(code) + " (unknown code)";
  return hex_code(code) + " " + c->name + " (" + c->text + ")";
}

// For 0xFB000D04 the mask gives stage 0x00000D00 and inner code 0xFB000004; the result names the
// stage only if some kStages entry has exactly those bits and the inner code is in kCodes.
std::string describe_certkit_code(uint32_t code) {
  // The whole code is tried first, so a code that is in the table keeps its own name even when it
  // has bits set in the stage range.
  if (find_code(code) != nullptr) return describe_code(code);
  const uint32_t stage = code & kStageMask;
  const uint32_t inner = code & ~kStageMask;
  for (const StageName& s : kStages) {
    // The inner code must be one the table knows, or a stage reading would be a guess.
    if (s.bits == stage && find_code(inner) != nullptr)
      return hex_code(code) + ": " + s.name + " with " + describe_code(inner);
  }
  // Reached only when find_code(code) already failed, so this always yields the hex followed by
  // "(unknown code)".
  return describe_code(code);
}

}  // namespace frame
