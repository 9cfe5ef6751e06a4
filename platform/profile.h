// Reader for INI profile files with the semantics of the Windows profile functions: section and
// key matched without regard to case, blanks around names and values trimmed, the first matching
// section and key win, and a missing file, section, key or empty value gives the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The value of key in section, trimmed and with one pair of surrounding quotes removed.
std::optional<std::string> get_profile_string(const std::string& section, const std::string& key,
                                              const std::string& path);

// The value of key in section as above; default_value when the key is absent or its value empty.
std::string get_profile_string(const std::string& section, const std::string& key,
                               const std::string& default_value, const std::string& path);

// The leading decimal number of the value (optional sign; "12ab" gives 12, "abc" gives 0),
// wrapped to 32 bits as the Windows reader returns it; default_value when the key is absent or
// its value empty.
uint32_t get_profile_int(const std::string& section, const std::string& key, int32_t default_value,
                         const std::string& path);

}  // namespace platform
