/*
 * Fetches the device information record with one device command and fills it in. The issuer name
 * is always a fixed string. The other fields are decoded from the reply when it has exactly
 * kDeviceInfoReplyLength bytes; for any other length they are filled from built-in defaults.
 * PCI_GetDeviceInfo checks the session and logs, the dispatch role passes the call through
 * unchanged, pci_get_device_info hands the session's socket to DEV_client_get_devinfo, and that
 * function runs the frame.
 */
#include "cardapi/core/device_info.h"

#include <cstring>

#include "cardapi/core/client_log.h"
#include "cardapi/core/command_frame.h"
#include "cardapi/core/dispatch.h"

namespace cardapi {

namespace {

// The maker's company name; the library writes it whatever the device reports.
constexpr char kIssuerName[] = "Kova Technology Co., Ltd";
// Pins the copy length used for IssuerName: 24 characters and the terminator.
static_assert(sizeof kIssuerName == 25);

// Writes the name and serial only as far as their literals and terminators reach, and sets each
// numeric field to a fixed value. The rest of the caller's record is kept.
void fill_default_record(DEVICEINFO* info) {
  std::memcpy(info->DeviceName, "KOVA PCI-E", 11);  // with its zero byte; the rest is kept
  std::memcpy(info->DeviceSerial, "00000001", 9);
  info->DeviceVersion = 1;
  info->StandardVersion = 1;
  info->AsymAlgAbility[0] = 0x00030700;
  info->AsymAlgAbility[1] = 0x00000D00;
  info->SymAlgAbility = 0x00000513;
  info->HashAlgAbility = 0x00000007;
  info->BufferSize = 8192;
}

// Reads the fields in reply order: name, serial, then seven big-endian words. The reader stops at
// the reply's own length.
void fill_from_reply(frame::ByteReader& reply, DEVICEINFO* info) {
  // The name is a string of at most 16 bytes, zero-padded after its end.
  const uint8_t* name = reply.view(sizeof info->DeviceName);
  size_t name_len = strnlen(reinterpret_cast<const char*>(name), sizeof info->DeviceName);
  // Zeroing first makes every byte after the name zero, whatever the caller's record held there.
  std::memset(info->DeviceName, 0, sizeof info->DeviceName);
  std::memcpy(info->DeviceName, name, name_len);
  // The serial is copied as raw bytes, with no terminator added.
  reply.get_bytes(info->DeviceSerial, sizeof info->DeviceSerial);
  info->DeviceVersion = reply.get_be32();
  info->StandardVersion = reply.get_be32();
  info->AsymAlgAbility[0] = reply.get_be32();
  info->AsymAlgAbility[1] = reply.get_be32();
  info->SymAlgAbility = reply.get_be32();
  info->HashAlgAbility = reply.get_be32();
  info->BufferSize = reply.get_be32();
}

}  // namespace

uint32_t DEV_client_get_devinfo(platform::Socket sock, DEVICEINFO* info) {
  // A null record is refused before any command reaches the device.
  if (info == nullptr) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdDeviceInfo);
  if (uint32_t rc = cmd.run(sock); rc != 0) return rc;
  // The issuer name is written before the length check, so both the decoded path and the default
  // path carry it. A failed run returns before this point and leaves the record untouched.
  std::memcpy(info->IssuerName, kIssuerName, sizeof kIssuerName);
  // A reply of any other length, a short one for example, still returns 0 but with the default
  // record.
  if (cmd.reply_length() != kDeviceInfoReplyLength) {
    fill_default_record(info);
    return 0;
  }
  frame::ByteReader reply = cmd.reply();
  fill_from_reply(reply, info);
  return 0;
}

uint32_t pci_get_device_info(SESSION_CONTEXT* session, DEVICEINFO* info) {
  if (!session_usable(session)) return SDR_INVALID_SESSION;
  uint32_t rc = DEV_client_get_devinfo(session->sock, info);
  if (rc != 0) {
    client_log(kLogError,
               "pci_get_device_info [DEV_client_get_devinfo] Get Device Information ERROR, rv is "
               "[%08x]",
               rc);
  }
  return rc;
}

uint32_t PCI_GetDeviceInfo(SESSION_CONTEXT* session, DEVICEINFO* info) {
  if (!session_usable(session)) {
    client_log(kLogError, "PCI_GetDeviceInfo The Session Handle Invalid. ret = 0x%08x.",
               SDR_INVALID_SESSION);
    return SDR_INVALID_SESSION;
  }
  // The role returns pci_get_device_info's code unchanged; it appears here only so that the log
  // line can name crypto_get_deviceinfo.
  uint32_t rc = crypto_get_deviceinfo(pci_get_device_info, session, info);
  if (rc != 0) {
    client_log(kLogError, "PCI_GetDeviceInfo crypto_get_deviceinfo error. ret = 0x%08x.", rc);
  }
  return rc;
}

}  // namespace cardapi
