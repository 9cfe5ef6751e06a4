// cardbench: rates and latencies of the whole stack next to baselines measured on the same
// machine in the same run.
//
//   cardbench [--seconds S] [--link fast|usb2|both] [--sessions 1,16,128]
//   cardbench --figures [--seconds S]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/figures.h"
#include "bench/load.h"
#include "bench/links.h"
#include "bench/stack.h"
#include "devsim/harness/running_system.h"

namespace {

struct Row {
  std::string what;
  std::string link;
  int concurrency;
  bench::LoadResult r;
  double baseline = 0;  // ops/s of the row this one is compared with; 0 for none
  std::string baseline_name = {};
  double bytes_per_op = 0;  // > 0: throughput in MB/s is shown too
};

std::vector<int> parse_list(const char* text) {
  std::vector<int> out;
  std::stringstream s(text);
  std::string item;
  while (std::getline(s, item, ',')) out.push_back(std::atoi(item.c_str()));
  return out;
}

void print_rows(const std::vector<Row>& rows) {
  std::printf("%-37s %-5s %5s %11s %8s %10s %10s %8s  %s\n", "measurement", "link", "conc", "ops/s",
              "MB/s", "p50 us", "p99 us", "ratio", "baseline");
  for (const auto& row : rows) {
    char ratio[32] = "";
    // The ratio stays blank without a baseline. For example, 45000/s against a 60000/s baseline
    // prints 0.75.
    if (row.baseline > 0) std::snprintf(ratio, sizeof ratio, "%.2f", row.r.ops_per_second / row.baseline);
    char mbps[32] = "";
    // 5000 ops/s times 2000 bytes, divided by 1e6, prints 10.0 MB/s.
    if (row.bytes_per_op > 0) std::snprintf(mbps, sizeof mbps, "%.1f", row.r.ops_per_second * row.bytes_per_op / 1e6);
    std::printf("%-37s %-5s %5d %11.0f %8s %10.1f %10.1f %8s  %s%s\n", row.what.c_str(), row.link.c_str(),
                row.concurrency, row.r.ops_per_second, mbps, row.r.p50_us, row.r.p99_us, ratio,
                row.baseline_name.c_str(), row.r.failures ? " (failures!)" : "");
  }
}

// Returns the first match. The pointer is valid only until rows next grows.
const Row* find_row(const std::vector<Row>& rows, const std::string& what, const std::string& link,
                    int concurrency) {
  for (const auto& r : rows)
    if (r.what == what && r.link == link && r.concurrency == concurrency) return &r;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  std::vector<std::string> links = {"fast", "usb2"};
  std::vector<int> sessions = {1, 16, 128};
  bool figures = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // A later option overrides an earlier one. An option missing its value falls through to the
    // usage error.
    if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (a == "--link" && i + 1 < argc) {
      std::string l = argv[++i];
      // Any other link name is passed as it stands to SystemOptions.
      links = l == "both" ? std::vector<std::string>{"fast", "usb2"} : std::vector<std::string>{l};
    } else if (a == "--sessions" && i + 1 < argc) sessions = parse_list(argv[++i]);
    else if (a == "--figures") figures = true;
    else {
      std::fprintf(stderr,
                   "usage: cardbench [--seconds S] [--link fast|usb2|both] [--sessions 1,16,128]\n"
                   "       cardbench --figures [--seconds S]\n");
      return 2;
    }
  }

  // --figures ignores --link and --sessions.
  if (figures) return bench::run_figures(seconds);

  std::vector<Row> rows;
  const std::string tcp_baseline = "tcp loopback request/reply";

  // Baseline 1: bare TCP request/reply on loopback.
  {
    // One server serves every session count; each n's clients are destroyed at the end of their
    // iteration.
    bench::EchoServer server;
    for (int n : sessions) {
      std::vector<std::unique_ptr<bench::FrameClient>> clients;
      for (int i = 0; i < n; ++i) clients.push_back(std::make_unique<bench::FrameClient>(server.port()));
      rows.push_back({tcp_baseline, "-", n,
                      bench::run_load(n, seconds, [&](int t) { return clients[size_t(t)]->round_trip(); })});
    }
  }

