// The file exports end to end: cardapi, the real cardlink and the virtual device.
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devsim/harness/running_system.h"
#include "frame/protocol.h"
#include "sdf.h"
#include "tests/support/client.h"

namespace {

using Bytes = std::vector<uint8_t>;
// After a restart, wait_for_log is called with 2, as the first start has already logged this line
// once.
const std::string kClaimed = "Info: claimed interface #0 successfully.\n";

// The C API takes non-const uint8_t* names; this passes the string's bytes without a copy.
uint8_t* text(const std::string& s) { return (uint8_t*)s.data(); }

using FilesE2E = testsupport::SystemFixture;

// A 128-byte name is accepted; creating it a second time gives the device's file-exists status; a
// read that runs past the end of the file is cut to the bytes that remain.
TEST_F(FilesE2E, CreateWriteReadDeleteOnTheDevice) {
  start();
  const std::string name(128, 'C');
  const Bytes data(64, 0x3C);
  ASSERT_EQ(SDF_CreateFile(session_, text(name), 128, 4096), SDR_OK);
  EXPECT_EQ(SDF_CreateFile(session_, text(name), 128, 16), frame::kStatusFileExists);
  // 64 bytes at offset 4032 end exactly at the 4096-byte end of the file.
  ASSERT_EQ(SDF_WriteFile(session_, text(name), 128, 4032, 64, (uint8_t*)data.data()), SDR_OK);

  Bytes back(100, 0);
  unsigned int len = 100;
  // 100 asked from offset 4000 gives 4096 - 4000 = 96: 32 bytes never written (zero), then the 64
  // written.
  ASSERT_EQ(SDF_ReadFile(session_, text(name), 128, 4000, &len, back.data()), SDR_OK);
  ASSERT_EQ(len, 96u);  // the rest of the 4096-byte file
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 32), Bytes(32, 0));
  EXPECT_EQ(Bytes(back.begin() + 32, back.begin() + 96), data);

  // More than one frame carries: refused with the bridge's word, the file unchanged and the
  // session still in step for the next command.
  Bytes big(2000, 0x77);
  // 2000 data bytes exceed what one frame carries, so the bridge refuses the write with its own
  // status.
  EXPECT_EQ(SDF_WriteFile(session_, text(name), 128, 0, 2000, big.data()), BRIDGE_ERR_BAD_FRAME);
  len = 4;
  // Reading right after the refusal checks that the file is unchanged and that the session still
  // gets replies in order.
  ASSERT_EQ(SDF_ReadFile(session_, text(name), 128, 0, &len, back.data()), SDR_OK);
  EXPECT_EQ(Bytes(back.begin(), back.begin() + 4), Bytes(4, 0));

  ASSERT_EQ(SDF_DeleteFile(session_, text(name), 128), SDR_OK);
  len = 7;
  EXPECT_EQ(SDF_ReadFile(session_, text(name), 128, 0, &len, back.data()),
            frame::kStatusFileNotFound);
  EXPECT_EQ(len, 7u) << "a failed read leaves the length as the caller set it";
  EXPECT_EQ(SDF_WriteFile(session_, text(name), 128, 0, 1, big.data()),
            frame::kStatusFileNotFound);
  EXPECT_EQ(SDF_DeleteFile(session_, text(name), 128), frame::kStatusFileNotFound);
}

// The device keeps its files across a stop and start: the 144-byte record reads back unchanged,
// over the session opened before the restart.
TEST_F(FilesE2E, FilesSurviveADeviceRestart) {
  start();
  const std::string name = "SelfCert";
  const Bytes record(144, 0x5E);
  ASSERT_EQ(SDF_CreateFile(session_, text(name), 8, 4096), SDR_OK);
  ASSERT_EQ(SDF_WriteFile(session_, text(name), 8, 0, 144, (uint8_t*)record.data()), SDR_OK);

  system_->stop_device();
  system_->start_device();
  // Waits up to 20000 ms for the restarted device to log the claim line again.
  ASSERT_TRUE(system_->wait_for_log(kClaimed, 2, 20000)) << system_->bridge_log();

  Bytes back(144, 0);
  unsigned int len = 144;
  ASSERT_EQ(SDF_ReadFile(session_, text(name), 8, 0, &len, back.data()), SDR_OK);
  EXPECT_EQ(len, 144u);
  EXPECT_EQ(back, record);
}

