// Symmetric key handles. A handle is the address of a 32-bit word: a word 1..1024 names the device
// key of that index (an application may pass the address of its own index variable); anything
// else must be a SESSION_KEY that this library handed out and that is still live. SESSION_KEY
// records sit in a handle pool (handle_pool.h): a spent handle is refused, never read.
#pragma once

#include <cstdint>

#include "cardapi/core/session.h"

namespace cardapi {

inline constexpr uint32_t kSessionKeyMarker = 0x00000800;
inline constexpr uint32_t kMaxDeviceKeyIndex = 1024;
inline constexpr uint32_t kSessionKeyBytes = 16;

// The record behind a session key handle; its first word (the marker) lies outside 1..1024.
struct SESSION_KEY {
  uint32_t marker = kSessionKeyMarker;
  uint32_t binding = 0;     // session_binding_word() of the creating session
  uint32_t key_length = 0;  // 8 or 16; 1 to 16 for an agreed key
  uint8_t key[kSessionKeyBytes] = {};
};

// What a key handle names, copied out so that no record is used after the pool's lock is left.
struct ResolvedKey {
  uint32_t device_index = 0;  // 1..1024 for a device key; 0 for a session key
  uint32_t key_length = 0;    // of a session key
  uint8_t key[kSessionKeyBytes] = {};

  bool is_session_key() const { return device_index == 0; }
  ResolvedKey() = default;
  ResolvedKey(const ResolvedKey&) = delete;
  ResolvedKey& operator=(const ResolvedKey&) = delete;
  ~ResolvedKey() { secure_wipe(key, sizeof key); }
};

// The key-handle rule of every export that takes a symmetric key handle: a device key index, or
// a live SESSION_KEY whose binding word matches this session (any session to the same host may
// use it while the session that made it is open). SDR_KEYHANDLE otherwise, also for null.
uint32_t resolve_key_handle(const SESSION_CONTEXT& s, const void* handle, ResolvedKey* out);

// resolve_key_handle() with the key-length rule of the symmetric operations for a session key:
// with single DES (SGD_DES_ECB, SGD_DES_CBC) any length but 16, with every other identifier any
// length but 8, and no rule for 0xFFFFFFFF. SDR_KEYHANDLE when either fails.
uint32_t resolve_key_handle_for(const SESSION_CONTEXT& s, const void* handle, uint32_t alg_id,
                                ResolvedKey* out);

// A new SESSION_KEY of this session holding key (1 to 16 bytes: 8 or 16 from the symmetric
// functions, the agreed length from SM2 key agreement); *handle receives its address.
// SDR_NOBUFFER when memory ran out (*handle untouched).
uint32_t issue_session_key(const SESSION_CONTEXT& s, const uint8_t* key, uint32_t length,
                           void** handle);

// Wipes and frees a live SESSION_KEY bound to this session. Anything else (a device key index
// word, a spent or foreign handle, null) is left alone.
void destroy_session_key(const SESSION_CONTEXT& s, const void* handle);

}  // namespace cardapi
