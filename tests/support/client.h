// The client side of a wire or end-to-end test: a private working directory that receives the
// library's "err_log.txt" and holds the "cardcfg.ini" that CARDAPI_CONFIG names, and the device and
// sessions opened through the library. It is backed by a FakeBridge (wire tests) or a RunningSystem
// (end-to-end tests), which the test keeps; declare the backend first so that it outlives this.
// At the end the device is closed, the variable unset, the old working directory restored and the
// private one removed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "devsim/harness/running_system.h"
#include "tests/support/fake_bridge.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

class ClientSide {
 public:
  // The directory and CARDAPI_CONFIG only; point_at() or write_config() writes the file.
  ClientSide();
  explicit ClientSide(const FakeBridge& bridge);
  // A system without a bridge is named by a port that nothing listens on.
  explicit ClientSide(const harness::RunningSystem& system);
  ~ClientSide();
  ClientSide(const ClientSide&) = delete;
  ClientSide& operator=(const ClientSide&) = delete;

  // "cardcfg.ini" naming the bridge on 127.0.0.1 at the port, or with any text.
  void point_at(uint16_t port);
  void write_config(const std::string& text);

  const std::string& dir() const { return dir_.path(); }
  std::string path(const std::string& name) const { return dir_.file(name); }
  std::string config_path() const { return path("cardcfg.ini"); }
  // The library's log so far.
  std::string log() const;

  // SDF_OpenDevice: its result; the handle is device() until close_device().
  uint32_t open_device();
  // The device and one session, session(): the first failing result, or 0.
  uint32_t open();
  // One more session on the device; a refusal fails the test (nullptr then).
  void* open_session();
  // SDF_CloseDevice on the device (which closes its sessions).
  uint32_t close_device();
  void* device() const { return device_; }
  void* session() const { return session_; }

 private:
  TempWorkDir dir_;
  void* device_ = nullptr;
  void* session_ = nullptr;
};

// Fixtures for test files whose cases each run against one backend: start() brings it up, points
// the client at it and opens the device and a session (session_).
class WireFixture : public ::testing::Test {
 protected:
  void start(FakeBridge::Handler handler);
  // The client goes, then the bridge, before the derived fixture's members that a handler may use.
  void TearDown() override;
  void* device() const { return client_->device(); }
  std::string log() const { return client_->log(); }

  std::unique_ptr<FakeBridge> bridge_;
  std::unique_ptr<ClientSide> client_;
  void* session_ = nullptr;
};

class SystemFixture : public ::testing::Test {
 protected:
  void start(harness::SystemOptions options = {});
  void* device() const { return client_->device(); }
  std::string log() const { return client_->log(); }

  std::unique_ptr<harness::RunningSystem> system_;
  std::unique_ptr<ClientSide> client_;
  void* session_ = nullptr;
};

}  // namespace testsupport
