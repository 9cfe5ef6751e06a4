// info, random, login-check and code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cardapi/include/sdf.h"
#include "cardtool/commands.h"
#include "cardtool/session.h"
#include "frame/code_names.h"

namespace cardtool {
namespace {

// Random bytes one command line asks for at most.
constexpr uint32_t kMaxRandom = 1u << 20;

// A fixed text field of the device record: up to its first zero byte, printable characters only.
std::string field_text(const unsigned char* field, size_t n) {
  // Stops at the first zero byte or after n bytes when the field is full; bytes outside printable
  // ASCII become '?', so {'A', 0x01, 'B', 0} gives "A?B".
  std::string s;
  for (size_t i = 0; i < n && field[i] != 0; ++i)
    s += (field[i] >= 0x20 && field[i] < 0x7F) ? char(field[i]) : '?';
  return s;
}

// Eight zero-padded uppercase digits: 255 gives "0x000000FF"; the 16-byte buffer fits those 10
// characters and the terminator.
std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

int run_info(const Args& args) {
  if (!args.positional.empty()) return fail_usage("info", "no arguments expected");
  CardSession card;
  std::string step;
  // open names the failing stage in step, which the message then carries.
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("info", step, rc);
  // Zero-initialized, so text fields the device leaves unfilled print as empty.
  DEVICEINFO info{};
  if (uint32_t rc = SDF_GetDeviceInfo(card.handle(), &info); rc != SDR_OK)
    return fail_code("info", "reading the device information", rc);
  std::string text;
  text += "issuer:              " + field_text(info.IssuerName, sizeof info.IssuerName) + "\n";
  text += "device name:         " + field_text(info.DeviceName, sizeof info.DeviceName) + "\n";
  text += "serial:              " + field_text(info.DeviceSerial, sizeof info.DeviceSerial) + "\n";
  text += "device version:      " + hex32(info.DeviceVersion) + "\n";
  text += "standard version:    " + hex32(info.StandardVersion) + "\n";
  // The asymmetric ability spans two words, printed side by side.
  text += "asymmetric:          " + hex32(info.AsymAlgAbility[0]) + " " + hex32(info.AsymAlgAbility[1]) + "\n";
  text += "symmetric:           " + hex32(info.SymAlgAbility) + "\n";
  text += "hash:                " + hex32(info.HashAlgAbility) + "\n";
  text += "buffer size:         " + std::to_string(info.BufferSize) + "\n";
  std::string error;
  return Output(args).write(text, false, &error) ? kExitOk : fail_text("info", error);
}

int run_random(const Args& args) {
  uint32_t count = 0;
  // The count runs from 1 to kMaxRandom (1 MiB), checked before any session is opened.
  if (args.positional.size() != 1 || !parse_number(args.positional[0], &count) || count == 0 ||
      count > kMaxRandom)
    return fail_usage("random", "expected a count of 1 to " + std::to_string(kMaxRandom) + " bytes");
  CardSession card;
  std::string step;
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("random", step, rc);
  Bytes bytes(count);
  if (uint32_t rc = SDF_GenerateRandom(card.handle(), count, bytes.data()); rc != SDR_OK)
    return fail_code("random", "generating random bytes", rc);
  // With --raw the bytes go out as binary, which Output refuses on a terminal; otherwise as one
  // line of lowercase hex.
  const bool raw = args.has("--raw");
  std::string error;
  const bool ok = raw ? Output(args).write(bytes, true, &error)
                      : Output(args).write(hex(bytes.data(), bytes.size()) + "\n", false, &error);
  return ok ? kExitOk : fail_text("random", error);
}

int run_login_check(const Args& args) {
  uint32_t index = 0;
  if (args.positional.size() != 1 || !parse_number(args.positional[0], &index))
    return fail_usage("login-check", "expected a key index");
  Password password;
  std::string error;
  // The password is obtained before the session is opened, so a failure here opens nothing.
  if (!password.obtain(index, &error)) return fail_text("login-check", error);
  CardSession card;
  std::string step;
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("login-check", step, rc);
  AccessRight right(card.handle());
  if (uint32_t rc = right.acquire(index, password); rc != SDR_OK)
    return fail_code("login-check", "logging in to key index " + std::to_string(index), rc);
  const std::string text = "key index " + std::to_string(index) + ": password accepted\n";
  return Output(args).write(text, false, &error) ? kExitOk : fail_text("login-check", error);
}

int run_code(const Args& args) {
  std::string text;
  if (args.positional.empty()) {
    // Without arguments, every known code is described.
    for (const frame::CodeName& c : frame::code_names()) text += frame::describe_code(c.code) + "\n";
  } else {
    for (const std::string& word : args.positional) {
      // A code's name is tried first; strtoull with base 0 reads decimal, "0x" hexadecimal and
      // leading-zero octal.
      const frame::CodeName* named = frame::find_code_name(word);
      char* end = nullptr;
      const unsigned long long value = std::strtoull(word.c_str(), &end, 0);
      if (named != nullptr) {
        text += frame::describe_code(named->code) + "\n";
      } else if (!word.empty() && *end == '\0' && value <= 0xFFFFFFFFull) {
        text += frame::describe_certkit_code(uint32_t(value)) + "\n";
      } else {
        return fail_usage("code", "not a code or a code's name: " + word);
      }
    }
  }
  std::string error;
  return Output(args).write(text, false, &error) ? kExitOk : fail_text("code", error);
}

}  // namespace cardtool
