// Feeds arbitrary replies to the part of certdump that interprets what the device sends: its read
// of one record (the file read command as certdump sends it: "RootCert1" or "SelfCert" by the
// first input byte's low bit, offset 0, 144 bytes asked into a 512-byte buffer) answered with the
// rest of the input, then the text certdump prints from what the read left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace certdumpfuzz {

// Aborts when a promise is broken: a successful read of no bytes or of more than asked, or a
// printed text of another length than the reported bytes (at most the buffer's) make.
void run_record_read(const uint8_t* data, size_t size);

}  // namespace certdumpfuzz
