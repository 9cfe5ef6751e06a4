// Where the library finds the bridge: "cardcfg.ini" beside the library (or the file named by the
// environment variable CARDAPI_CONFIG), keys "host" and "port", read by a plain line reader.
#pragma once

#include <cstdint>
#include <string>

namespace cardapi {

inline constexpr size_t kHostField = 60;     // configured host text, NUL included
inline constexpr size_t kCfgValueSize = 127;  // value buffer of read_cfg_value, NUL included
inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr int32_t kDefaultPort = 8888;

struct BridgeConfig {
  char host[kHostField] = {};
  int32_t port = 0;
};

// Reads the value of the first line that begins with key (case-sensitive prefix) and holds a "=":
// the rest of the line after the first "=", cut at CR or LF, into value (kCfgValueSize bytes).
// Returns 0, -1 (file cannot be opened), -2 (no line begins with key), -3 (that line has no "=").
int read_cfg_value(const char* path, const char* key, char* value);

// The file Init_CFGFILE reads: $CARDAPI_CONFIG when set, else "cardcfg.ini" in the library's own
// directory (empty when that path does not fit 260 bytes).
std::string config_file_path();

// Fills config from config_file_path(): the defaults when the file cannot be opened; 0, or the
// negative code of read_cfg_value when the file lacks "host" or "port".
int Init_CFGFILE(BridgeConfig* config);
// The same from a given file (tests).
int read_bridge_config(const std::string& path, BridgeConfig* config);

}  // namespace cardapi
