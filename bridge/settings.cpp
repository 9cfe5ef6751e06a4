/*
 * Reads the bridge's settings: the bind port and address from the profile's Global section, and
 * the timings, log directory and trace switch from environment variables. Each falls back to its
 * default when absent or unusable.
 */
#include "bridge/settings.h"

#include <cstdlib>
#include <cstring>

#include "platform/profile.h"

namespace bridge {

uint16_t read_bind_port(const std::string& profile_path) {
  // Only the low 16 bits are kept, so 65537 becomes 1.
  return uint16_t(platform::get_profile_int("Global", "BindPort", kDefaultPort, profile_path) & 0xFFFF);
}

std::string read_bind_address(const std::string& profile_path) {
  return platform::get_profile_string("Global", "BindAddress", kDefaultAddress, profile_path);
}

namespace {
int env_number(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // The whole text must be a decimal number from 0 to 100000000, so "12s" or "-1" yields the
  // fallback.
  if (*end != '\0' || v < 0 || v > 100000000) return fallback;
  return int(v);
}
}  // namespace

WorkerTiming read_worker_timing() {
  WorkerTiming t;
  t.stale_seconds = env_number("CARDLINK_STALE_SECONDS", t.stale_seconds);
  t.retry_ms = env_number("CARDLINK_RETRY_MS", t.retry_ms);
  return t;
}

ReaderTiming read_reader_timing() {
  ReaderTiming t;
  t.partial_frame_seconds = env_number("CARDLINK_PARTIAL_FRAME_SECONDS", t.partial_frame_seconds);
  return t;
}

std::string read_log_dir() {
  const char* dir = std::getenv("CARDLINK_LOG_DIR");
  if (dir == nullptr || *dir == '\0') return {};
  std::string path = dir;
  // A trailing slash is added so that file names can be appended: "/var/log" becomes "/var/log/".
  if (path.back() != '/') path += '/';
  return path;
}

bool read_trace_switch() {
  const char* v = std::getenv("CARDLINK_TRACE");
  // Only exactly "1" turns tracing on; "true" or "01" leave it off.
  return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace bridge
