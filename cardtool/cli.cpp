/*
 * Command-line plumbing shared by the cardtool commands. parse_args sorts the words after a
 * command into flags, valued options and positionals in an Args, which the commands and Output
 * then query. Failures are printed on standard error by the fail_ functions, which return the exit
 * status for the command to hand back. read_pieces streams a file or standard input in fixed-size
 * pieces to a callback, read_file builds on it to collect a whole file, and hex renders bytes as
 * lowercase digits.
 */
#include "cardtool/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include "frame/code_names.h"
#include "platform/terminal.h"

namespace cardtool {

// The pointer refers into options, so it is valid only while this Args lives and the map is
// unchanged; null when the option was not given.
const std::string* Args::option(const std::string& name) const {
  auto it = options.find(name);
  return it == options.end() ? nullptr : &it->second;
}

bool parse_args(const std::vector<std::string>& words, const std::set<std::string>& flags,
                const std::set<std::string>& valued, Args* args, std::string* error) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // "-h" is stored as "--help", so commands test one spelling; both are accepted even when
    // absent from flags.
    if (w == "--help" || w == "-h" || flags.count(w)) {
      args->flags.insert(w == "-h" ? "--help" : w);
    } else if (w == "-o" || valued.count(w)) {
      if (i + 1 >= words.size()) {
        *error = w + " needs a value";
        return false;
      }
      // ++i consumes the value so it is not parsed again; a value starting with "-" is taken as
      // is, as in "-o -" for standard output.
      args->options[w] = words[++i];
    } else if (w.size() > 1 && w[0] == '-') {
      *error = "unknown option " + w;
      return false;
    } else {
      // A lone "-" lands here too and stays positional, which read_pieces takes as standard input.
      args->positional.push_back(w);
    }
  }
  return true;
}

bool parse_number(const std::string& text, uint32_t* value) {
  // At most 9 digits keeps the value below 10^9 and inside uint32_t, so the loop cannot overflow;
  // leading zeros are allowed.
  if (text.empty() || text.size() > 9) return false;
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // For "123": 0*10+1 = 1, 1*10+2 = 12, 12*10+3 = 123.
    v = v * 10 + uint32_t(c - '0');
  }
  *value = v;
  return true;
}

int fail_code(const std::string& command, const std::string& step, uint32_t code) {
  std::fprintf(stderr, "cardtool %s: %s: %s\n", command.c_str(), step.c_str(),
               frame::describe_code(code).c_str());
  return kExitFailed;
}

int fail_certkit(const std::string& command, const std::string& step, uint32_t code) {
  std::fprintf(stderr, "cardtool %s: %s: %s\n", command.c_str(), step.c_str(),
               frame::describe_certkit_code(code).c_str());
  return kExitFailed;
}

int fail_text(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "cardtool %s: %s\n", command.c_str(), message.c_str());
  return kExitFailed;
}

int fail_usage(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "cardtool %s: %s (see: cardtool %s --help)\n", command.c_str(),
               message.c_str(), command.c_str());
  return kExitUsage;
}

Output::Output(const Args& args) {
  // Without -o, path_ stays empty, which write takes as standard output.
  if (const std::string* path = args.option("-o")) path_ = *path;
}

bool Output::write(const std::string& text, bool binary, std::string* error) const {
  // "-" also means standard output.
  if (path_.empty() || path_ == "-") {
    // Only binary output is refused on a terminal; text still goes there.
    if (binary && platform::is_terminal(platform::Stream::kOutput)) {
      *error = "binary output is not written to a terminal; use -o FILE or a redirection";
      return false;
    }
    std::cout.write(text.data(), std::streamsize(text.size()));
    std::cout.flush();
    // Checked after the flush, so a failing buffered write shows in the stream state.
    if (!std::cout) *error = "cannot write to standard output";
    return bool(std::cout);
  }
  // trunc replaces an existing file; binary mode keeps the bytes untranslated.
  std::ofstream out(path_, std::ios::binary | std::ios::trunc);
  out.write(text.data(), std::streamsize(text.size()));
  // Closing before the check makes a failure while flushing at close count as a failed write.
  out.close();
  if (!out) *error = "cannot write " + path_ + ": " + std::strerror(errno);
  return bool(out);
}

bool read_file(const std::string& path, Bytes* out, std::string* error) {
  // Cleared first; after a failed read *out holds what was read until then.
  out->clear();
  return read_pieces(
      path, 65536, [](uint64_t) {},
      [out](const uint8_t* p, size_t n) {
        out->insert(out->end(), p, p + n);
        return true;
      },
      error);
}

bool read_pieces(const std::string& path, size_t piece, const std::function<void(uint64_t)>& told,
                 const std::function<bool(const uint8_t*, size_t)>& take, std::string* error) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      *error = "cannot read " + path + ": " + std::strerror(errno);
      return false;
    }
    // The size comes from seeking to the end and back; a failing tellg (-1) is told as 0, meaning
    // unknown.
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    told(size > 0 ? uint64_t(size) : 0);
    in = &file;
  } else {
    // Standard input has no size to tell.
    told(0);
  }
  std::vector<uint8_t> buf(piece);
  // The last read is usually short and sets the stream's failure state, but gcount still reports
  // its bytes, which are handed over before the loop ends.
  while (*in) {
    in->read(reinterpret_cast<char*>(buf.data()), std::streamsize(buf.size()));
    const size_t got = size_t(in->gcount());
    // A refusal from take ends the read with false and leaves *error untouched.
    if (got > 0 && !take(buf.data(), got)) return false;
  }
  // Only bad() counts as a read error; end of file and the short last read are normal ends.
  if (in->bad()) {
    *error = "cannot read " + path;
    return false;
  }
  return true;
}

std::string hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // High half of the byte first: 0xA5 gives "a" then "5".
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

}  // namespace cardtool
