// Payload (396 bytes, numbers big-endian): own static x, y, d (d zero with a slot); own temporary
// x, y, d; peer static x, y; peer temporary x, y; own ID length and 32-byte ID field; peer ID
// length and ID field; key length in bytes.
#include "devsim/firmware/cmd_sm2_agree.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "devsim/firmware/cmd_sm2.h"
#include "devsim/firmware/sm2_exchange_engine.h"
#include "frame/bytes.h"

namespace firmware {
namespace {

constexpr size_t kAgreePayload = 396;
constexpr size_t kIdField = 32;
constexpr uint32_t kMaxKey = 32;

void read_point(const uint8_t* p, Sm2Point* out) {
  std::memcpy(out->x.data(), p, kSm2Size);
  std::memcpy(out->y.data(), p + kSm2Size, kSm2Size);
}

uint32_t status_of(Sm2ExchangeResult result) {
  switch (result) {
    case Sm2ExchangeResult::kOk: return frame::kStatusOk;
    case Sm2ExchangeResult::kFailed: return frame::kStatusInternalError;
    // Points off the curve, mismatched pairs and a shared point at infinity all come from the
    // caller's or the peer's values.
    case Sm2ExchangeResult::kBadPoint:
    case Sm2ExchangeResult::kBadValue:
    case Sm2ExchangeResult::kInfinity: break;
  }
  return frame::kStatusBadParameter;
}

Reply agree(const DeviceState& state, const Command& command, Sm2Role role) {
  if (command.length != kAgreePayload) return status_reply(frame::kStatusBadParameter);
  frame::ByteReader r(command.payload, command.length);
  const uint8_t* own_static = r.view(3 * kSm2Size);
  const uint8_t* own_temporary = r.view(3 * kSm2Size);
  const uint8_t* peer_static = r.view(2 * kSm2Size);
  const uint8_t* peer_temporary = r.view(2 * kSm2Size);
  const uint32_t own_id_length = r.get_be32();
  const uint8_t* own_id = r.view(kIdField);
  const uint32_t peer_id_length = r.get_be32();
  const uint8_t* peer_id = r.view(kIdField);
  const uint32_t key_length = r.get_be32();
  if (!r.ok() || own_id_length > kIdField || peer_id_length > kIdField || key_length == 0 ||
      key_length > kMaxKey)
    return status_reply(frame::kStatusBadParameter);

  Sm2ExchangeInput in;
  in.role = role;
  Sm2PrivateValue d;
  uint32_t status = resolve_sm2_private(state, command, own_static + 2 * kSm2Size, &d);
  if (status == frame::kStatusOk)
    status = resolve_sm2_public(state, command.parameter(), own_static, &in.own_public);
  if (status != frame::kStatusOk) return status_reply(status);
  in.own_d = d.d;
  read_point(own_temporary, &in.own_temporary);
  std::memcpy(in.own_r.data(), own_temporary + 2 * kSm2Size, kSm2Size);
  read_point(peer_static, &in.peer_public);
  read_point(peer_temporary, &in.peer_temporary);
  in.own_id = {own_id, own_id_length};
  in.peer_id = {peer_id, peer_id_length};

  std::array<uint8_t, kMaxKey> key{};
  status = status_of(sm2_exchange_key(in, key.data(), key_length));
  Reply reply = status_reply(status);
  if (status == frame::kStatusOk) reply.payload.assign(key.begin(), key.begin() + key_length);
  OPENSSL_cleanse(key.data(), key.size());
  return reply;
}

Reply sponsor(const DeviceState& state, const Command& command) {
  return agree(state, command, Sm2Role::kSponsor);
}
Reply responder(const DeviceState& state, const Command& command) {
  return agree(state, command, Sm2Role::kResponder);
}

constexpr CommandEntry kCommands[] = {
    {frame::kCmdSm2AgreeSponsor, sponsor},
    {frame::kCmdSm2AgreeResponder, responder},
};

}  // namespace

std::span<const CommandEntry> sm2_agree_commands() { return kCommands; }

}  // namespace firmware
