// The command builders of device information (0xC001) and random numbers (0x4000).
#include "cardapi/core/info.h"

#include <cstring>

#include "cardapi/core/command_frame.h"

namespace cardapi {

namespace {

// The maker's company name; the library writes it whatever the device reports.
constexpr char kIssuerName[] = "Kova Technology Co., Ltd";
static_assert(sizeof kIssuerName == 25);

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

void fill_from_reply(frame::ByteReader& reply, DEVICEINFO* info) {
  // The name is a string of at most 16 bytes, zero-padded after its end.
  const uint8_t* name = reply.view(sizeof info->DeviceName);
  size_t name_len = strnlen(reinterpret_cast<const char*>(name), sizeof info->DeviceName);
  std::memset(info->DeviceName, 0, sizeof info->DeviceName);
  std::memcpy(info->DeviceName, name, name_len);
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
  if (info == nullptr) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdDeviceInfo);
  if (uint32_t rc = cmd.run(sock); rc != 0) return rc;
  std::memcpy(info->IssuerName, kIssuerName, sizeof kIssuerName);
  if (cmd.reply_length() != kDeviceInfoReplyLength) {
    fill_default_record(info);
    return 0;
  }
  frame::ByteReader reply = cmd.reply();
  fill_from_reply(reply, info);
  return 0;
}

uint32_t DEV_client_random_process(platform::Socket sock, uint8_t* out, uint32_t count) {
  if (out == nullptr || count < 4 || count > kRandomChunk) return SDR_BUILDER_ARG;
  CommandFrame cmd(frame::kCmdRandom);
  cmd.payload().put_be32(count);
  if (uint32_t rc = cmd.run(sock); rc != 0) return rc;
  // A reply shorter than asked would hand out stale buffer bytes as random: refused.
  frame::ByteReader reply = cmd.reply();
  if (!reply.get_bytes(out, count)) return SDR_LENGTH_MISMATCH;
  return 0;
}

}  // namespace cardapi
