/*
 * Runs the cardsim device and the cardlink bridge as child processes inside a fresh directory
 * under /tmp, and gives tests raw frame I/O with a bridge. RunningSystem's constructor copies the
 * bridge program into that directory, then starts the device, then the bridge, and may wait for
 * the bridge log to report the claimed interface. Start-up is detected by polling each child's
 * captured output for marker text. The device's TCP port, read from its output, and its socket
 * path reach the bridge through its environment. The destructor stops the bridge, then the device,
 * and removes the directory.
 */
#include "tests/support/system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/net.h"
#include "tests/support/wine.h"

namespace testsupport {

namespace fs = std::filesystem;

// The program paths are fixed at compile time from CARD_BUILD_DIR.
std::string cardlink_binary() { return CARD_BUILD_DIR "/bin/cardlink"; }
std::string cardsim_binary() { return CARD_BUILD_DIR "/bin/cardsim"; }
std::string usbsim_dir() { return CARD_BUILD_DIR "/lib/usbsim"; }

// The condition is checked before the deadline, so one that already holds returns true even with a
// zero timeout. Otherwise it is polled every 10 ms.
static bool wait_until(int timeout_ms, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Binds port 0, reads back the assigned port and closes the socket, so the port is only free at
// that moment. A failed bind, including one on a socket that could not be made, gives 0.
uint16_t free_port() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = 0;
  uint16_t port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = platform::local_port(s);
  ::close(s);
  return port;
}

RunningSystem::RunningSystem(SystemOptions options) : options_(std::move(options)) {
  char tmpl[] = "/tmp/cardtest-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  socket_path_ = dir_ + "/dev.sock";
  state_dir_ = dir_ + "/state";
  bridge_cwd_ = dir_;
  // A Windows bridge always reaches the device over TCP.
  if (options_.windows_bridge) options_.device_tcp = true;
  // The bridge logs beside its program, so each system runs its own copy of it.
  if (options_.windows_bridge) {
    bridge_cwd_ = dir_ + "/work";
    fs::create_directory(bridge_cwd_);
    fs::copy_file(windows_build_dir() + "/bin/cardlink.exe", dir_ + "/cardlink.exe");
    if (options_.windows_usb_library)
      fs::copy_file(windows_build_dir() + "/lib/usbsim/libusb0.dll", dir_ + "/libusb0.dll");
  } else {
    fs::copy_file(cardlink_binary(), dir_ + "/cardlink");
  }
  // The device starts first, because the bridge's environment carries the TCP port that the device
  // reports.
  if (options_.device) start_device();
  if (options_.bridge) start_bridge();
  // Exactly one claim message within 30 s is enough.
  if (options_.device && options_.bridge && options_.wait_claimed &&
      !wait_for_log("Info: claimed interface #0 successfully.\n", 1, 30000))
    throw std::runtime_error("bridge did not claim the virtual device: " + bridge_log());
}

RunningSystem::~RunningSystem() {
  // The bridge stops before the device it is talking to.
  stop_bridge();
  stop_device();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void RunningSystem::start_device() {
  // A running device makes this a no-op; stop_device resets the pid to -1, so it can be started
  // again.
  if (device_pid_ > 0) return;
  const std::string out = dir_ + "/cardsim.out";
  { std::ofstream truncate(out); }
  std::vector<std::string> argv = {cardsim_binary(), "--state", state_dir_, "--socket",
                                   socket_path_,     "--link",  options_.link};
  if (options_.device_tcp) {
    argv.push_back("--tcp");
    argv.push_back(std::to_string(device_tcp_port_));  // 0 the first time: any free port
  }
  device_pid_ = spawn(argv, {"CARDSIM_SOCKET=" + socket_path_}, dir_, out);
  if (!wait_until(30000, [&] { return read_file(out).find("cardsim: ready") != std::string::npos; }))
    throw std::runtime_error("cardsim did not start: " + read_file(out));
  const std::string text = read_file(out);
  const std::string key = "cardsim: tcp port ";
  // The number after the key is parsed, so "cardsim: tcp port 40123" gives 40123. A restart passes
  // that port back through --tcp.
  if (size_t at = text.find(key); at != std::string::npos)
    device_tcp_port_ = uint16_t(std::atoi(text.c_str() + at + key.size()));
}

void RunningSystem::stop_device() {
  kill_and_reap(device_pid_);
  device_pid_ = -1;
}

void RunningSystem::start_bridge() {
  if (bridge_pid_ > 0) return;
  const std::string out = dir_ + "/cardlink.out";
  // A port picked as free can be taken by another test before the bridge binds it: try again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    // Both the bridge's device.ini and the client's cardcfg.ini are rewritten on each attempt to
    // name the newly picked port.
    std::ofstream(bridge_cwd_ + "/device.ini") << "[Global]\nBindPort=" << port_ << "\n";
    std::ofstream(cardcfg_path()) << "host=127.0.0.1\nport=" << port_ << "\n";
    std::vector<std::string> env = {"CARDSIM_SOCKET=" + socket_path_};
    if (options_.device_tcp) env.push_back("CARDSIM_TCP=" + std::to_string(device_tcp_port_));
    std::vector<std::string> argv = {dir_ + "/cardlink"};
    if (options_.windows_bridge) {
      argv = {wine_binary(), dir_ + "/cardlink.exe"};
      for (const std::string& e : wine_env()) env.push_back(e);
    } else {
      env.push_back("LD_LIBRARY_PATH=" + usbsim_dir());
    }
    bridge_pid_ = spawn(argv, env, bridge_cwd_, out);
    // Under wine the first program of a fresh prefix waits for the prefix to be made.
    bool started = wait_until(options_.windows_bridge ? 180000 : 30000, [&] {
      std::string text = read_file(out);
      // Stopping on "socket listen failed" means a taken port costs one attempt, not a full
      // timeout.
      return text.find("start OK") != std::string::npos ||
             text.find("socket listen failed") != std::string::npos;
    });
    // Only "start OK" counts as started. A timeout or listen failure kills the child and retries
    // with a new port; after five attempts this throws with the last output.
    if (started && read_file(out).find("start OK") != std::string::npos) return;
    kill_and_reap(bridge_pid_);
    bridge_pid_ = -1;
  }
  throw std::runtime_error("cardlink did not start: " + read_file(out));
}

void RunningSystem::stop_bridge() {
  kill_and_reap(bridge_pid_);
  bridge_pid_ = -1;
}

bool RunningSystem::wait_for_log(const std::string& text, int occurrences, int timeout_ms) const {
  // Counts matches in the whole log so far, so earlier lines count toward the total too.
  return wait_until(timeout_ms, [&] { return count_occurrences(bridge_log(), text) >= occurrences; });
}

// Read from dir_ even for a Windows bridge whose working directory is dir_/work.
std::string RunningSystem::bridge_log() const { return read_file(dir_ + "/usb_err_log.txt"); }
std::string RunningSystem::bridge_stdout() const { return read_file(dir_ + "/cardlink.out"); }

std::string RunningSystem::device_control(const std::string& line) const {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = socket_path_ + ".ctl";
  // The path must leave room for the terminating zero that the zeroed address supplies.
  if (path.size() >= sizeof a.sun_path) return "error: path too long";
  std::copy(path.begin(), path.end(), a.sun_path);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(s);
    return "error: cannot reach the device";
  }
  std::string request = line + "\n";
  platform::sock_send_all(s, request.data(), request.size());
  std::string answer;
  char c;
  // The answer is read one byte at a time until a newline, end of stream, or 10 s without a byte;
  // the newline is not kept.
  while (platform::wait_readable(s, 10000) == 1 && platform::sock_recv(s, &c, 1) == 1 && c != '\n')
    answer += c;
  ::close(s);
  return answer;
}

