/*
 * Writes the fuzz input to a scratch file and reads it back through both of cardapi's config
 * readers. read_bridge_config fills one BridgeConfig, then read_cfg_value looks up "host" and
 * "port" in the same file into one reused buffer of exactly kCfgValueSize bytes.
 */
#include "tests/fuzz/cardcfg_entry.h"

#include <cstring>
#include <memory>
#include <string>

#include "cardapi/core/config.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"

namespace cardapifuzz {

using fuzzsupport::promise;

void run_cardcfg(const uint8_t* data, size_t size) {
  const std::string& path = fuzzsupport::scratch_file_with(data, size);
  cardapi::BridgeConfig config;
  const int rc = cardapi::read_bridge_config(path, &config);
  promise(rc == 0 || rc == -2 || rc == -3);
  // The host terminator is checked whatever rc was, failed reads included.
  promise(std::memchr(config.host, '\0', sizeof config.host) != nullptr);

  auto value = std::make_unique<char[]>(cardapi::kCfgValueSize);
  for (const char* key : {"host", "port"}) {
    const int found = cardapi::read_cfg_value(path.c_str(), key, value.get());
    promise(found == 0 || found == -2 || found == -3);
    if (found == 0) {
      promise(std::memchr(value.get(), '\0', cardapi::kCfgValueSize) != nullptr);
      // A found value must stop at its line's end, with no CR or LF carried into it.
      promise(std::strpbrk(value.get(), "\r\n") == nullptr);
    }
  }
}

}  // namespace cardapifuzz
