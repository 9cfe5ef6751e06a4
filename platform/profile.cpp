/*
 * Reads one value from an INI file line by line and stops at the first match. Blank lines and
 * lines starting with ';' are skipped. Section and key names are trimmed and compared without
 * regard to case. The string and int forms both build on the optional form and turn an absent or
 * empty value into the default.
 */
#include "platform/profile.h"

#include <cctype>
#include <fstream>
#include <strings.h>

namespace platform {

static std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

static bool same_name(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::optional<std::string> get_profile_string(const std::string& section, const std::string& key,
                                              const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string line;
  bool in_section = false;
  bool seen_section = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      auto close = t.find(']');
      // The section name is the text between '[' and the first ']', or the rest of the line when
      // there is no ']'.
      std::string name = trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      // Once inside the matching section, the next header ends the search, so a key found only in
      // a later section is not seen.
      if (in_section) return std::nullopt;  // only the first matching section is read
      in_section = same_name(name, section) && !seen_section;
      seen_section = seen_section || in_section;
      continue;
    }
    if (!in_section) continue;
    auto eq = t.find('=');
    // The key name is the text before the first '='; a line without '=' can still match and then
    // gives an empty value.
    std::string name = trim(t.substr(0, eq));
    if (!same_name(name, key)) continue;
    std::string value = eq == std::string::npos ? std::string() : trim(t.substr(eq + 1));
    // The quotes are removed only when both ends match: "abc" gives abc, while "abc' stays as it
    // is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return std::nullopt;
}

std::string get_profile_string(const std::string& section, const std::string& key,
                               const std::string& default_value, const std::string& path) {
  auto value = get_profile_string(section, key, path);
  return value && !value->empty() ? *value : default_value;
}

uint32_t get_profile_int(const std::string& section, const std::string& key, int32_t default_value,
                         const std::string& path) {
  auto value = get_profile_string(section, key, path);
  if (!value || value->empty()) return uint32_t(default_value);
  const std::string& v = *value;
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  uint32_t n = 0;
  for (; i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])); ++i)
    n = n * 10u + uint32_t(v[i] - '0');
  // A minus sign negates by wrapping: "-5" gives 0u - 5 = 4294967291, the int32 -5 as unsigned.
  return negative ? 0u - n : n;
}

}  // namespace platform
