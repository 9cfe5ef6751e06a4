// Command lines, outputs and failures: the parts every cardtool command shares.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "cardtool/der.h"

namespace cardtool {

// Exit statuses: success, a failure reported with its code, a usage error.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

struct Args {
  std::vector<std::string> positional;
  std::set<std::string> flags;
  std::map<std::string, std::string> options;

  bool has(const std::string& flag) const { return flags.count(flag) != 0; }
  const std::string* option(const std::string& name) const;
};

// Parses the words after the command: the flags and the options with a value that the command
// knows ("-o FILE" and "--help" always), everything else positional. False with a message for an
// unknown option or a missing value.
bool parse_args(const std::vector<std::string>& words, const std::set<std::string>& flags,
                const std::set<std::string>& valued, Args* args, std::string* error);

// A decimal number of 1 to 9 digits.
bool parse_number(const std::string& text, uint32_t* value);

// The one place where failures are printed, on standard error:
//   cardtool <command>: <step>: 0xFB000004 DEVICE_WRONG_PASSWORD (wrong password)
int fail_code(const std::string& command, const std::string& step, uint32_t code);
// The same for a result of certkit, whose failures carry the stage of the failing step.
int fail_certkit(const std::string& command, const std::string& step, uint32_t code);
// A failure without a code (a file that cannot be read, a malformed key): exit status 1.
int fail_text(const std::string& command, const std::string& message);
// A usage error: the message and where the help is; exit status 2.
int fail_usage(const std::string& command, const std::string& message);

// Where a command's result goes: the file of "-o FILE", else standard output. Binary output is
// not written to a terminal.
class Output {
 public:
  explicit Output(const Args& args);
  // True when written; otherwise *error says why.
  bool write(const std::string& text, bool binary, std::string* error) const;
  bool write(const Bytes& bytes, bool binary, std::string* error) const {
    return write(std::string(bytes.begin(), bytes.end()), binary, error);
  }

 private:
  std::string path_;
};

// A whole file ("-": standard input).
bool read_file(const std::string& path, Bytes* out, std::string* error);
// A file in pieces of at most `piece` bytes, each handed to `take` (false stops it); `size` is
// told first when it is known (0 otherwise).
bool read_pieces(const std::string& path, size_t piece, const std::function<void(uint64_t size)>& told,
                 const std::function<bool(const uint8_t*, size_t)>& take, std::string* error);

std::string hex(const uint8_t* p, size_t n);

}  // namespace cardtool
