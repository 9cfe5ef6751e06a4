#include "cardapi/core/session.h"

#include <cstring>

#include "sdf.h"

namespace cardapi {

SESSION_CONTEXT::~SESSION_CONTEXT() {
  if (sock >= 0) platform::close_socket(sock);
}

uint32_t session_binding_word(const SESSION_CONTEXT& s) {
  uint32_t word = 0;
  std::memcpy(&word, s.host, sizeof word);
  return word;
}

uint32_t resolve_key_handle(const SESSION_CONTEXT& s, const void* handle, uint32_t* device_index,
                            const SESSION_KEY** key) {
  *device_index = 0;
  *key = nullptr;
  if (handle == nullptr) return SDR_KEYHANDLE;
  uint32_t word = 0;
  std::memcpy(&word, handle, sizeof word);  // an index variable need not be aligned
  if (word >= 1 && word <= kMaxDeviceKeyIndex) {
    *device_index = word;
    return 0;
  }
  const auto* record = static_cast<const SESSION_KEY*>(handle);
  if (word != kSessionKeyMarker || record->binding != session_binding_word(s)) return SDR_KEYHANDLE;
  *key = record;
  return 0;
}

void secure_wipe(void* p, size_t n) {
  volatile uint8_t* bytes = static_cast<volatile uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) bytes[i] = 0;
}

}  // namespace cardapi
