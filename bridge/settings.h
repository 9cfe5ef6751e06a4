// Everything cardlink reads from outside: the listening port from "device.ini" in the working
// directory, two environment knobs that let tests shorten the device worker's waits, the log
// folder of a service installation and the frame trace switch.
#pragma once

#include <cstdint>
#include <string>

namespace bridge {

inline constexpr uint16_t kDefaultPort = 8888;

// [Global] BindPort of the profile file, default 8888; the low 16 bits are the port.
uint16_t read_bind_port(const std::string& profile_path = "device.ini");

struct WorkerTiming {
  int stale_seconds = 60;  // age after which an unanswered request is written again
  int retry_ms = 2000;     // pause before searching for the device again
};

// CARDLINK_STALE_SECONDS and CARDLINK_RETRY_MS when set to a non-negative number, else the
// defaults above.
WorkerTiming read_worker_timing();

// CARDLINK_LOG_DIR: the folder of the service log instead of the program's own (which a service
// user cannot write when the program is installed), with a trailing '/'; empty when unset.
std::string read_log_dir();
// CARDLINK_TRACE=1: every request and reply frame goes to the debug log.
bool read_trace_switch();

}  // namespace bridge
