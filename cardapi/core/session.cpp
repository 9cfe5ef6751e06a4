/*
 * Closes a session's open connection on destruction, derives its binding word from the host text,
 * and zeroes secrets through volatile stores.
 */
#include "cardapi/core/session.h"

#include <cstring>

#include "sdf.h"

namespace cardapi {

SESSION_CONTEXT::~SESSION_CONTEXT() {
  if (sock >= 0) platform::close_socket(sock);
}

uint32_t session_binding_word(const SESSION_CONTEXT& s) {
  uint32_t word = 0;
  // memcpy avoids an aligned read from the char array.
  std::memcpy(&word, s.host, sizeof word);
  return word;
}

void secure_wipe(void* p, size_t n) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) bytes[i] = 0;
}

}  // namespace cardapi
