// The Windows deliverables under wine, next to the Linux programs on loopback:
//   - windows_tests.exe (cardapi.dll, certkit.dll and the Win32 platform layer) against the Linux
//     cardsim and cardlink, its configuration only in "cardcfg.ini" beside cardapi.dll;
//   - cardlink.exe with the shim's libusb0.dll (cardsim's TCP link) serving a Linux client,
//     after first running without the DLL;
//   - cardlink.exe started as a Windows service with "sc";
//   - certdump.exe printing the certificates that a Linux client stored.
// Each test starts as few wine processes as it can: a wine start-up costs about as much as the
// test itself. The tests skip, with the reason, where wine or the Windows build is missing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cardapi/include/sdf.h"
#include "devsim/harness/bridge_client.h"
#include "devsim/harness/process.h"
#include "devsim/harness/running_system.h"
#include "devsim/harness/wine.h"
#include "frame/bytes.h"
#include "frame/protocol.h"
#include "tests/cardapi/sm2_openssl.h"
#include "tests/support/client.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using harness::RunningSystem;
using harness::wait_until;

constexpr const char* kClaimed = "Info: claimed interface #0 successfully.\n";
constexpr const char* kNoDevice = "Error: Can't find a Kova USB Device.\n";

std::string without_cr(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

std::string hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof two, "%02X", v);
    s += two;
  }
  return s;
}

// Copies files of the Windows build (paths relative to it) into dir.
void copy_in(const std::string& dir, const std::vector<std::string>& files) {
  for (const std::string& f : files)
    fs::copy_file(harness::windows_build_dir() + "/" + f,
                  dir + "/" + fs::path(f).filename().string(), fs::copy_options::overwrite_existing);
}

struct WineRun {
  int status = -1;  // exit status, -1 when it had to be killed
  std::string out;  // standard output and error
};

// Runs a Windows program under wine in cwd, with nothing on its standard input. CARDAPI_CONFIG is
// emptied: a Windows application finds the bridge through "cardcfg.ini" beside cardapi.dll.
WineRun run_wine(const std::string& program, const std::string& cwd, const std::string& out_path,
                 int timeout_ms) {
  std::vector<std::string> env = harness::wine_env();
  env.push_back("CARDAPI_CONFIG=");
  const pid_t pid = harness::spawn({harness::wine_binary(), program}, env, cwd, out_path);
  WineRun run;
  run.status = harness::wait_exit(pid, timeout_ms);
  if (run.status < 0) harness::kill_and_reap(pid);
  run.out = harness::read_file(out_path);
  return run;
}

// The figures of a finished run, for the suite's report: $CARD_WINE_REPORT when set.
void report(const std::string& line) {
  std::printf("%s\n", line.c_str());
  if (const char* path = std::getenv("CARD_WINE_REPORT"); path != nullptr && *path != '\0')
    std::ofstream(path, std::ios::app) << line << "\n";
}

class WineE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = harness::windows_unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
  }
};

TEST_F(WineE2E, WindowsTestProgramAgainstTheLinuxBridge) {
  RunningSystem sys;
  const std::string app = sys.dir() + "/app", work = app + "/work";
  fs::create_directories(work);
  copy_in(app, {"bin/cardapi.dll", "bin/certkit.dll", "bin/windows_tests.exe"});
  std::ofstream(app + "/cardcfg.ini") << "host=127.0.0.1\r\nport=" << sys.port() << "\r\n";

  const auto start = std::chrono::steady_clock::now();
  const WineRun run = run_wine(app + "/windows_tests.exe", work, sys.dir() + "/windows_tests.out",
                               300000);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(run.status, 0) << run.out;
  // "[  PASSED  ] 12 tests." gives the figure of the report.
  const std::string marker = "[  PASSED  ] ";
  const size_t passed = run.out.find(marker);
  ASSERT_NE(passed, std::string::npos) << run.out;
  const int count = std::atoi(run.out.c_str() + passed + marker.size());
  char figures[160];
  std::snprintf(figures, sizeof figures, "windows_tests.exe under wine: %d tests passed in %.1f s",
                count, seconds);
  report(figures);

  // The client log is in the application's working directory, not beside the library.
  EXPECT_TRUE(fs::exists(work + "/err_log.txt"));
  EXPECT_FALSE(fs::exists(app + "/err_log.txt"));
}

