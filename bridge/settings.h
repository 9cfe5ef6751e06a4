// Everything cardlink reads from outside: the listening address and port from "device.ini" in the
// working directory, environment knobs that let tests shorten the bridge's waits, the log folder
// of a service installation and the frame trace switch.
#pragma once

#include <cstdint>
#include <string>

namespace bridge {

inline constexpr uint16_t kDefaultPort = 8888;
inline constexpr const char* kDefaultAddress = "0.0.0.0";  // every interface

// [Global] BindPort of the profile file, default 8888; the low 16 bits are the port.
uint16_t read_bind_port(const std::string& profile_path);
// [Global] BindAddress of the profile file, the IPv4 address to listen on; every interface
// ("0.0.0.0") when absent or empty.
std::string read_bind_address(const std::string& profile_path);

struct WorkerTiming {
  int stale_seconds = 60;  // age after which an unanswered request is written again
  int retry_ms = 2000;     // pause before searching for the device again
};

// CARDLINK_STALE_SECONDS and CARDLINK_RETRY_MS when set to a non-negative number, else the
// defaults above.
WorkerTiming read_worker_timing();

struct ReaderTiming {
  // A connection whose partial frame gains no byte for this long is closed, so that clients that
  // stop in the middle of a frame cannot hold the 128 records for ever. Between frames a
  // connection may stay idle as long as it likes.
  int partial_frame_seconds = 30;
};

// CARDLINK_PARTIAL_FRAME_SECONDS when set to a non-negative number, else the default above.
ReaderTiming read_reader_timing();

// CARDLINK_LOG_DIR: the folder of the service log instead of the program's own (which a service
// user cannot write when the program is installed), with a trailing '/'; empty when unset.
std::string read_log_dir();
// CARDLINK_TRACE=1: every request and reply frame goes to the debug log.
bool read_trace_switch();

}  // namespace bridge
