// The per-session record and the records that hang off it. A SESSION_CONTEXT lives from
// SDF_OpenSession to SDF_CloseSession (or SDF_CloseDevice); its session lock is held for the whole
// of every export on that session, so the fields below are touched only under it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/net.h"

namespace cardapi {

// Contexts of running operations, each owned by its family (symmetric/hash.h, symmetric/zuc.h);
// the family that defines a context also defines how it is freed (and wiped).
struct HashContext;
struct ZucContext;
struct FamilyContextDeleter {
  void operator()(HashContext* context) const;
  void operator()(ZucContext* context) const;
};
using HashContextPtr = std::unique_ptr<HashContext, FamilyContextDeleter>;
using ZucContextPtr = std::unique_ptr<ZucContext, FamilyContextDeleter>;

struct SESSION_CONTEXT {
  // The first four bytes of host are the binding word of the session keys this session makes.
  char host[128] = {};
  int32_t port = 0;
  platform::Socket sock = -1;      // the session's connection; negative: none
  int32_t access_right_index = -1;  // key index of the private-key access right, -1: none
  uint32_t access_right_flag = 0;   // 1 while a right is held
  HashContextPtr hash;
  ZucContextPtr zuc;
  // The session lock: held by the export frame around one PCI_ call; re-entrant for its owner.
  std::recursive_mutex lock;

  SESSION_CONTEXT() = default;
  SESSION_CONTEXT(const SESSION_CONTEXT&) = delete;
  SESSION_CONTEXT& operator=(const SESSION_CONTEXT&) = delete;
  ~SESSION_CONTEXT();  // closes a connection still open, so no path leaks it
};

// True when the record exists and has a connection: every PCI_ and pci_ function checks this
// first (SDR_INVALID_SESSION otherwise).
inline bool session_usable(const SESSION_CONTEXT* s) { return s != nullptr && s->sock >= 0; }

// A symmetric key made by the library; its address is the SDF key handle. The first word is read
// by the key-handle rule: 1..1024 names a device key, kSessionKeyMarker a SESSION_KEY.
inline constexpr uint32_t kSessionKeyMarker = 0x00000800;
inline constexpr uint32_t kMaxDeviceKeyIndex = 1024;
struct SESSION_KEY {
  uint32_t marker = kSessionKeyMarker;
  uint32_t binding = 0;     // session_binding_word() of the creating session
  uint32_t key_length = 0;  // 8 or 16
  uint8_t key[16] = {};
};

// The first four bytes of the session record (its host text) as one word, as a SESSION_KEY
// stores them.
uint32_t session_binding_word(const SESSION_CONTEXT& s);

// The key-handle rule of every export that takes a symmetric key handle. The handle is the address
// of a 32-bit word: 1..1024 names the device key of that index (*device_index set, *key null);
// anything else must be a SESSION_KEY whose binding word matches this session (*key set,
// *device_index 0). SDR_KEYHANDLE otherwise, also for a null handle.
uint32_t resolve_key_handle(const SESSION_CONTEXT& s, const void* handle, uint32_t* device_index,
                            const SESSION_KEY** key);

// Wipes a secret buffer in a way the compiler does not drop.
void secure_wipe(void* p, size_t n);

}  // namespace cardapi
