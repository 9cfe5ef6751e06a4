// cardsim: one virtual VMK5050 in the foreground, or the provisioning of a fresh one.
#include <arpa/inet.h>
#include <errno.h>
#include <limits.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devsim/cardsim/control.h"
#include "devsim/cardsim/device_core.h"
#include "devsim/cardsim/link_server.h"
#include "devsim/cardsim/state_store.h"
#include "devsim/firmware/provision.h"
#include "devsim/socket_path.h"

namespace {

// The number of worker threads handed to DeviceCore.
constexpr int kWorkers = 3;
// A control client beyond this many is accepted and closed at once.
constexpr int kMaxControlClients = 8;
// A client whose unfinished line grows past this many bytes is disconnected.
constexpr size_t kMaxControlLine = 256;
// The first kFixedFds entries of the poll array are these four, in this order, so control client i
// is polled at entry kFixedFds + i.
constexpr size_t kFixedFds = 4;  // signals, link, control, TCP link; then the control clients

// Filled by parse_options. password keeps its default unless --password is given, which is allowed
// only with --provision.
struct Options {
  std::string state_dir;
  std::string socket_path;
  int tcp_port = -1;  // --tcp: also serve the link on 127.0.0.1 (0: a free port)
  cardsim::LinkMode mode = cardsim::LinkMode::kUsb2;
  bool help = false;
  bool provision = false;
  bool password_given = false;
  std::string password = firmware::kFactoryPassword;
};

constexpr char kUsage[] =
    "usage: cardsim --state DIR [--socket PATH] [--tcp PORT] [--link usb2|fast]\n"
    "       cardsim --state DIR --provision [--password PASSWORD]\n"
    "       cardsim --help\n";

constexpr char kHelp[] =
    "\n"
    "Runs one virtual VMK5050 cryptographic device in the foreground until SIGTERM or SIGINT.\n"
    "\n"
    "  --state DIR         the device's keys, passwords and files (DIR/device.state); a missing\n"
    "                      or empty DIR gets a fresh device: SM2 key pairs for key indexes 1-8,\n"
    "                      RSA-2048 pairs for 1-2, the password \"k7305219\" for every key index\n"
    "  --socket PATH       where cardlink's USB shim finds the device (default: $CARDSIM_SOCKET,\n"
    "                      else /tmp/cardsim-<uid>.sock); PATH.ctl is the control socket\n"
    "  --tcp PORT          also serve the link on 127.0.0.1:PORT (0: a free port, printed as\n"
    "                      \"cardsim: tcp port N\") for the Windows shim (libusb0.dll)\n"
    "  --link usb2|fast    usb2 paces transfers like a USB 2.0 bulk link (default); fast does not\n"
    "  --provision         replace the device in DIR with a freshly provisioned one (new keys, new\n"
    "                      serial, empty file store), then exit\n"
    "  --password PASSWORD with --provision: the password of every key index (8 to 16 bytes)\n"
    "\n"
    "On start it prints its socket and how to run cardlink against it, then \"cardsim: ready\".\n";

// Exit status 2 marks a bad command line.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Rejects an empty value, trailing characters such as "80x", and numbers outside 0..65535; strtol
// still skips leading whitespace.
bool parse_port(const std::string& text, int* port) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

// Every option except --help, -h and --provision consumes the next argument as its value. --help
// returns at once, before the other checks.
bool parse_options(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o->help = true;
      return true;
    }
    if (arg == "--provision") {
      o->provision = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (arg == "--state") o->state_dir = value;
    else if (arg == "--socket") o->socket_path = value;
    else if (arg == "--tcp" && parse_port(value, &o->tcp_port)) continue;
    else if (arg == "--link" && value == "usb2") o->mode = cardsim::LinkMode::kUsb2;
    else if (arg == "--link" && value == "fast") o->mode = cardsim::LinkMode::kFast;
    else if (arg == "--password") {
      o->password = value;
      o->password_given = true;
    } else {
      return false;
    }
  }
  // --state is required both for running and for provisioning.
  if (o->state_dir.empty()) return false;
  if (o->password_given && !o->provision) return false;
  if (o->socket_path.empty()) {
    // The buffer is sized to sun_path, so a default path that fits here also fits listen_unix's
    // address.
    char path[sizeof(sockaddr_un::sun_path)];
    if (!devsim::device_socket_path(path, sizeof path)) return false;
    o->socket_path = path;
  }
  return true;
}

