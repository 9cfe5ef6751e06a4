// The profile functions of Windows themselves: the reader that ".\device.ini" was written for.
#include "platform/profile.h"

#include <windows.h>

namespace platform {

std::optional<std::string> get_profile_string(const std::string& section, const std::string& key,
                                              const std::string& path) {
  // A default no file holds tells an absent key from a present one.
  static const char kAbsent[] = "\x01\x02";
  char value[4096];
  DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), kAbsent, value, sizeof value,
                                       path.c_str());
  std::string text(value, n);
  if (text == kAbsent) return std::nullopt;
  return text;
}

std::string get_profile_string(const std::string& section, const std::string& key,
                               const std::string& default_value, const std::string& path) {
  auto value = get_profile_string(section, key, path);
  return value && !value->empty() ? *value : default_value;
}

uint32_t get_profile_int(const std::string& section, const std::string& key, int32_t default_value,
                         const std::string& path) {
  return ::GetPrivateProfileIntA(section.c_str(), key.c_str(), default_value, path.c_str());
}

}  // namespace platform
