// file ls|get|put|rm: the device's file store.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "cardapi/include/sdf.h"
#include "cardtool/commands.h"
#include "cardtool/session.h"
#include "frame/frame.h"
#include "frame/protocol.h"

namespace cardtool {
namespace {

// valid_name limits names to 1 to this many bytes.
constexpr size_t kMaxNameLength = 128;
// The library writes a file only up to this byte, and at most this much in one write.
constexpr size_t kMaxPutSize = 4096;
// A 4096-byte put is written at offsets 0, 1896 and 3792, the last piece being 304 bytes.
constexpr size_t kMaxWritePiece = 1896;
// The device keeps no directory: without names, ls looks for the files of certkit's store.
const char* const kKnownNames[] = {"SelfCert", "index", "count", "CertBuf0", "CertBuf1", "CertBuf2", "CertBuf3"};

// The library takes a non-const pointer; the name's bytes go without a terminator, its length
// passed separately.
unsigned char* name_bytes(const std::string& name) {
  return reinterpret_cast<unsigned char*>(const_cast<char*>(name.data()));
}

// The whole file: pieces of what one reply carries until a shorter one, or an empty reply at
// the end of a file whose size is a whole number of pieces.
uint32_t read_whole(void* session, const std::string& name, Bytes* out) {
  out->clear();
  for (;;) {
    const size_t offset = out->size();
    // Before each read the buffer grows by a full payload; got goes in as the room and comes back
    // as the bytes read.
    out->resize(offset + frame::kMaxPayload);
    unsigned int got = frame::kMaxPayload;
    const uint32_t rc = SDF_ReadFile(session, name_bytes(name), unsigned(name.size()), unsigned(offset),
                                     &got, out->data() + offset);
    // At a nonzero offset this code is taken as the end of the file: a file of exactly two
    // payloads ends with a third read at offset 2*kMaxPayload that yields 0 bytes. At offset 0 it
    // is returned as a failure.
    if (rc == SDR_FILE_READ_LEN && offset > 0) got = 0;
    else if (rc != SDR_OK) return rc;
    out->resize(offset + got);
    // A piece shorter than a full payload is the last one.
    if (got < frame::kMaxPayload) return SDR_OK;
  }
}

bool valid_name(const std::string& name) { return !name.empty() && name.size() <= kMaxNameLength; }

int file_ls(void* session, const Args& args) {
  std::string text;
  int status = kExitOk;
  // Names given after "ls" are all read and each failure reported; otherwise the fixed list is
  // used.
  const bool named = args.positional.size() > 1;
  std::vector<std::string> names(args.positional.begin() + 1, args.positional.end());
  if (!named) names.assign(std::begin(kKnownNames), std::end(kKnownNames));
  for (const std::string& name : names) {
    Bytes content;
    const uint32_t rc = read_whole(session, name, &content);
    if (rc == SDR_OK) {
      text += std::to_string(content.size()) + "\t" + name + "\n";
    } else if (named || rc != frame::kStatusFileNotFound) {
      status = fail_code("file", "reading " + name, rc);
    }
  }
  std::string error;
  // The listing gathered so far is written even when a file failed.
  if (!Output(args).write(text, false, &error)) return fail_text("file", error);
  return status;
}

int file_put(void* session, const Args& args) {
  if (args.positional.size() != 3) return fail_usage("file", "put expects NAME and FILE");
  const std::string& name = args.positional[1];
  Bytes data;
  std::string error;
  if (!read_file(args.positional[2], &data, &error)) return fail_text("file", error);
  // Size limits are checked before anything on the device changes.
  if (data.empty() || data.size() > kMaxPutSize)
    return fail_text("file", "a file to put has 1 to " + std::to_string(kMaxPutSize) + " bytes");
  // --force removes an existing file first; a file that does not exist is not a failure.
  if (args.has("--force")) {
    const uint32_t rc = SDF_DeleteFile(session, name_bytes(name), unsigned(name.size()));
    if (rc != SDR_OK && rc != frame::kStatusFileNotFound) return fail_code("file", "deleting " + name, rc);
  }
  // The file is created at its full size before the pieces are written into it.
  if (uint32_t rc = SDF_CreateFile(session, name_bytes(name), unsigned(name.size()), unsigned(data.size()));
      rc != SDR_OK)
    return fail_code("file", "creating " + name, rc);
  for (size_t offset = 0; offset < data.size(); offset += kMaxWritePiece) {
    const size_t n = std::min(kMaxWritePiece, data.size() - offset);
    if (uint32_t rc = SDF_WriteFile(session, name_bytes(name), unsigned(name.size()), unsigned(offset),
                                    unsigned(n), data.data() + offset);
        rc != SDR_OK)
      return fail_code("file", "writing " + name, rc);
  }
  return kExitOk;
}

}  // namespace

int run_file(const Args& args) {
  if (args.positional.empty()) return fail_usage("file", "expected ls, get, put or rm");
  const std::string& action = args.positional[0];
  if (action != "ls" && action != "get" && action != "put" && action != "rm")
    return fail_usage("file", "unknown action " + action);
  // Every action but ls needs a valid NAME as its second word.
  if (action != "ls" && (args.positional.size() < 2 || !valid_name(args.positional[1])))
    return fail_usage("file", "expected a file NAME of 1 to " + std::to_string(kMaxNameLength) + " bytes");
  CardSession card;
  std::string step;
  if (uint32_t rc = card.open(&step); rc != SDR_OK) return fail_code("file", step, rc);
  // ls and put check their own argument counts.
  if (action == "ls") return file_ls(card.handle(), args);
  if (action == "put") return file_put(card.handle(), args);
  if (args.positional.size() != 2) return fail_usage("file", action + " expects one NAME");
  const std::string& name = args.positional[1];
  if (action == "rm") {
    const uint32_t rc = SDF_DeleteFile(card.handle(), name_bytes(name), unsigned(name.size()));
    return rc == SDR_OK ? kExitOk : fail_code("file", "deleting " + name, rc);
  }
  Bytes content;
  if (uint32_t rc = read_whole(card.handle(), name, &content); rc != SDR_OK)
    return fail_code("file", "reading " + name, rc);
  std::string error;
  // Written as binary, so a file's content is not sent to a terminal.
  return Output(args).write(content, true, &error) ? kExitOk : fail_text("file", error);
}

}  // namespace cardtool
