// A running virtual device and bridge for end-to-end tests: each instance lives in its own
// temporary directory with its own TCP port and device socket, so tests run in parallel.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/frame.h"

namespace testsupport {

struct SystemOptions {
  std::string link = "fast";  // cardsim --link
  bool device = true;         // start cardsim
  bool bridge = true;         // start cardlink
  bool wait_claimed = true;   // return only once cardlink has claimed the device
  bool device_tcp = false;    // cardsim also serves its TCP link, and the bridge's shim takes it
  // The bridge is cardlink.exe of the Windows build under wine (wine.h), reaching cardsim's TCP
  // link through the shim's libusb0.dll. It runs from dir() with its working directory (and
  // device.ini) in dir()/work, so its logs prove that they land beside the program.
  bool windows_bridge = false;
  bool windows_usb_library = true;  // with windows_bridge: libusb0.dll beside cardlink.exe
};

class RunningSystem {
 public:
  explicit RunningSystem(SystemOptions options = {});
  ~RunningSystem();
  RunningSystem(const RunningSystem&) = delete;
  RunningSystem& operator=(const RunningSystem&) = delete;

  const std::string& dir() const { return dir_; }
  uint16_t port() const { return port_; }
  uint16_t device_tcp_port() const { return device_tcp_port_; }
  const std::string& socket_path() const { return socket_path_; }
  const std::string& state_dir() const { return state_dir_; }
  std::string cardcfg_path() const { return dir_ + "/cardcfg.ini"; }

  void start_device();
  void stop_device();
  void start_bridge();
  void stop_bridge();
  bool device_running() const { return device_pid_ > 0; }
  bool bridge_running() const { return bridge_pid_ > 0; }
  pid_t bridge_pid() const { return bridge_pid_; }

  // Polls the bridge's error log until text occurs at least `occurrences` times.
  bool wait_for_log(const std::string& text, int occurrences, int timeout_ms) const;
  std::string bridge_log() const;
  std::string bridge_stdout() const;
  // One command line to the virtual device's control socket; its answer line without the
  // line feed, or "error: ..." when the device cannot be reached.
  std::string device_control(const std::string& line) const;

 private:
  SystemOptions options_;
  std::string dir_;
  std::string socket_path_;
  std::string state_dir_;
  uint16_t port_ = 0;
  uint16_t device_tcp_port_ = 0;  // cardsim's TCP link; kept across restarts of the device
  std::string bridge_cwd_;
  pid_t device_pid_ = -1;
  pid_t bridge_pid_ = -1;
  int claims_seen_ = 0;
};

// Paths of the programs under test, from the build tree.
std::string cardlink_binary();
std::string cardsim_binary();
std::string usbsim_dir();

// Runs a program with its standard output and error in files; returns the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& cwd, const std::string& stdout_path);
// Kills (SIGKILL) and reaps a child.
void kill_and_reap(pid_t pid);
// Exit status of a child within the time-out, or -1 when it is still running.
int wait_exit(pid_t pid, int timeout_ms);

std::string read_file(const std::string& path);
int count_occurrences(const std::string& haystack, const std::string& needle);
// A TCP port that nothing listens on right now.
uint16_t free_port();

// Raw TCP clients of the bridge.
int connect_bridge(uint16_t port);
bool send_frame(int fd, uint32_t code, const std::vector<uint8_t>& payload);
bool recv_frame(int fd, frame::FrameHeader* header, std::vector<uint8_t>* payload, int timeout_ms);

}  // namespace testsupport
