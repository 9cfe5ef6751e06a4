// Start-up of cardlink: the port from "device.ini" in the working directory, the listen failure,
// and the log beside the program whatever the working directory.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/harness/bridge_client.h"
#include "devsim/harness/process.h"
#include "devsim/harness/running_system.h"
#include "frame/frame.h"
#include "platform/net.h"
#include "platform/system.h"

namespace {

namespace fs = std::filesystem;

// A private directory with a copy of cardlink in bin/ and a working directory work/.
struct Sandbox {
  std::string dir;
  pid_t pid = -1;
  Sandbox() {
    // mkdtemp replaces the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/cardlink-start-XXXXXX";
    dir = ::mkdtemp(tmpl);
    fs::create_directories(dir + "/bin");
    fs::create_directories(dir + "/work");
    // Running a copy from bin/ while the working directory is work/ keeps the program's own
    // directory apart from the working directory.
    fs::copy_file(harness::cardlink_binary(), dir + "/bin/cardlink");
  }
  ~Sandbox() {
    harness::kill_and_reap(pid);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write_profile(const std::string& text) { std::ofstream(dir + "/work/device.ini") << text; }
  void start() {
    // CARDSIM_SOCKET names a socket nothing listens on, so clients get kBridgeNotReady; the
    // console output goes to stdout.txt.
    pid = harness::spawn({dir + "/bin/cardlink"},
                         {"CARDSIM_SOCKET=" + dir + "/no-device.sock",
                          "LD_LIBRARY_PATH=" + harness::usbsim_dir()},
                         dir + "/work", dir + "/stdout.txt");
  }
  std::string console() const { return harness::read_file(dir + "/stdout.txt"); }
  bool wait_started() const {
    // Polls the console every 10 ms for up to 1000 tries, about 10 seconds.
    for (int i = 0; i < 1000; ++i) {
      if (console().find("Info: cardlinker: start OK!\n") != std::string::npos) return true;
      platform::sleep_ms(10);
    }
    return false;
  }
};

// "<YYYY-MM-DD HH:MM:SS> " followed by exactly the message.
bool is_stamped_entry(const std::string& text, const std::string& message) {
  const std::string shape = "<dddd-dd-dd dd:dd:dd> ";
  // The length check ensures the text is the stamp and the message only, with nothing before or
  // after; each 'd' in the shape stands for any digit.
  if (text.size() != shape.size() + message.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
  return text.compare(shape.size(), std::string::npos, message) == 0;
}

bool port_is_free(uint16_t port) {
  // The port counts as free when a listener on all addresses can bind it now; that listener is
  // closed again at once.
  platform::Socket s = platform::tcp_listen("0.0.0.0", port, nullptr);
  if (s == platform::kInvalidSocket) return false;
  platform::close_socket(s);
  return true;
}

TEST(BridgeStartupE2E, ListensOnTheLow16BitsOfBindPort) {
  struct Case {
    const char* profile;
    uint16_t port;
  };
  // 70000 minus 65536 is 4464, its low 16 bits; without a profile the bridge is expected on 8888.
  for (const Case& c : {Case{"[Global]\nBindPort=70000\n", 4464}, Case{nullptr, 8888}}) {
    SCOPED_TRACE(c.port);
    // A port already in use elsewhere would fail the case for reasons unrelated to the profile, so
    // the case is skipped.
    if (!port_is_free(c.port)) {
      GTEST_LOG_(INFO) << "port " << c.port << " is taken on this machine; case skipped";
      continue;
    }
    Sandbox box;
    if (c.profile) box.write_profile(c.profile);
    box.start();
    ASSERT_TRUE(box.wait_started()) << box.console();
    int fd = harness::connect_bridge(c.port);
    ASSERT_GE(fd, 0);
    // An empty request is enough: with no device the bridge answers kBridgeNotReady, which shows
    // it listens on that port.
    ASSERT_TRUE(harness::send_frame(fd, 0x4000, {}));
    frame::FrameHeader h;
    ASSERT_TRUE(harness::recv_frame(fd, &h, nullptr, 5000));
    EXPECT_EQ(h.code, frame::kBridgeNotReady);
    platform::close_socket(fd);
  }
}

// A port already taken, and a BindAddress that cannot be listened on: start-up fails the same way.
TEST(BridgeStartupE2E, ListenerThatCannotBindFailsWithBindErrorLoggedBesideTheProgram) {
  // Port 0 lets the system pick a free port, and taken keeps it bound through every case.
  platform::Socket taken = platform::tcp_listen("0.0.0.0", 0, nullptr);
  ASSERT_NE(taken, platform::kInvalidSocket);
  const std::string taken_port = std::to_string(platform::local_port(taken));
  // The BindAddress cases use a port that can be bound, so only the address makes listening fail.
  const std::string free_port = std::to_string(harness::free_port());
  struct Case {
    const char* name;
    std::string profile;
  };
  const std::vector<Case> cases = {
      {"port in use", "[Global]\nBindPort=" + taken_port + "\n"},
      {"address that does not parse", "[Global]\nBindPort=" + free_port + "\nBindAddress=127.0.0.256\n"},
      {"host name (names are not resolved)", "[Global]\nBindPort=" + free_port + "\nBindAddress=localhost\n"},
      {"short form of an address", "[Global]\nBindPort=" + free_port + "\nBindAddress=127.1\n"},
      {"address not on this host", "[Global]\nBindPort=" + free_port + "\nBindAddress=192.0.2.1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    box.write_profile(c.profile);
    box.start();
    const int status = harness::wait_exit(box.pid, 20000);
    // Clearing pid keeps ~Sandbox from calling kill_and_reap on a process already reaped.
    if (status != -1) box.pid = -1;  // reaped
    EXPECT_EQ(status, 1);

    EXPECT_EQ(box.console(), "Error: cardlinker: socket listen failed!\n");
    // The log is expected in bin/, beside the program, and not in work/, the working directory.
    const std::string log = harness::read_file(box.dir + "/bin/usb_err_log.txt");
    EXPECT_TRUE(is_stamped_entry(log, "Error: bind() failed\n")) << log;
    EXPECT_FALSE(fs::exists(box.dir + "/work/usb_err_log.txt"));
  }
  platform::close_socket(taken);
}

// Connects to the address and port; true when a listener accepted.
bool reachable(const char* address, uint16_t port) {
  const platform::Socket s = platform::tcp_socket();
  const bool ok = s != platform::kInvalidSocket && platform::tcp_connect(s, address, port) == 0;
  platform::close_socket(s);
  return ok;
}

// With BindAddress the bridge listens on that address only (two loopback addresses stand for two
// interfaces); its clients are served as ever.
TEST(BridgeStartupE2E, BindAddressRestrictsTheListenerToThatAddress) {
  const uint16_t port = harness::free_port();
  Sandbox box;
  // The spaces around the equals sign and after the value check that the setting is trimmed.
  box.write_profile("[Global]\nBindPort=" + std::to_string(port) + "\nBindAddress = 127.0.0.2 \n");
  box.start();
  ASSERT_TRUE(box.wait_started()) << box.console();
  EXPECT_FALSE(reachable("127.0.0.1", port));
  const platform::Socket fd = platform::tcp_socket();
  ASSERT_EQ(platform::tcp_connect(fd, "127.0.0.2", port), 0);
  ASSERT_TRUE(harness::send_frame(fd, 0x4000, {}));
  frame::FrameHeader h;
  ASSERT_TRUE(harness::recv_frame(fd, &h, nullptr, 5000));
  EXPECT_EQ(h.code, frame::kBridgeNotReady);
  platform::close_socket(fd);
}

}  // namespace
