// Feeds arbitrary reply frames to cardapi's command builders. The first input byte picks one of
// the DEV_client_ builders, the next four a word from which the builder's arguments are derived
// (step, lengths, key or slot), and the rest is the byte stream that comes back on the connection:
// the reply's 16-byte header, then its payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardapifuzz {

// Number of builders the first byte chooses from (it is taken modulo this).
inline constexpr uint8_t kReplyBuilders = 16;

// Every buffer the builder is given is exactly the size its contract names, so that ASan sees a
// byte written or read past it. Aborts when a promise is broken: an output length above the room
// given, or a result reported that the reply could not have carried.
void run_reply(const uint8_t* data, size_t size);

}  // namespace cardapifuzz
