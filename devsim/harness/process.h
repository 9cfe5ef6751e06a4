// Child processes and their files for the harness that runs the virtual device and the bridge:
// start a program with its output in a file, stop it, wait for it, and poll for a condition.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace harness {

// Runs a program with its standard output and error in one file and standard input on
// /dev/null; extra_env entries ("NAME=value") replace or add to this process's environment.
// The child dies with this process. Returns the pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            const std::string& cwd, const std::string& stdout_path);
// Kills (SIGKILL) and reaps a child; a pid <= 0 is ignored.
void kill_and_reap(pid_t pid);
// Exit status of a child within the time-out (128 + signal when killed), or -1 when it is
// still running.
int wait_exit(pid_t pid, int timeout_ms);

// Polls `done` every 10 ms until it holds (true) or the time-out passes (false).
bool wait_until(int timeout_ms, const std::function<bool()>& done);

// The whole file, or "" when it cannot be read.
std::string read_file(const std::string& path);
// Non-overlapping occurrences of needle in haystack.
int count_occurrences(const std::string& haystack, const std::string& needle);

}  // namespace harness