TEST_F(WineE2E, CardlinkExeTakesUpTheUsbLibraryAndServesALinuxClient) {
  ::setenv("CARDLINK_RETRY_MS", "100", 1);  // read by cardlink.exe from the environment
  harness::SystemOptions options;
  options.windows_bridge = true;
  options.windows_usb_library = false;
  options.wait_claimed = false;
  RunningSystem sys(options);

  // Without libusb0.dll: no device, said on the console at every search, the library named once.
  // (The console of a Windows program ends its lines with CR LF.)
  ASSERT_TRUE(wait_until(30000, [&] {
    return harness::count_occurrences(without_cr(sys.bridge_stdout()), kNoDevice) >= 3;
  })) << sys.bridge_stdout();
  EXPECT_EQ(harness::count_occurrences(
                sys.bridge_log(), "Error: cannot load the USB library libusb0.dll ("),
            1)
      << sys.bridge_log();
  {
    const int fd = harness::connect_bridge(sys.port());
    ASSERT_GE(fd, 0);
    Bytes count(4);
    frame::put_be32(count.data(), 8);
    ASSERT_TRUE(harness::send_frame(fd, frame::kCmdRandom, count));
    frame::FrameHeader h;
    ASSERT_TRUE(harness::recv_frame(fd, &h, nullptr, 30000));
    EXPECT_EQ(h.code, frame::kBridgeNotReady);
    ::close(fd);
  }

  // The driver library arrives: the next search loads it and claims the virtual device.
  copy_in(sys.dir(), {"lib/usbsim/libusb0.dll"});
  ASSERT_TRUE(sys.wait_for_log(kClaimed, 1, 30000)) << sys.bridge_log();
  EXPECT_NE(without_cr(sys.bridge_stdout()).find("Info: Open a KOVA USB device successfully.\n"),
            std::string::npos);
  // The service log is beside the program, not in its working directory (which holds device.ini).
  EXPECT_FALSE(fs::exists(sys.dir() + "/work/usb_err_log.txt"));

  // A Linux application through libcardapi.so: random bytes, and an SM2 signature of the device's
  // key index 1 that OpenSSL verifies.
  testsupport::ClientSide client(sys);
  ASSERT_EQ(client.open(), SDR_OK);
  void* session = client.session();
  Bytes r1(64), r2(64);
  ASSERT_EQ(SDF_GenerateRandom(session, 64, r1.data()), SDR_OK);
  ASSERT_EQ(SDF_GenerateRandom(session, 64, r2.data()), SDR_OK);
  EXPECT_NE(r1, r2);
  EXPECT_NE(r1, Bytes(64, 0));

  ECCrefPublicKey pub{};
  ASSERT_EQ(SDF_ExportSignPublicKey_ECC(session, 1, &pub), SDR_OK);
  const Bytes x(pub.x + 32, pub.x + 64), y(pub.y + 32, pub.y + 64);
  const Bytes msg = {'s', 'i', 'g', 'n', 'e', 'd', ' ', 'v', 'i', 'a', ' ', 'w', 'i', 'n', 'e'};
  Bytes e = sm2test::message_digest(x, y, msg);
  std::string password = "k7305219";
  ASSERT_EQ(SDF_GetPrivateKeyAccessRight(session, 1, (unsigned char*)password.data(), 8), SDR_OK);
  ECCSignature sig{};
  ASSERT_EQ(SDF_InternalSign_ECC(session, 1, e.data(), 32, &sig), SDR_OK);
  EXPECT_TRUE(sm2test::openssl_verify(x, y, msg, Bytes(sig.r + 32, sig.r + 64),
                                      Bytes(sig.s + 32, sig.s + 64)));
  EXPECT_EQ(client.close_device(), SDR_OK);
}

