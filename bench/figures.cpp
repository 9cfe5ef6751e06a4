// cardbench --figures: the five figures of the request pipeline, each a ratio to a baseline
// measured in the same run, and the per-request costs of every process behind them.
#include "bench/figures.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/openssl_sign.h"
#include "bench/stack.h"
#include "devsim/harness/process.h"
#include "devsim/harness/running_system.h"
#include "frame/frame.h"
#include "sdf.h"

namespace bench {

namespace {

constexpr unsigned int kKeyIndex = 1;
// The same count of OpenSSL signer threads and device sessions, so figure P4 compares 16 against
// 16.
constexpr int kSignSessions = 16;
// The bridge's 128 connections: the sessions and the device handle's own connection.
constexpr int kUsb2Sessions = 127;

// The bare device link: one 512-byte message each way over a seqpacket pair, the far end a thread
// that answers every message at once. No device and no bridge: what the link itself carries.
LoadResult bare_seqpacket(double seconds) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return {};
  // The echo thread ends when recv returns 0 or an error, or when a send comes up short. The
  // shutdown below relies on this so that join can finish.
  std::thread echo([fd = pair[1]] {
    uint8_t block[frame::kUsbBlock];
    for (;;) {
      const ssize_t n = ::recv(fd, block, sizeof block, 0);
      if (n <= 0 || ::send(fd, block, size_t(n), MSG_NOSIGNAL) != n) return;
    }
  });
  uint8_t block[frame::kUsbBlock] = {};
  // Seqpacket keeps message boundaries, so each recv returns exactly one 512-byte message. An
  // operation fails if either call moves fewer bytes.
  LoadResult r = run_load(1, seconds, [&](int) {
    return ::send(pair[0], block, sizeof block, MSG_NOSIGNAL) == long(sizeof block) &&
           ::recv(pair[0], block, sizeof block, 0) == long(sizeof block);
  });
  ::shutdown(pair[0], SHUT_RDWR);
  // The shutdown of pair[0] makes the echo's recv return 0, which ends its loop.
  echo.join();
  ::close(pair[0]);
  ::close(pair[1]);
  return r;
}

// Voluntary plus involuntary context switches of every live thread of a process.
long context_switches(pid_t pid) {
  // Each entry under /proc/<pid>/task is one live thread of that process. Threads that have exited
  // are not counted here.
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  long total = 0;
  DIR* d = ::opendir(tasks.c_str());
  if (d == nullptr) return 0;
  while (dirent* e = ::readdir(d)) {
    // Skips "." and "..".
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(in, line)) {
      // rfind(prefix, 0) == 0 is a prefix test, so "voluntary_ctxt_switches:" does not match the
      // nonvoluntary line. Both lines add to the total: 120 voluntary and 7 nonvoluntary give 127.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::atol(line.substr(line.find(':') + 1).c_str());
    }
  }
  ::closedir(d);
  return total;
}

// This process, exited threads included.
long own_context_switches() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // RUSAGE_SELF also counts threads that have already exited, which the /proc task walk would miss
  // for this process's finished load threads.
  return u.ru_nvcsw + u.ru_nivcsw;
}

double own_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  // Seconds and microseconds are summed separately. For example, 1 s 600000 us of user time plus 0
  // s 500000 us of system time gives 1 + 1.1 = 2.1.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// perf from PATH, or "".
