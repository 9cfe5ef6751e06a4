// Device information (0xC001) and random numbers (0x4000).
#include <openssl/rand.h>

#include <array>
#include <cstring>

#include "devsim/firmware/command.h"
#include "frame/bytes.h"
#include "frame/frame.h"

namespace firmware {
namespace {

// The fields take 16 name bytes, 28 bytes for the seven 32-bit values and 20 zeros, so they fill
// 80 bytes exactly when the serial is 16 bytes.
constexpr size_t kDeviceInfoSize = 80;
constexpr char kDeviceName[] = "VMK5050 SIM";
constexpr uint32_t kDeviceVersion = 0x00010000;
constexpr uint32_t kStandardVersion = 1;
constexpr uint32_t kAsymAbility0 = 0x00030700;
constexpr uint32_t kAsymAbility1 = 0x00000D00;
constexpr uint32_t kSymAbility = 0x00000513;
constexpr uint32_t kHashAbility = 0x00000007;
constexpr uint32_t kBufferSize = 8192;

Reply device_info(const DeviceState& state, const Command&) {
  Reply reply;
  reply.payload.resize(kDeviceInfoSize);
  // The name is zero-padded to 16 bytes; sizeof counts the terminating zero, hence the minus one.
  uint8_t name[16] = {};
  std::memcpy(name, kDeviceName, sizeof kDeviceName - 1);
  frame::ByteWriter w(reply.payload.data(), reply.payload.size());
  w.put_bytes(name, sizeof name)
      .put_bytes(state.serial.data(), state.serial.size())
      .put_be32(kDeviceVersion)
      .put_be32(kStandardVersion)
      .put_be32(kAsymAbility0)
      .put_be32(kAsymAbility1)
      .put_be32(kSymAbility)
      .put_be32(kHashAbility)
      .put_be32(kBufferSize)
      .put_zeros(20);
  // When the writer reports a failure, the command answers an internal error instead of a partly
  // filled reply.
  if (!w.ok()) return status_reply(frame::kStatusInternalError);
  return reply;
}

// Payload: the number of bytes wanted, 32-bit big-endian; any count that fits a reply frame.
Reply random_bytes(const DeviceState&, const Command& command) {
  if (command.length != 4) return status_reply(frame::kStatusBadParameter);
  uint32_t count = frame::get_be32(command.payload);
  // Checked before the resize, so a huge count such as 0xFFFFFFFF is refused rather than
  // allocated, and the reply stays within one frame.
  if (count > frame::kMaxPayload) return status_reply(frame::kStatusBadParameter);
  Reply reply;
  reply.payload.resize(count);
  // A zero count answers an empty payload without calling RAND_bytes.
  if (count > 0 && RAND_bytes(reply.payload.data(), static_cast<int>(count)) != 1)
    return status_reply(frame::kStatusInternalError);
  return reply;
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdDeviceInfo, device_info},
    {frame::kCmdRandom, random_bytes},
};

}  // namespace

std::span<const CommandEntry> info_commands() { return kCommands; }

}  // namespace firmware
