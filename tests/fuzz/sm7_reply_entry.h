// Feeds arbitrary bytes to cardapi's check of SM7's framed reply, as the reply payload.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardapifuzz {

// Aborts when a reply that passes the checks hands back a result that does not lie inside its
// own bytes.
void run_sm7_reply(const uint8_t* data, size_t size);

}  // namespace cardapifuzz
