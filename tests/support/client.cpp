/*
 * Sets up and tears down the client side of tests. Every constructor first points CARDAPI_CONFIG
 * at the private cardcfg.ini; the delegating ones then write that file for a port. The fixtures
 * build the backend before the client, then open the device and one session.
 */
#include "tests/support/client.h"

#include <stdlib.h>

#include <fstream>

#include "cardapi/include/sdf.h"
#include "devsim/harness/bridge_client.h"
#include "devsim/harness/process.h"

namespace testsupport {

ClientSide::ClientSide() { ::setenv("CARDAPI_CONFIG", config_path().c_str(), 1); }

ClientSide::ClientSide(const FakeBridge& bridge) : ClientSide() { point_at(bridge.port()); }

ClientSide::ClientSide(const harness::RunningSystem& system) : ClientSide() {
  // With no bridge running, free_port gives a port with no listener, so the library finds nothing
  // to connect to.
  point_at(system.bridge_running() ? system.port() : harness::free_port());
}

ClientSide::~ClientSide() {
  // The device is closed while the backend, which the test keeps, still exists.
  close_device();
  ::unsetenv("CARDAPI_CONFIG");
}

void ClientSide::point_at(uint16_t port) { harness::write_cardcfg(config_path(), port); }

void ClientSide::write_config(const std::string& text) { std::ofstream(config_path()) << text; }

std::string ClientSide::log() const { return harness::read_file(path("err_log.txt")); }

uint32_t ClientSide::open_device() { return SDF_OpenDevice(&device_); }

uint32_t ClientSide::open() {
  if (uint32_t rc = open_device(); rc != SDR_OK) return rc;
  return SDF_OpenSession(device_, &session_);
}

// The new session is not stored in session_, so close_device is what ends it.
void* ClientSide::open_session() {
  void* s = nullptr;
  EXPECT_EQ(SDF_OpenSession(device_, &s), SDR_OK);
  return s;
}

uint32_t ClientSide::close_device() {
  // A null device makes a second call, such as the destructor's after the test closed it, a no-op
  // returning SDR_OK.
  if (device_ == nullptr) return SDR_OK;
  const uint32_t rc = SDF_CloseDevice(device_);
  device_ = nullptr;
  // session_ is cleared with device_ because closing the device ends its sessions.
  session_ = nullptr;
  return rc;
}

void WireFixture::start(FakeBridge::Handler handler) {
  bridge_ = std::make_unique<FakeBridge>(std::move(handler));
  client_ = std::make_unique<ClientSide>(*bridge_);
  // On failure ASSERT_EQ returns from start() early, leaving session_ null.
  ASSERT_EQ(client_->open(), SDR_OK);
  session_ = client_->session();
}

void WireFixture::TearDown() {
  client_.reset();
  bridge_.reset();
}

void SystemFixture::start(harness::SystemOptions options) {
  system_ = std::make_unique<harness::RunningSystem>(std::move(options));
  client_ = std::make_unique<ClientSide>(*system_);
  ASSERT_EQ(client_->open(), SDR_OK);
  session_ = client_->session();
}

}  // namespace testsupport
