// The text certdump prints for one file read: the bytes the read reported, "%02X" each with no
// separators, then a newline. A failed read may report any length, so no more than the buffer's
// own size is ever printed.
#pragma once

#include <string>

namespace certdump {

// certdump reads up to kRecordSize bytes of each file into a zeroed buffer of kBufferSize bytes.
inline constexpr unsigned int kRecordSize = 144;
inline constexpr unsigned int kBufferSize = 512;

std::string record_text(const unsigned char* buf, unsigned int length, unsigned int capacity);

}  // namespace certdump
