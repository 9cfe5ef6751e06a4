/*
 * Replays one certdump record read against a peer scripted with the input, then checks the text
 * certdump makes from whatever the read left in the buffer. The first byte picks the file name,
 * and the rest is the device's reply stream.
 */
#include "tests/fuzz/certdump_entry.h"

#include <algorithm>
#include <memory>
#include <string>

#include "cardapi/files/files.h"
#include "certdump/record_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/scripted_peer.h"

namespace certdumpfuzz {

using fuzzsupport::promise;

void run_record_read(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const std::string kNames[] = {"RootCert1", "SelfCert"};
  // Only the low bit counts, so inputs that differ only in the higher bits of byte 0 read the same
  // file.
  const std::string& name = kNames[data[0] & 1];
  fuzzsupport::ScriptedPeer peer(data + 1, size - 1);
  promise(peer.sock() != platform::kInvalidSocket);

  auto buf = std::make_unique<unsigned char[]>(certdump::kBufferSize);  // zeroed, as certdump's
  unsigned int length = certdump::kRecordSize;
  const uint32_t rc = cardapi::DEV_client_file_process(
      peer.sock(), cardapi::kFileRead, reinterpret_cast<const uint8_t*>(name.data()),
      uint32_t(name.size()), 0, &length, buf.get());
  if (rc == 0) promise(length >= 1 && length <= certdump::kRecordSize);

  const std::string text = certdump::record_text(buf.get(), length, certdump::kBufferSize);
  // The promise is checked even after a failed read: two characters per reported byte, capped at
  // the buffer, plus a newline, so a length of 144 gives 289 characters.
  promise(text.size() == 2 * size_t(std::min(length, certdump::kBufferSize)) + 1 &&
          text.back() == '\n');
}

}  // namespace certdumpfuzz
