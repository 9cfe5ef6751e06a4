// One cardapi session per certkit call, and the device-file operations made on it.
#pragma once

#include <cstdint>
#include <string>

#include "certkit/record.h"
#include "cardapi/include/sdf.h"
#include "frame/protocol.h"

namespace certkit {

// The two codes by which a read or write reports a file that does not exist: the library's and
// the device's status word.
inline constexpr uint32_t kFileMissingLibrary = 0x01000018u;
inline bool is_missing_file(uint32_t code) {
  return code == kFileMissingLibrary || code == frame::kStatusFileNotFound;
}

// Opens a session on construction and closes it on every path out of the call.
class Session {
 public:
  explicit Session(void* device);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // cardapi's code of the open; the session is usable only when it is 0.
  uint32_t open_code() const { return open_code_; }
  void* handle() const { return handle_; }

  // Raw cardapi codes, without stage bits.
  uint32_t create_file(const std::string& name, uint32_t size);
  uint32_t delete_file(const std::string& name);
  // Reads up to `length` bytes into out; bytes the device did not return stay as they were.
  uint32_t read_file(const std::string& name, uint32_t offset, uint8_t* out, uint32_t length);
  uint32_t write_file(const std::string& name, uint32_t offset, const uint8_t* data,
                      uint32_t length);

 private:
  void* handle_ = nullptr;
  uint32_t open_code_ = 0;
};

// The cardapi form of a certificate's public key: 256 bits, each coordinate right-aligned.
ECCrefPublicKey to_ecc_public_key(const PublicKey& key);

}  // namespace certkit
