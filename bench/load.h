// Closed-loop load: N threads each repeat one operation for a fixed time; the result is the
// rate and the latency distribution of all operations together.
#pragma once

#include <functional>
#include <string>

namespace bench {

struct LoadResult {
  double ops_per_second = 0;
  double p50_us = 0;
  double p99_us = 0;
  long operations = 0;
  long failures = 0;
};

// op(thread_index) returns false on a failed operation; failures are counted, not timed.
LoadResult run_load(int threads, double seconds, const std::function<bool(int)>& op);

// CPU time (user + system) of a process in seconds, from /proc.
double process_cpu_seconds(int pid);

}  // namespace bench