// The password length is checked before the store is created, so a rejected password never reaches
// reprovision.
int provision_and_exit(const Options& options) {
  if (!firmware::acceptable_password(options.password)) {
    std::fprintf(stderr, "cardsim: a password has %zu to %zu bytes\n", firmware::kMinPasswordLength,
                 firmware::kMaxPasswordLength);
    return 2;
  }
  cardsim::StateStore store(options.state_dir);
  firmware::DeviceState state;
  std::string error;
  if (!store.reprovision(&state, options.password, &error)) {
    std::fprintf(stderr, "cardsim: %s\n", error.c_str());
    return 1;
  }
  // %.*s prints exactly serial.size() bytes, so the serial needs no terminator.
  std::printf("cardsim: provisioned a fresh device (serial %.*s) in %s\n",
              int(state.serial.size()), reinterpret_cast<const char*>(state.serial.data()),
              store.state_path().c_str());
  return 0;
}

// The folder of the USB shim that presents this device to cardlink: beside the build tree's
// programs, or where an installation puts it; empty when neither holds it.
std::string shim_dir() {
  char exe[PATH_MAX];
  // readlink writes no terminator, so the string is built from n bytes. After the erase, dir keeps
  // its trailing slash.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string dir(exe, size_t(n));
  dir.erase(dir.rfind('/') + 1);
  // The first candidate whose path resolves and holds libusb-0.1.so.4 wins, and its resolved
  // absolute path is returned.
  for (const std::string& candidate : {dir + "../lib/usbsim", dir + CARDSIM_INSTALLED_SHIM_DIR}) {
    char resolved[PATH_MAX];
    if (realpath(candidate.c_str(), resolved) == nullptr) continue;
    if (access((std::string(resolved) + "/libusb-0.1.so.4").c_str(), F_OK) == 0) return resolved;
  }
  return {};
}

void print_where(const Options& options) {
  std::printf("cardsim: socket %s (control: %s.ctl)\n", options.socket_path.c_str(),
              options.socket_path.c_str());
  const std::string shim = shim_dir();
  std::printf("cardsim: run cardlink with CARDSIM_SOCKET=%s LD_LIBRARY_PATH=%s\n",
              options.socket_path.c_str(), shim.empty() ? "<folder of the USB shim>" : shim.c_str());
}

// Listens on a UNIX socket path, replacing a stale socket file left by a killed daemon.
int listen_unix(const std::string& path, int type) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The >= check leaves room for the terminator that the memcpy copies with size + 1.
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // bind fails on an existing path, so a leftover socket file is removed first; a failed unlink is
  // ignored.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The TCP link for the Windows shim: 127.0.0.1 only, never another interface. A port in
// TIME_WAIT from an earlier run is taken again. Returns the socket and the port it got.
int listen_tcp(int port, int* bound_port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname then reads back the port actually bound.
  addr.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *bound_port = ntohs(addr.sin_port);
  return fd;
}

// pending holds the bytes received after the last complete line.
struct ControlClient {
  int fd;
  std::string pending;
};

