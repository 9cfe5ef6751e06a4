/*
 * Feeds the input to a FrameAssembler in receive-sized chunks and checks each commit's decision
 * against what it holds, counting complete and malformed frames. Each chunk is preceded by a
 * length byte. After a complete or malformed decision the assembler is reset, so the next chunk
 * starts a new frame.
 */
#include "tests/fuzz/frame_assembler_entry.h"

#include <algorithm>
#include <cstring>

#include "bridge/frame_assembler.h"
#include "tests/fuzz/fuzz_check.h"

namespace bridgefuzz {

using fuzzsupport::promise;

AssemblerCounts run_frame_assembler(const uint8_t* data, size_t size) {
  using Decision = bridge::FrameAssembler::Decision;
  AssemblerCounts counts;
  bridge::FrameAssembler a;
  size_t pos = 0;
  while (pos < size) {
    // One byte says how much the next receive delivers (1 to 256 bytes, at most what fits).
    const size_t want = size_t(data[pos++]) + 1;
    // The chunk is the smallest of what the length byte asks, what input remains, and the free
    // space: a byte of 0x03 asks for 4.
    const size_t n = std::min({want, size - pos, a.space_left()});
    // The assembler must have decided before it filled, or there would be nothing to receive into.
    promise(a.space_left() > 0);
    std::memcpy(a.space(), data + pos, n);
    pos += n;
    const size_t before = a.held();
    const Decision d = a.commit(n);
    promise(a.held() == before + n);
    // Below kHeaderSize bytes no payload length is known, so `total` means something only when
    // `header` is true.
    const bool header = a.held() >= frame::kHeaderSize;
    const uint64_t total = frame::kHeaderSize + uint64_t(a.payload_length());
    switch (d) {
      case Decision::kNeedMore:
        // Needing more is always allowed without a header. With a header, the frame must be within
        // kMaxPayload and not yet whole.
        promise(!header || (a.payload_length() <= frame::kMaxPayload && a.held() < total));
        break;
      case Decision::kComplete:
        promise(header && a.payload_length() <= frame::kMaxPayload && a.held() == total);
        ++counts.complete;
        a.reset();
        break;
      case Decision::kMalformed:
        promise(header && (a.payload_length() > frame::kMaxPayload || a.held() > total));
        ++counts.malformed;
        a.reset();
        break;
    }
  }
  return counts;
}

}  // namespace bridgefuzz
