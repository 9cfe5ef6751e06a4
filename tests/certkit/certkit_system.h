// A running virtual device and bridge with certkit's device open on it, and certificate files
// made by the issuing tool in the client's private directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "certkit/include/certkit.h"
#include "certkit/issuer/sm2_openssl.h"
#include "certkit/record.h"
#include "devsim/harness/running_system.h"
#include "tests/support/client.h"

namespace certkit_test {

inline constexpr char kRootSerial[] = "AABB00000001";
inline constexpr char kDeviceSerial[] = "D0D0D0D0D0D1";

std::vector<uint8_t> read_bytes(const std::string& path);
std::string hex(const uint8_t* data, size_t size);
certkit::Serial serial_from_hex(const std::string& text);

class CertkitSystem : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string& dir() const { return client_->dir(); }
  std::string path(const std::string& name) const { return client_->path(name); }
  std::vector<std::string> env() const { return {"CARDAPI_CONFIG=" + client_->config_path()}; }

  // Runs a program of this build with the system's configuration; its exit status, output in out.
  int run(const std::vector<std::string>& argv, std::string* out = nullptr) const;
  // certissue: root key and record ("root.key", "root.cert"), the device's certificate
  // ("self.cert"), a trusted certificate for a given public key (128 hex digits).
  void make_root();
  void make_device_cert();
  std::string make_trusted(const std::string& serial_hex, const std::string& public_hex,
                           const std::string& name);
  // In-process issuing for bulk cases: the same records as the tool's.
  std::string issue_trusted(const certkit::Serial& serial, uint8_t key_fill,
                            const std::string& name);
  // Root and device certificates stored, the device certificate also trusted.
  void provision();

  uint32_t list(std::vector<uint8_t>* certs, uint32_t* count, uint32_t* counter = nullptr);
  // Raw device-file helpers through cardapi, for checks and for removing a file behind
  // certkit's back.
  uint32_t delete_device_file(const std::string& name);
  uint32_t create_device_file(const std::string& name, uint32_t size);
  uint32_t write_device_file(const std::string& name, const std::vector<uint8_t>& bytes);

  std::unique_ptr<harness::RunningSystem> system_;
  std::unique_ptr<testsupport::ClientSide> client_;
  void* device_ = nullptr;  // certkit's
};

}  // namespace certkit_test
