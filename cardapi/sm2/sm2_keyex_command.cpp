// The key agreement command: 0x2300 (sponsor) or 0x2310 (responder), the static slot in the upper
// half of the code. Payload (396 bytes, numbers big-endian): own static x, y, d (d zero with a
// slot); own temporary x, y, d; peer static x, y; peer temporary x, y; own ID length and 32-byte
// ID field; peer ID length and ID field; key length. The reply is the agreed key.
#include <cstring>

#include "cardapi/core/command_frame.h"
#include "cardapi/sm2/sm2_keyex.h"

namespace cardapi {
namespace {

constexpr uint32_t kMaxAgreedKey = 32;

void put_id(frame::ByteWriter& w, const uint8_t* id, uint32_t length) {
  w.put_be32(length).put_bytes(id, length).put_zeros(kAgreementIdField - length);
}

}  // namespace

uint32_t DEV_client_sm2_keyex(platform::Socket sock, uint32_t slot, const Sm2WireBlock* own_static,
                              const Sm2WireBlock* own_temporary, const Sm2WireBlock* peer_static,
                              const Sm2WireBlock* peer_temporary, const uint8_t* own_id,
                              uint32_t own_id_length, const uint8_t* peer_id,
                              uint32_t peer_id_length, uint8_t* key, uint32_t key_length,
                              uint32_t role) {
  if (own_static == nullptr || own_temporary == nullptr || peer_static == nullptr ||
      peer_temporary == nullptr || own_id == nullptr || peer_id == nullptr || key == nullptr)
    return SDR_BUILDER_ARG;
  if (own_id_length > kAgreementIdField || peer_id_length > kAgreementIdField ||
      key_length == 0 || key_length > kMaxAgreedKey || role > kSm2Responder || slot > 0xFFFF)
    return SDR_BUILDER_ARG;

  const uint32_t command = role == kSm2Sponsor ? frame::kCmdSm2AgreeSponsor
                                               : frame::kCmdSm2AgreeResponder;
  CommandFrame cmd(frame::with_key(command, slot));
  frame::ByteWriter& w = cmd.payload();
  w.put_bytes(own_static->x(), 2 * kSm2Coord);
  if (slot == 0) w.put_bytes(own_static->d(), kSm2Coord);
  else w.put_zeros(kSm2Coord);
  w.put_bytes(own_temporary->data(), kSm2WireBlockSize)
      .put_bytes(peer_static->x(), 2 * kSm2Coord)
      .put_bytes(peer_temporary->x(), 2 * kSm2Coord);
  put_id(w, own_id, own_id_length);
  put_id(w, peer_id, peer_id_length);
  w.put_be32(key_length);
  if (const uint32_t rc = cmd.run(sock); rc != 0) return rc;

  const uint8_t* agreed = cmd.reply().view(key_length);
  if (agreed == nullptr) return SDR_LENGTH_MISMATCH;
  std::memcpy(key, agreed, key_length);
  return 0;
}

}  // namespace cardapi
