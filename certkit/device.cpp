/*
 * Implements certkit's per-call Session over cardapi. The constructor opens a session and records
 * the code, the destructor closes it only when that code was 0, and the file methods pass the
 * name's bytes and length straight to cardapi. to_ecc_public_key turns a certificate key into
 * cardapi's record.
 */
#include "certkit/device.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace certkit {

namespace {

// cardapi copies a read reply of up to this many bytes whatever length was asked for, so every
// read lands in a buffer of this size first.
constexpr uint32_t kReadReplyLimit = 8192;

unsigned char* name_bytes(const std::string& name) {
  // cardapi takes a non-const name pointer. The name is passed together with its length, and no
  // terminator is counted.
  return reinterpret_cast<unsigned char*>(const_cast<char*>(name.data()));
}

}  // namespace

Session::Session(void* device) { open_code_ = SDF_OpenSession(device, &handle_); }

Session::~Session() {
  if (open_code_ == 0) SDF_CloseSession(handle_);
}

uint32_t Session::create_file(const std::string& name, uint32_t size) {
  return SDF_CreateFile(handle_, name_bytes(name), uint32_t(name.size()), size);
}

uint32_t Session::delete_file(const std::string& name) {
  return SDF_DeleteFile(handle_, name_bytes(name), uint32_t(name.size()));
}

uint32_t Session::read_file(const std::string& name, uint32_t offset, uint8_t* out,
                            uint32_t length) {
  std::vector<uint8_t> reply(kReadReplyLimit);
  // Asks for at most the reply limit. The copy into out is clamped again to the caller's length,
  // so a reply longer than was asked for cannot write past out.
  unsigned int got = std::min(length, kReadReplyLimit);
  const uint32_t code =
      SDF_ReadFile(handle_, name_bytes(name), uint32_t(name.size()), offset, &got, reply.data());
  if (code != 0) return code;
  std::memcpy(out, reply.data(), std::min<uint32_t>({got, length, kReadReplyLimit}));
  return 0;
}

uint32_t Session::write_file(const std::string& name, uint32_t offset, const uint8_t* data,
                             uint32_t length) {
  return SDF_WriteFile(handle_, name_bytes(name), uint32_t(name.size()), offset, length,
                       const_cast<uint8_t*>(data));
}

ECCrefPublicKey to_ecc_public_key(const PublicKey& key) {
  ECCrefPublicKey out{};
  // Coordinates go into the low kCoordSize bytes of each field, and the zero-initialised record
  // keeps the high bytes at 0.
  out.bits = 256;
  std::copy(key.x.begin(), key.x.end(), out.x + sizeof(out.x) - kCoordSize);
  std::copy(key.y.begin(), key.y.end(), out.y + sizeof(out.y) - kCoordSize);
  return out;
}

}  // namespace certkit
