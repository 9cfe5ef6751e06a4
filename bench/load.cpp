/*
 * run_load starts one thread per index. Each thread calls op in a loop, timing successes into its
 * own latency vector and counting failures in its own slot, so the threads share only the stop
 * flag. Afterwards the vectors are merged: the rate is successes over wall time up to the last
 * join, and the percentiles come from nth_element. process_cpu_seconds reads a process's user and
 * system clock ticks from /proc/<pid>/stat.
 */
#include "bench/load.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

LoadResult run_load(int threads, double seconds, const std::function<bool(int)>& op) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(threads));
  std::vector<long> failures(size_t(threads), 0L);
  std::atomic<bool> stop{false};
  std::vector<std::thread> pool;
  auto start = Clock::now();
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      auto& mine = latencies[size_t(t)];
      // Reserving up front keeps early pushes inside the timed loop from reallocating.
      mine.reserve(1 << 16);
      while (!stop.load(std::memory_order_relaxed)) {
        auto before = Clock::now();
        bool ok = op(t);
        auto after = Clock::now();
        if (ok) mine.push_back(std::chrono::duration<double, std::micro>(after - before).count());
        else ++failures[size_t(t)];
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // An op already running finishes before its thread sees the flag, so elapsed can run slightly
  // past seconds.
  stop = true;
  for (auto& th : pool) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  LoadResult r;
  for (size_t t = 0; t < latencies.size(); ++t) {
    all.insert(all.end(), latencies[t].begin(), latencies[t].end());
    r.failures += failures[t];
  }
  r.operations = long(all.size());
  r.ops_per_second = double(all.size()) / elapsed;
  if (!all.empty()) {
    auto at = [&](double q) {
      // k = q*n, clamped to the last index. With 200 samples, p99 is index 198; with 1 sample,
      // both percentiles are index 0.
      size_t k = std::min(all.size() - 1, size_t(q * double(all.size())));
      // Each call reorders the whole vector, which is harmless: the second call still finds its
      // own k-th element.
      std::nth_element(all.begin(), all.begin() + long(k), all.end());
      return all[k];
    };
    r.p50_us = at(0.50);
    r.p99_us = at(0.99);
  }
  return r;
}

double process_cpu_seconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold spaces or ')', so parsing starts after the
  // last ')'. The +2 skips ") ".
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string f;
  unsigned long utime = 0, stime = 0;
  // Fields after the command name start with the state (field 3); utime is 14, stime 15.
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoul(f);
    if (i == 15) stime = std::stoul(f);
  }
  // Ticks become seconds through the clock tick rate: 250 ticks at 100 per second give 2.5.
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace bench
