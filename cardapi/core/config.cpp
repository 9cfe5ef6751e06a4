#include "cardapi/core/config.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/system.h"

namespace cardapi {

namespace {

constexpr int kLineBuffer = 127;  // lines are read up to 126 characters
constexpr size_t kMaxPath = 260;   // the whole path, NUL included

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Decimal value as the runtime's atoi reads it: leading white space and a sign, digits up to the
// first other character, 0 without digits. Saturates instead of overflowing.
int32_t decimal_value(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

int read_cfg_value(const char* path, const char* key, char* value) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "r"));
  if (!file) return -1;
  const size_t key_len = std::strlen(key);
  char line[kLineBuffer];
  while (std::fgets(line, sizeof line, file.get()) != nullptr) {
    if (std::strncmp(line, key, key_len) != 0) continue;
    const char* eq = std::strchr(line, '=');
    if (eq == nullptr) return -3;
    const char* start = eq + 1;
    size_t n = std::strcspn(start, "\r\n");
    if (n > kCfgValueSize - 1) n = kCfgValueSize - 1;
    std::memcpy(value, start, n);
    value[n] = '\0';
    return 0;
  }
  return -2;
}

std::string config_file_path() {
  const char* override_path = std::getenv("CARDAPI_CONFIG");
  if (override_path != nullptr && override_path[0] != '\0') return override_path;
  std::string path = platform::module_dir(reinterpret_cast<const void*>(&config_file_path));
  path += "cardcfg.ini";
  if (path.size() + 1 > kMaxPath) return {};
  return path;
}

int read_bridge_config(const std::string& path, BridgeConfig* config) {
  std::unique_ptr<std::FILE, FileCloser> probe(path.empty() ? nullptr
                                                             : std::fopen(path.c_str(), "r"));
  if (!probe) {
    std::snprintf(config->host, sizeof config->host, "%s", kDefaultHost);
    config->port = kDefaultPort;
    return 0;
  }
  probe.reset();
  char value[kCfgValueSize] = {};
  if (int rc = read_cfg_value(path.c_str(), "host", value); rc != 0) return rc;
  // The field keeps its terminator: a longer value is cut at 59 characters.
  const size_t host_len = strnlen(value, sizeof config->host - 1);
  std::memcpy(config->host, value, host_len);
  config->host[host_len] = '\0';
  if (int rc = read_cfg_value(path.c_str(), "port", value); rc != 0) return rc;
  config->port = decimal_value(value);
  return 0;
}

int Init_CFGFILE(BridgeConfig* config) { return read_bridge_config(config_file_path(), config); }

}  // namespace cardapi
