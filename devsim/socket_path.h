// Where the virtual device's socket is: the environment variable CARDSIM_SOCKET, or
// "/tmp/cardsim-<uid>.sock" when it is unset or empty. cardsim listens there and the USB shim
// connects there, so both take the path from this one place.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>

namespace devsim {

// Writes the path (at most `capacity` bytes with its terminating zero); false when it does not fit.
inline bool device_socket_path(char* out, size_t capacity) {
  const char* env = getenv("CARDSIM_SOCKET");
  int n = (env && *env) ? snprintf(out, capacity, "%s", env)
                        : snprintf(out, capacity, "/tmp/cardsim-%u.sock", static_cast<unsigned>(getuid()));
  return n > 0 && static_cast<size_t>(n) < capacity;
}

}  // namespace devsim
