#include "devsim/harness/running_system.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "devsim/harness/bridge_client.h"
#include "devsim/harness/process.h"
#include "devsim/harness/wine.h"
#include "platform/net.h"

namespace harness {

namespace fs = std::filesystem;

std::string cardlink_binary() { return CARD_BUILD_DIR "/bin/cardlink"; }
std::string cardsim_binary() { return CARD_BUILD_DIR "/bin/cardsim"; }
std::string usbsim_dir() { return CARD_BUILD_DIR "/lib/usbsim"; }

void write_cardcfg(const std::string& path, uint16_t port) {
  std::ofstream(path) << "host=127.0.0.1\nport=" << port << "\n";
}

namespace {

// The factory state kept by the build tree, named after the cardsim program's size and time so
// that a rebuilt cardsim, whose state format may differ, provisions its own.
std::string factory_state_path() {
  struct stat program;
  if (::stat(cardsim_binary().c_str(), &program) != 0) return "";
  return std::string(CARD_BUILD_DIR "/harness/factory-") + std::to_string(program.st_size) + "-" +
         std::to_string(program.st_mtim.tv_sec) + "." + std::to_string(program.st_mtim.tv_nsec) +
         ".state";
}

// Starts the state directory from the factory state; false when there is none yet.
bool copy_factory_state(const std::string& state_dir) {
  const std::string factory = factory_state_path();
  const std::string state_file = state_dir + "/device.state";
  std::error_code ec;
  fs::create_directories(state_dir, ec);
  if (!factory.empty() && fs::copy_file(factory, state_file, ec) && !ec) return true;
  fs::remove(state_file, ec);  // cardsim refuses a partial state rather than provisioning
  return false;
}

// Keeps a just provisioned, unused state as the factory state. Systems start side by side, so
// it is written under a name of its own and renamed into place.
void keep_factory_state(const std::string& state_file) {
  const std::string factory = factory_state_path();
  std::error_code ec;
  if (factory.empty() || fs::exists(factory, ec)) return;
  fs::create_directories(fs::path(factory).parent_path(), ec);
  const std::string temp = factory + "." + std::to_string(::getpid());
  if (fs::copy_file(state_file, temp, ec) && !ec) fs::rename(temp, factory, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace

RunningSystem::RunningSystem(SystemOptions options) : options_(std::move(options)) {
  char tmpl[] = "/tmp/cardtest-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  socket_path_ = dir_ + "/dev.sock";
  state_dir_ = dir_ + "/state";
  bridge_cwd_ = dir_;
  if (options_.windows_bridge) options_.device_tcp = true;
  try {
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
    if (options_.device) start_device();
    if (options_.bridge) start_bridge();
    if (options_.device && options_.bridge && options_.wait_claimed &&
        !wait_for_log("Info: claimed interface #0 successfully.\n", 1, 30000))
      throw std::runtime_error("bridge did not claim the virtual device: " + bridge_log());
  } catch (...) {
    // No destructor runs for a constructor that throws.
    stop();
    throw;
  }
}

RunningSystem::~RunningSystem() { stop(); }

void RunningSystem::stop() {
  stop_bridge();
  stop_device();
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void RunningSystem::start_device() {
  if (device_pid_ > 0) return;
  const std::string state_file = state_dir_ + "/device.state";
  const bool provisions = !fs::exists(state_file) &&
                          (options_.fresh_device || !copy_factory_state(state_dir_));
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
  if (provisions) keep_factory_state(state_file);
  const std::string text = read_file(out);
  const std::string key = "cardsim: tcp port ";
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
    std::ofstream(bridge_cwd_ + "/device.ini") << "[Global]\nBindPort=" << port_ << "\n";
    std::vector<std::string> env = {"CARDSIM_SOCKET=" + socket_path_};
    if (options_.device_tcp) env.push_back("CARDSIM_TCP=" + std::to_string(device_tcp_port_));
    env.insert(env.end(), options_.bridge_env.begin(), options_.bridge_env.end());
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
      return text.find("start OK") != std::string::npos ||
             text.find("socket listen failed") != std::string::npos;
    });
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
  return wait_until(timeout_ms, [&] { return count_occurrences(bridge_log(), text) >= occurrences; });
}

std::string RunningSystem::bridge_log() const { return read_file(dir_ + "/usb_err_log.txt"); }
std::string RunningSystem::bridge_stdout() const { return read_file(dir_ + "/cardlink.out"); }

std::string RunningSystem::device_control(const std::string& line) const {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = socket_path_ + ".ctl";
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
  while (platform::wait_readable(s, 10000) == 1 && platform::sock_recv(s, &c, 1) == 1 && c != '\n')
    answer += c;
  ::close(s);
  return answer;
}

}  // namespace harness
