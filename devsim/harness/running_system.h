// A running virtual device and bridge for end-to-end tests and the benchmark: each instance lives
// in its own temporary directory with its own TCP port and device socket, so several run side by
// side. The programs are those of the build tree the harness was built in.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

struct SystemOptions {
  std::string link = "fast";  // cardsim --link
  bool device = true;         // start cardsim
  bool bridge = true;         // start cardlink
  bool wait_claimed = true;   // return only once cardlink has claimed the device
  // A device that cardsim provisions itself, with keys and a serial of its own. Otherwise the
  // device starts from a copy of the state that this build tree's cardsim provisioned first
  // (copied before any use, so in its factory state), which spares each system the key
  // generation.
  bool fresh_device = false;
  bool device_tcp = false;    // cardsim also serves its TCP link, and the bridge's shim takes it
  // The bridge is cardlink.exe of the Windows build under wine (wine.h), reaching cardsim's TCP
  // link through the shim's libusb0.dll. It runs from dir() with its working directory (and
  // device.ini) in dir()/work, so its logs prove that they land beside the program.
  bool windows_bridge = false;
  bool windows_usb_library = true;  // with windows_bridge: libusb0.dll beside cardlink.exe
  // More environment for cardlink ("NAME=value"), such as CARDLINK_TRACE=1. One that moves its
  // log (CARDLINK_LOG_DIR) needs wait_claimed off: the harness looks for the claim beside it.
  std::vector<std::string> bridge_env = {};
};

class RunningSystem {
 public:
  // Starts what the options ask for; throws std::runtime_error, with nothing left running, when a
  // program does not start.
  explicit RunningSystem(SystemOptions options = {});
  // Kills both programs and removes the directory.
  ~RunningSystem();
  RunningSystem(const RunningSystem&) = delete;
  RunningSystem& operator=(const RunningSystem&) = delete;

  const std::string& dir() const { return dir_; }
  uint16_t port() const { return port_; }
  uint16_t device_tcp_port() const { return device_tcp_port_; }
  const std::string& socket_path() const { return socket_path_; }
  const std::string& state_dir() const { return state_dir_; }

  void start_device();
  void stop_device();
  void start_bridge();
  void stop_bridge();
  bool device_running() const { return device_pid_ > 0; }
  bool bridge_running() const { return bridge_pid_ > 0; }
  pid_t bridge_pid() const { return bridge_pid_; }
  pid_t device_pid() const { return device_pid_; }

  // Polls the bridge's error log until text occurs at least `occurrences` times.
  bool wait_for_log(const std::string& text, int occurrences, int timeout_ms) const;
  std::string bridge_log() const;
  std::string bridge_stdout() const;
  // One command line to the virtual device's control socket; its answer line without the
  // line feed, or "error: ..." when the device cannot be reached.
  std::string device_control(const std::string& line) const;

 private:
  void stop();

  SystemOptions options_;
  std::string dir_;
  std::string socket_path_;
  std::string state_dir_;
  uint16_t port_ = 0;
  uint16_t device_tcp_port_ = 0;  // cardsim's TCP link; kept across restarts of the device
  std::string bridge_cwd_;
  pid_t device_pid_ = -1;
  pid_t bridge_pid_ = -1;
};

// Paths of the programs under test, from the build tree.
std::string cardlink_binary();
std::string cardsim_binary();
std::string usbsim_dir();

// Writes the "cardcfg.ini" text that names the bridge on 127.0.0.1 at the port, for a client of
// the library (CARDAPI_CONFIG names the file).
void write_cardcfg(const std::string& path, uint16_t port);

}  // namespace harness