// A change whose save fails is answered with the device's internal error and undone: the store
// is as it was, also for the next successful save and after a restart.
TEST_F(FilesE2E, AChangeThatCannotBeSavedIsUndone) {
  start();
  const Bytes old_data(16, 0x11), new_data(16, 0x22);
  ASSERT_EQ(SDF_CreateFile(session_, text("kept"), 4, 64), SDR_OK);
  ASSERT_EQ(SDF_WriteFile(session_, text("kept"), 4, 0, 16, (uint8_t*)old_data.data()), SDR_OK);
  auto read_kept = [&] {
    Bytes back(16, 0);
    unsigned int len = 16;
    const uint32_t rc = SDF_ReadFile(session_, text("kept"), 4, 0, &len, back.data());
    // A failed read returns an empty vector, so it never matches old_data.
    return rc == SDR_OK ? back : Bytes();
  };
  const struct {
    const char* name;
    std::function<unsigned int()> call;
  } changes[] = {
      {"write", [&] { return SDF_WriteFile(session_, text("kept"), 4, 0, 16, (uint8_t*)new_data.data()); }},
      {"create", [&] { return SDF_CreateFile(session_, text("new"), 3, 64); }},
      {"delete", [&] { return SDF_DeleteFile(session_, text("kept"), 4); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    // Armed before every change; the create after the loop succeeds without disarming it, so it
    // does not outlast the change it fails.
    ASSERT_EQ(system_->device_control("failsave 1"), "ok");
    EXPECT_EQ(change.call(), frame::kStatusInternalError);
    EXPECT_EQ(read_kept(), old_data);
  }
  // A later change that saves does not carry the undone ones with it.
  ASSERT_EQ(SDF_CreateFile(session_, text("other"), 5, 16), SDR_OK);
  system_->stop_device();
  system_->start_device();
  ASSERT_TRUE(system_->wait_for_log(kClaimed, 2, 20000)) << system_->bridge_log();
  EXPECT_EQ(read_kept(), old_data);
  // Creating "new" succeeds, where a leftover from the failed create would give file-exists.
  EXPECT_EQ(SDF_CreateFile(session_, text("new"), 3, 64), SDR_OK) << "the failed create left no file";
}

// On a closed session every file call gives SDR_INVALID_SESSION; once the device is closed, the
// fixture's own session gives SDR_DEVICE_NOT_OPEN.
TEST_F(FilesE2E, ClosedSessionAndClosedDeviceAreRefused) {
  start();
  void* second = nullptr;
  ASSERT_EQ(SDF_OpenSession(client_->device(), &second), SDR_OK);
  ASSERT_EQ(SDF_CloseSession(second), SDR_OK);
  uint8_t buf[4096];
  const std::function<unsigned int(void*)> calls[] = {
      [&](void* s) { return SDF_CreateFile(s, text("f"), 1, 16); },
      [&](void* s) {
        unsigned int len = 4;
        return SDF_ReadFile(s, text("f"), 1, 0, &len, buf);
      },
      [&](void* s) { return SDF_WriteFile(s, text("f"), 1, 0, 4, buf); },
      [&](void* s) { return SDF_DeleteFile(s, text("f"), 1); },
      [&](void* s) {
        unsigned int len = sizeof buf;
        return SDF_ExportCert_Ex(s, 0, 0, 0, buf, &len);
      },
  };
  for (size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(calls[i](second), SDR_INVALID_SESSION) << "call " << i;
  ASSERT_EQ(client_->close_device(), SDR_OK);
  for (size_t i = 0; i < std::size(calls); ++i)
    EXPECT_EQ(calls[i](session_), SDR_DEVICE_NOT_OPEN) << "call " << i;
}

TEST_F(FilesE2E, WithoutADeviceTheBridgeAnswersNotReady) {
  // The bridge runs without a device and the test does not wait for the claim line, so the bridge
  // answers not ready; the caller's len stays as set.
  start({.device = false, .wait_claimed = false});
  uint8_t buf[16];
  unsigned int len = 16;
  EXPECT_EQ(SDF_ReadFile(session_, text("SelfCert"), 8, 0, &len, buf), BRIDGE_ERR_NOT_READY);
  EXPECT_EQ(len, 16u);
  EXPECT_EQ(SDF_CreateFile(session_, text("SelfCert"), 8, 4096), BRIDGE_ERR_NOT_READY);
}

// d2i_X509 moves p past what it parsed, so p ending at cert + len shows that the reported length
// is exactly one DER certificate with no bytes left over.
TEST_F(FilesE2E, ExportsTheDeviceCertificate) {
  start();
  Bytes cert(4096, 0);
  unsigned int len = 4096;
  ASSERT_EQ(SDF_ExportCert_Ex(session_, 1, 0, 0, cert.data(), &len), SDR_OK);
  ASSERT_GT(len, 0u);
  ASSERT_LE(len, 2032u);
  const uint8_t* p = cert.data();
  X509* x = d2i_X509(nullptr, &p, long(len));
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(p, cert.data() + len);
  X509_free(x);
}

}  // namespace