  for (const auto& link : links) {
    harness::SystemOptions options;
    options.link = link;
    // The system starts without the bridge, so the baseline connects to the device socket itself.
    // That connection closes at the end of its block, before start_bridge.
    options.bridge = false;
    harness::RunningSystem system(options);

    // Baseline 2: the bare device link, as cardlink's USB worker drives it.
    {
      bench::DeviceLink dev(system.socket_path());
      if (!dev.connected()) {
        std::fprintf(stderr, "cannot reach the virtual device\n");
        return 1;
      }
      rows.push_back({"device link write+read cycle", link, 1,
                      bench::run_load(1, seconds, [&](int) { return dev.idle_cycle(); })});
      rows.push_back({"device link random(32) round trip", link, 1,
                      bench::run_load(1, seconds, [&](int) { return dev.request_round_trip(); })});
    }

    system.start_bridge();
    // Waits for the bridge's log line showing that it has claimed the virtual device.
    if (!system.wait_for_log("Info: claimed interface #0 successfully.\n", 1, 30000)) {
      std::fprintf(stderr, "cardlink did not claim the virtual device\n");
      return 1;
    }
    // cardlink's own CPU use while no client sends anything.
    {
      double before = bench::process_cpu_seconds(system.bridge_pid());
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      double used = bench::process_cpu_seconds(system.bridge_pid()) - before;
      bench::LoadResult idle;
      // The idle row reuses the ops/s column for the CPU percentage and has concurrency 0.
      idle.ops_per_second = 100.0 * used / seconds;
      rows.push_back({"cardlink idle CPU (% of a core)", link, 0, idle});
    }

    // A copy: rows grows below, which moves its elements.
    const double device_rt = find_row(rows, "device link random(32) round trip", link, 1)->r.ops_per_second;
    for (int n : sessions) {
      std::vector<std::unique_ptr<bench::FrameClient>> clients;
      // These clients connect to the bridge's port rather than to the echo server.
      for (int i = 0; i < n; ++i) clients.push_back(std::make_unique<bench::FrameClient>(system.port()));
      Row row{"raw clients via cardlink random(32)", link, n,
              bench::run_load(n, seconds, [&](int t) { return clients[size_t(t)]->round_trip(); })};
      // The TCP baseline for the same n is found for every n, since both loops walk the same
      // sessions list.
      if (const Row* b = find_row(rows, tcp_baseline, "-", n)) {
        row.baseline = b->r.ops_per_second;
        row.baseline_name = tcp_baseline;
      }
      rows.push_back(row);
    }

    const std::string cardcfg = system.dir() + "/cardcfg.ini";
    harness::write_cardcfg(cardcfg, system.port());
    bench::Stack stack(cardcfg);
    if (!stack.ok()) {
      std::fprintf(stderr, "SDF_OpenDevice failed: 0x%08x\n", stack.error());
      return 1;
    }
    // The sessions are closed after each n, so the next n opens a fresh set of n sessions.
    for (int n : sessions) {
      if (!stack.open_sessions(n)) {
        std::fprintf(stderr, "SDF_OpenSession failed: 0x%08x\n", stack.error());
        return 1;
      }
      Row row{"SDF_GenerateRandom(32) full stack", link, n,
              bench::run_load(n, seconds, [&](int t) { return stack.random32(t); })};
      if (const Row* b = find_row(rows, tcp_baseline, "-", n)) {
        row.baseline = b->r.ops_per_second;
        row.baseline_name = tcp_baseline;
      }
      rows.push_back(row);
      // The same result again, this time compared with the device link round trip measured on this
      // link.
      Row vs_device = row;
      vs_device.what = "  same, against the device link";
      vs_device.baseline = device_rt;
      vs_device.baseline_name = "device link random(32) round trip";
      rows.push_back(vs_device);
      stack.close_sessions();
    }
    // Each of these opens and closes its own sessions on the same stack. One that stops early
    // contributes only the rows it had gathered.
    auto extras = bench::extra_measurements(stack, link, seconds);
    for (auto& extra : bench::cipher_measurements(stack, link, seconds)) extras.push_back(extra);
    for (auto& extra : bench::sm2_zuc_measurements(stack, seconds)) extras.push_back(extra);
    for (auto& extra : bench::rsa_measurements(stack, seconds)) extras.push_back(extra);
    for (const auto& extra : extras)
      rows.push_back({extra.what, link, extra.concurrency, extra.result, extra.baseline,
                      extra.baseline_name, extra.bytes_per_op});
  }

  // Rows are printed only at the end, so an error exit above prints none of them.
  print_rows(rows);
  return 0;
}