// Returns the connected socket, or -1 when it cannot be made or connected.
int connect_bridge(uint16_t port) {
  platform::Socket s = platform::tcp_socket();
  if (s == platform::kInvalidSocket) return -1;
  if (platform::tcp_connect(s, "127.0.0.1", port) != 0) {
    platform::close_socket(s);
    return -1;
  }
  return s;
}

bool send_frame(int fd, uint32_t code, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f(frame::kHeaderSize + payload.size());
  // The first two header fields are 0; the length is the real payload size.
  frame::put_tcp_header(f.data(), {0, 0, code, uint32_t(payload.size())});
  std::copy(payload.begin(), payload.end(), f.begin() + frame::kHeaderSize);
  return platform::sock_send_all(fd, f.data(), f.size());
}

static bool recv_exact(int fd, uint8_t* buf, size_t n, std::chrono::steady_clock::time_point deadline) {
  while (n > 0) {
    // Every read shares the one deadline, so the whole frame must arrive within timeout_ms.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || platform::wait_readable(fd, int(left.count())) != 1) return false;
    long got = platform::sock_recv(fd, buf, n);
    // A closed connection (0) or an error ends the read with false.
    if (got <= 0) return false;
    buf += got;
    n -= size_t(got);
  }
  return true;
}

bool recv_frame(int fd, frame::FrameHeader* header, std::vector<uint8_t>* payload, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  uint8_t h[frame::kHeaderSize];
  if (!recv_exact(fd, h, sizeof h, deadline)) return false;
  *header = frame::get_tcp_header(h);
  // Frames whose header plus payload exceed 65536 bytes are refused before any buffer is
  // allocated.
  if (header->length > 65536 - frame::kHeaderSize) return false;
  std::vector<uint8_t> body(header->length);
  if (!recv_exact(fd, body.data(), body.size(), deadline)) return false;
  // A null payload is allowed; the body is still read, so the next frame starts at its header.
  if (payload) *payload = std::move(body);
  return true;
}

}  // namespace testsupport