std::string perf_path() {
  const char* path = std::getenv("PATH");
  // With PATH unset, only /usr/bin is searched.
  std::stringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/perf";
    // Empty PATH entries are skipped; the first executable perf found wins.
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Counts the system calls of one process (all its threads, and those it starts) with
// `perf stat`; the count is read when the counter is stopped. Without perf, nothing is counted.
class SyscallCounter {
 public:
  SyscallCounter(pid_t pid, const std::string& out_path) : out_path_(out_path) {
    if (!available()) return;
    // Attaches perf stat to the pid, counting the sys_enter tracepoint. The -x , option gives
    // comma-separated output, written to out_path; perf's own output goes to a .log beside it.
    // Without perf, pid_ stays -1.
    pid_ = harness::spawn({perf_path(), "stat", "-x", ",", "-e", "raw_syscalls:sys_enter", "-o", out_path, "-p",
                           std::to_string(pid)},
                          {}, "/", out_path + ".log");
  }
  // Reaps perf when stop() was never called.
  ~SyscallCounter() { harness::kill_and_reap(pid_); }
  // Stops counting: the number of calls, or -1 when they could not be counted.
  long stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGINT);
    harness::wait_exit(pid_, 5000);
    pid_ = -1;
    std::ifstream in(out_path_);
    std::string line;
    while (std::getline(in, line))
      if (line.find("raw_syscalls:sys_enter") != std::string::npos) return std::atol(line.c_str());
    return -1;
  }
  static bool available() {
    // A function-local static: the probe (perf stat over `true`) runs once per process. It is
    // false when perf is missing or cannot count that event.
    static const bool yes =
        !perf_path().empty() &&
        std::system(("'" + perf_path() + "' stat -e raw_syscalls:sys_enter true >/dev/null 2>&1").c_str()) == 0;
    return yes;
  }

 private:
  std::string out_path_;
  pid_t pid_ = -1;
};

long requests_counted(const harness::RunningSystem& system, const char* counter) {
  const std::string stats = system.device_control("stats");
  // The device's stats text holds name=value pairs separated by spaces. The leading space keeps
  // "idle" from matching the end of a longer name.
  const std::string key = std::string(" ") + counter + "=";
  auto at = stats.find(key);
  if (at == std::string::npos) {
    // A counter at the very start has no space before it. For "requests=42 idle=7", "requests"
    // matches here with at=0 and atol reads from 0+8+1=9, giving 42. "idle" is found at 11, at
    // becomes 12, and the read starts at 12+4+1=17, giving 7. A counter not found gives -1.
    if (stats.rfind(std::string(counter) + "=", 0) != 0) return -1;
    at = 0;
  } else {
    at += 1;
  }
  return std::atol(stats.c_str() + at + std::strlen(counter) + 1);
}

struct Costs {
  double syscalls = -1;  // per request; -1 when not counted
  // Context switches per request; cpu_us is CPU microseconds per request.
  double switches = 0;
  double cpu_us = 0;
};

void print_costs(const char* who, const Costs& c) {
  char calls[32] = "n/a";
  // Shows n/a while syscalls is still -1.
  if (c.syscalls >= 0) std::snprintf(calls, sizeof calls, "%.2f", c.syscalls);
  std::printf("  %-10s %10s %14.2f %12.1f\n", who, calls, c.switches, c.cpu_us);
}

bool log_in_all(Stack& stack, int n) {
  unsigned char password[] = "k7305219";
  // Passes the password's 8 characters without the terminating zero. Stops at the first session
  // that refuses.
  for (int i = 0; i < n; ++i)
    if (SDF_GetPrivateKeyAccessRight(stack.session(i), kKeyIndex, password, 8) != 0) return false;
  return true;
}

}  // namespace

