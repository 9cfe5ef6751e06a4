// Feeds arbitrary bytes, as the whole file, to cardapi's "cardcfg.ini" line reader.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cardapifuzz {

// read_bridge_config, and read_cfg_value with a value buffer of exactly its documented size.
// Aborts when a promise is broken: a result other than the documented ones, or a host or value
// without its terminator inside its field, or a value that runs past its line.
void run_cardcfg(const uint8_t* data, size_t size);

}  // namespace cardapifuzz
