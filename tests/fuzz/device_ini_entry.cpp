/*
 * Writes the input as a scratch file and reads it through bridge's bind-port and bind-address
 * settings and through the raw profile lookup, checking that the address and the raw value agree.
 */
#include "tests/fuzz/device_ini_entry.h"

#include <string>

#include "bridge/settings.h"
#include "platform/profile.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scratch_file.h"

namespace bridgefuzz {

using fuzzsupport::promise;

void run_device_ini(const uint8_t* data, size_t size) {
  const std::string& path = fuzzsupport::scratch_file_with(data, size);
  (void)bridge::read_bind_port(path);
  const std::string address = bridge::read_bind_address(path);
  promise(!address.empty() && address.find('\n') == std::string::npos);
  const auto value = platform::get_profile_string("Global", "BindAddress", path);
  // An empty or absent raw value lets the address fall back to its default, so only a non-empty
  // value must equal it.
  if (value) promise(value->find('\n') == std::string::npos && (value->empty() || *value == address));
}

}  // namespace bridgefuzz
