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
  uint64_t id = 0;                  // unique in the process: owner of the records it makes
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

// The first four bytes of the session record (its host text) as one word, as a SESSION_KEY
// stores them.
uint32_t session_binding_word(const SESSION_CONTEXT& s);

// Wipes a secret buffer in a way the compiler does not drop.
void secure_wipe(void* p, size_t n);

}  // namespace cardapi