// Reads what a control client sent and answers each complete line; false when it is done.
bool serve_control(ControlClient* c, cardsim::DeviceCore* core, cardsim::LinkServer* link,
                   cardsim::StateStore* store) {
  char buf[512];
  // Only one recv per poll wakeup, so a quiet client cannot block the main loop.
  ssize_t n = recv(c->fd, buf, sizeof buf, 0);
  // An interrupted read keeps the client; end of stream (0) or an error ends it.
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  c->pending.append(buf, static_cast<size_t>(n));
  for (size_t eol; (eol = c->pending.find('\n')) != std::string::npos;) {
    std::string line = c->pending.substr(0, eol);
    c->pending.erase(0, eol + 1);
    // CRLF line ends are accepted as well as LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer = cardsim::handle_control(line, core, link, store) + "\n";
    // A partial send ends the client rather than leaving half an answer.
    if (send(c->fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()))
      return false;
  }
  // Checked after the complete lines are removed: 300 bytes without a line feed exceed the limit
  // and close the client.
  return c->pending.size() <= kMaxControlLine;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) return usage();
  if (options.help) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  // Provisioning exits before any signal, socket or thread setup.
  if (options.provision) return provision_and_exit(options);

  // SIGTERM and SIGINT arrive through a descriptor of the main loop, in no other thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // The signals are blocked before any thread exists, so the worker and link threads started later
  // inherit the mask, and the two signals can be read only through signal_fd.
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A write to a closed peer then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);

  cardsim::StateStore store(options.state_dir);
  firmware::DeviceState state;
  std::string error;
  if (!store.load_or_provision(&state, &error)) {
    std::fprintf(stderr, "cardsim: %s\n", error.c_str());
    return 1;
  }

  const std::string control_path = options.socket_path + ".ctl";
  // The link is SOCK_SEQPACKET, so each message is one transfer. The control socket is a byte
  // stream that serve_control splits into lines.
  int link_listener = listen_unix(options.socket_path, SOCK_SEQPACKET);
  int control_listener = listen_unix(control_path, SOCK_STREAM);
  if (signal_fd < 0 || link_listener < 0 || control_listener < 0) {
    std::fprintf(stderr, "cardsim: cannot listen on %s: %s\n", options.socket_path.c_str(),
                 std::strerror(errno));
    return 1;
  }
  int tcp_listener = -1;
  int tcp_port = 0;
  if (options.tcp_port >= 0) {
    tcp_listener = listen_tcp(options.tcp_port, &tcp_port);
    if (tcp_listener < 0) {
      std::fprintf(stderr, "cardsim: cannot listen on 127.0.0.1:%d: %s\n", options.tcp_port,
                   std::strerror(errno));
      return 1;
    }
  }

  // The core takes the loaded state. store lives in this stack frame and outlives core, whose
  // workers save through it.
  auto core = std::make_unique<cardsim::DeviceCore>(std::move(state), &store, kWorkers);
  auto link = std::make_unique<cardsim::LinkServer>(core.get(), options.mode);
  std::vector<ControlClient> clients;

  print_where(options);
  if (tcp_listener >= 0) std::printf("cardsim: tcp port %d\n", tcp_port);
  std::printf("cardsim: ready\n");
  std::fflush(stdout);

  // The poll array is rebuilt every round because control clients come and go.
  for (bool running = true; running;) {
    std::vector<pollfd> fds = {{signal_fd, POLLIN, 0}, {link_listener, POLLIN, 0},
                               {control_listener, POLLIN, 0}, {tcp_listener, POLLIN, 0}};
    for (const ControlClient& c : clients) fds.push_back({c.fd, POLLIN, 0});
    // There is no timeout: the loop wakes only for signals, connections and client data. A
    // tcp_listener of -1 is a negative descriptor, which poll ignores.
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The signal is not read from signal_fd; the round's other events are still handled, and the
    // loop ends after it.
    if (fds[0].revents) running = false;
    if (fds[1].revents & POLLIN) {
      int fd = accept4(link_listener, nullptr, nullptr, SOCK_CLOEXEC);
      // offer hands the connection to the link thread, which drops the current link in its favour.
      if (fd >= 0) link->offer(fd);
    }
    if (fds[2].revents & POLLIN) {
      int fd = accept4(control_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0 && static_cast<int>(clients.size()) < kMaxControlClients) clients.push_back({fd, {}});
      else if (fd >= 0) close(fd);
    }
    if (fds[3].revents & POLLIN) {
      int fd = accept4(tcp_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        int on = 1;  // one small message per transfer: no coalescing delay
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        link->offer(fd, cardsim::LinkKind::kStream);
      }
    }
    // Only the clients that were polled; one accepted just now waits for the next round.
    for (size_t i = fds.size() - kFixedFds; i-- > 0;) {
      // The loop walks the clients backwards, so erasing client i does not shift the ones still to
      // visit. The count comes from fds, so a client appended this round is skipped.
      if (fds[kFixedFds + i].revents == 0) continue;
      if (!serve_control(&clients[i], core.get(), link.get(), &store)) {
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<long>(i));
      }
    }
  }

  // Teardown follows the dependencies: the link thread stops before core goes, because it calls
  // into core, and core's workers join before store leaves scope.
  link.reset();
  core.reset();
  for (const ControlClient& c : clients) close(c.fd);
  close(link_listener);
  close(control_listener);
  if (tcp_listener >= 0) close(tcp_listener);
  // Both socket files are removed so that a later start finds no stale paths.
  unlink(options.socket_path.c_str());
  unlink(control_path.c_str());
  return 0;
}
