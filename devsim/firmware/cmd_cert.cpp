// The request carries three 32-bit values whose meaning a real device fixes; the virtual device
// keeps a single certificate and answers every well-formed request with it.
#include "devsim/firmware/cmd_cert.h"

#include "devsim/firmware/device_cert.h"

namespace firmware {
namespace {

constexpr size_t kExportPayload = 12;

Reply export_certificate(const DeviceState&, const Command& command) {
  if (command.length != kExportPayload) return status_reply(frame::kStatusBadParameter);
  const std::span<const uint8_t> cert = device_certificate();
  Reply reply;
  reply.payload.assign(cert.begin(), cert.end());
  return reply;
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdExportCert, export_certificate},
};

}  // namespace

std::span<const CommandEntry> cert_commands() { return kCommands; }

}  // namespace firmware
