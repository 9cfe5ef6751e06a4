// Feeds arbitrary bytes, as the whole file, to cardlink's "device.ini" profile reader through the
// two settings cardlink takes from it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bridgefuzz {

// Aborts when a promise is broken: an address that comes back empty (the default stands in for
// an absent or empty value), a value that spans lines, or the address setting and the profile
// value disagreeing.
void run_device_ini(const uint8_t* data, size_t size);

}  // namespace bridgefuzz