// The path of a Linux file as wine's programs see it (drive Z: is the Linux root).
std::string windows_path(const std::string& path) {
  std::string p = "Z:" + path;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

TEST_F(WineE2E, CardlinkExeRunsAsAService) {
  harness::SystemOptions options;
  options.device = false;
  options.bridge = false;
  RunningSystem sys(options);  // only its directory: the service is the bridge here
  copy_in(sys.dir(), {"bin/cardlink.exe"});
  const uint16_t port = harness::free_port();
  // A service starts in the system directory; cardlink.exe reads ".\device.ini" beside itself.
  std::ofstream(sys.dir() + "/device.ini") << "[Global]\r\nBindPort=" << port << "\r\n";

  const std::string name = "cardlink-test-" + std::to_string(::getpid());
  auto sc = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {harness::wine_binary(), "sc"};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = harness::spawn(argv, harness::wine_env(), sys.dir(), sys.dir() + "/sc.out");
    const int status = harness::wait_exit(pid, 60000);
    if (status < 0) harness::kill_and_reap(pid);
    return status;
  };
  struct Remove {
    std::function<void()> run;
    ~Remove() { run(); }
  } remove{[&] {
    sc({"stop", name});
    sc({"delete", name});
  }};
  // A prefix made moments ago has a service manager that does not find new services for its
  // first few seconds: create (again, if need be) and start until it does.
  ASSERT_TRUE(wait_until(60000, [&] {
    sc({"create", name, "binPath=", windows_path(sys.dir() + "/cardlink.exe")});
    return sc({"start", name}) == 0;
  })) << harness::read_file(sys.dir() + "/sc.out");

  // Running, with its log beside the program and its port from device.ini there. (No
  // libusb0.dll here: no device, and clients are told so.)
  ASSERT_TRUE(sys.wait_for_log(kNoDevice, 1, 60000)) << sys.bridge_log();
  int fd = -1;
  ASSERT_TRUE(wait_until(30000, [&] { return (fd = harness::connect_bridge(port)) >= 0; }));
  Bytes count(4);
  frame::put_be32(count.data(), 8);
  ASSERT_TRUE(harness::send_frame(fd, frame::kCmdRandom, count));
  frame::FrameHeader h;
  ASSERT_TRUE(harness::recv_frame(fd, &h, nullptr, 30000));
  EXPECT_EQ(h.code, frame::kBridgeNotReady);
  ::close(fd);

  // Stopped by the service manager: the process ends and the port is free again.
  EXPECT_EQ(sc({"stop", name}), 0) << harness::read_file(sys.dir() + "/sc.out");
  EXPECT_TRUE(wait_until(30000, [&] {
    const int probe = harness::connect_bridge(port);
    if (probe >= 0) ::close(probe);
    return probe < 0;
  }));
}

TEST_F(WineE2E, CertdumpExePrintsTheStoredCertificates) {
  RunningSystem sys;
  Bytes root(144), self(144);
  for (size_t i = 0; i < 144; ++i) {
    root[i] = uint8_t(i * 3 + 1);
    self[i] = uint8_t(i * 5 + 2);
  }
  // Stored by a Linux client, as certkit stores them.
  testsupport::ClientSide client(sys);
  ASSERT_EQ(client.open(), SDR_OK);
  void* session = client.session();
  for (auto& [name, record] : {std::pair<std::string, Bytes*>{"RootCert1", &root}, {"SelfCert", &self}}) {
    auto* n = reinterpret_cast<unsigned char*>(const_cast<char*>(name.data()));
    ASSERT_EQ(SDF_CreateFile(session, n, unsigned(name.size()), 144), SDR_OK);
    ASSERT_EQ(SDF_WriteFile(session, n, unsigned(name.size()), 0, 144, record->data()), SDR_OK);
  }
  ASSERT_EQ(client.close_device(), SDR_OK);

  const std::string app = sys.dir() + "/app";
  fs::create_directories(app);
  copy_in(app, {"bin/certdump.exe", "bin/cardapi.dll"});
  std::ofstream(app + "/cardcfg.ini") << "host=127.0.0.1\r\nport=" << sys.port() << "\r\n";
  const WineRun run = run_wine(app + "/certdump.exe", app, sys.dir() + "/certdump.out", 120000);
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(without_cr(run.out), "Root Cert\n" + hex(root) + "\nSelf Cert\n" + hex(self) + "\n");
}

}  // namespace