int run_figures(double seconds) {
  unsigned char digest[32];
  for (int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i * 7 + 1);

  // Baselines in this process, before any device runs.
  const LoadResult bare = bare_seqpacket(seconds);
  // One signer per thread, so no OpenSSL object is shared between the load threads.
  std::vector<std::unique_ptr<OpenSslSigner>> signers;
  for (int i = 0; i < kSignSessions; ++i) signers.push_back(std::make_unique<OpenSslSigner>());
  const LoadResult ossl_sign =
      run_load(kSignSessions, seconds, [&](int t) { return signers[size_t(t)]->sign(digest); });

  LoadResult random1, random16, sign16, usb2_all;
  Costs bridge_cost, device_cost, client_cost;
  double idle_bridge = 0, idle_device = 0, usb2_share = 0;
  {
    harness::SystemOptions options;
    options.link = "fast";
    harness::RunningSystem system(options);
    const std::string cardcfg = system.dir() + "/cardcfg.ini";
    harness::write_cardcfg(cardcfg, system.port());
    Stack stack(cardcfg);
    if (!stack.ok() || !stack.open_sessions(kSignSessions)) {
      std::fprintf(stderr, "cannot open %d sessions: 0x%08x\n", kSignSessions, stack.error());
      return 1;
    }
    // Both random loads use the 16 open sessions; thread t drives session t.
    random1 = run_load(1, seconds, [&](int t) { return stack.random32(t); });
    random16 = run_load(16, seconds, [&](int t) { return stack.random32(t); });
    // Login comes after the random loads and before signing, which needs the private-key access
    // right.
    if (!log_in_all(stack, kSignSessions)) {
      std::fprintf(stderr, "login failed\n");
      return 1;
    }
    std::vector<ECCSignature> sigs(kSignSessions);
    sign16 = run_load(kSignSessions, seconds, [&](int t) {
      return SDF_InternalSign_ECC(stack.session(t), kKeyIndex, digest, 32, &sigs[size_t(t)]) == 0;
    });

    // Per-request costs under the random(32) load at 16 sessions, in a run of their own: the
    // counting slows the processes down.
    {
      // Index 0 is the bridge, 1 the device and 2 this process (the client). costs[] below uses
      // the same order.
      const pid_t pids[3] = {system.bridge_pid(), system.device_pid(), ::getpid()};
      std::vector<std::unique_ptr<SyscallCounter>> counters;
      for (int i = 0; i < 3; ++i)
        counters.push_back(std::make_unique<SyscallCounter>(pids[i], system.dir() + "/perf-" + std::to_string(i)));
      // Gives the perf processes time to attach before the first snapshot is taken. Without perf
      // there is nothing to wait for.
      if (SyscallCounter::available()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const long sw0[3] = {context_switches(pids[0]), context_switches(pids[1]), own_context_switches()};
      const double cpu0[3] = {process_cpu_seconds(pids[0]), process_cpu_seconds(pids[1]), own_cpu_seconds()};
      const LoadResult counted = run_load(16, seconds, [&](int t) { return stack.random32(t); });
      const long sw1[3] = {context_switches(pids[0]), context_switches(pids[1]), own_context_switches()};
      const double cpu1[3] = {process_cpu_seconds(pids[0]), process_cpu_seconds(pids[1]), own_cpu_seconds()};
      Costs* costs[3] = {&bridge_cost, &device_cost, &client_cost};
      // With zero operations the divisor becomes 1, so the costs are totals rather than a division
      // by zero.
      const double ops = double(counted.operations > 0 ? counted.operations : 1);
      for (int i = 0; i < 3; ++i) {
        const long calls = counters[size_t(i)]->stop();
        // For example, 480000 calls over 120000 requests gives 4.00 per request; -1 stays -1.
        costs[i]->syscalls = calls < 0 ? -1 : double(calls) / ops;
        costs[i]->switches = double(sw1[i] - sw0[i]) / ops;
        costs[i]->cpu_us = 1e6 * (cpu1[i] - cpu0[i]) / ops;
      }
    }
    // Sessions are closed first so that the idle measurement sees no client traffic.
    stack.close_sessions();
    // Idle: the bridge cycles with the device while no client sends anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before_b = process_cpu_seconds(system.bridge_pid());
    const double before_d = process_cpu_seconds(system.device_pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Percent of one core: 0.03 s of CPU over 2 s gives 1.5.
    idle_bridge = 100.0 * (process_cpu_seconds(system.bridge_pid()) - before_b) / seconds;
    idle_device = 100.0 * (process_cpu_seconds(system.device_pid()) - before_d) / seconds;
  }
  {
    // usb2 with every bridge connection in use: the share of the emulated bus cycles that carry a request.
    harness::SystemOptions options;
    options.link = "usb2";
    harness::RunningSystem system(options);
    const std::string cardcfg = system.dir() + "/cardcfg.ini";
    harness::write_cardcfg(cardcfg, system.port());
    Stack stack(cardcfg);
    // 127 sessions plus the device handle's own connection fill all 128 bridge connections.
    if (!stack.ok() || !stack.open_sessions(kUsb2Sessions)) {
      std::fprintf(stderr, "cannot open %d sessions: 0x%08x\n", kUsb2Sessions, stack.error());
      return 1;
    }
    const long req0 = requests_counted(system, "requests"), idle0 = requests_counted(system, "idle");
    usb2_all = run_load(kUsb2Sessions, seconds, [&](int t) { return stack.random32(t); });
    const long req1 = requests_counted(system, "requests"), idle1 = requests_counted(system, "idle");
    // Each emulated bus cycle is counted either as a request or as idle. For example, 950 requests
    // and 50 idle cycles give a share of 95.0%.
    const long cycles = (req1 - req0) + (idle1 - idle0);
    usb2_share = cycles > 0 ? 100.0 * double(req1 - req0) / double(cycles) : 0;
  }

  // P1: 30000/s at 16 sessions over a bare 50000/s gives 0.60. P2 turns the other way: bare
  // 50000/s over 12500/s at one session gives 4.00.
  const double p1 = random16.ops_per_second / bare.ops_per_second;
  const double p2 = bare.ops_per_second / random1.ops_per_second;
  const double p4 = sign16.ops_per_second / ossl_sign.ops_per_second;
  // Failures of any load make the exit status 1, even though the figures are still printed.
  const long failures = random1.failures + random16.failures + sign16.failures + usb2_all.failures;

  std::printf("baselines: bare seqpacket 512-byte write+read %.0f/s; openssl SM2 sign x%d threads %.0f/s\n",
              bare.ops_per_second, kSignSessions, ossl_sign.ops_per_second);
  std::printf("stack (fast link): random(32) x1 %.0f/s (p50 %.1f us), x16 %.0f/s; InternalSign_ECC x16 %.0f/s\n",
              random1.ops_per_second, random1.p50_us, random16.ops_per_second, sign16.ops_per_second);
  std::printf("stack (usb2 link): random(32) x%d %.0f/s\n", kUsb2Sessions, usb2_all.ops_per_second);
  std::printf("%-48s %8s  %s\n", "figure", "value", "target");
  std::printf("%-48s %8.2f  %s\n", "P1 random(32) x16 / bare round trip", p1, ">= 0.5");
  std::printf("%-48s %8.2f  %s\n", "P2 bare round trip / random(32) x1", p2, "<= 4");
  std::printf("%-48s %8.2f  %s\n", "P4 InternalSign_ECC x16 / openssl sign x16", p4, ">= 0.7");
  std::printf("%-48s %7.1f%%  %s\n", "usb2 x127 sessions: cycles carrying a request", usb2_share, ">= 95%");
  std::printf("%-48s %7.2f%%  %s\n", "idle CPU of cardlink (fast link)", idle_bridge, "<= 2%");
  std::printf("%-48s %7.2f%%  %s\n", "idle CPU of cardsim (fast link)", idle_device, "<= 2%");
  std::printf("per request, random(32) x16 on the fast link%s:\n",
              SyscallCounter::available() ? "" : " (system calls not counted: perf is not available)");
  std::printf("  %-10s %10s %14s %12s\n", "process", "syscalls", "ctx switches", "CPU us");
  print_costs("cardlink", bridge_cost);
  print_costs("cardsim", device_cost);
  print_costs("client", client_cost);
  if (failures)
    std::printf("failures: random x1 %ld, x16 %ld, sign x16 %ld, usb2 random x127 %ld\n", random1.failures,
                random16.failures, sign16.failures, usb2_all.failures);
  return failures ? 1 : 0;
}

}  // namespace bench
