// A stand-in for the cardapi exports that certkit calls, so that certkit's store runs in-process
// against a scripted device: every file call takes its answer from the script in turn (a read: the
// bytes it returns, or a missing file, or a failure), and checks the arguments certkit passes
// against what cardapi accepts. Hash and signature calls fail. Defines the SDF_ functions itself:
// link it instead of cardapi, never beside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace certkitfuzz {

// The answers for the calls that follow; the bytes must outlive them. Once they are used up,
// every call fails with a device error.
void script_device(const uint8_t* data, size_t size);

}  // namespace certkitfuzz
