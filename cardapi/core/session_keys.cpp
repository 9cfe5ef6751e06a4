/*
 * Manages symmetric key handles. Every HandlePool registers itself in one process-wide list, so
 * release_session_records can sweep all of them for a closing session's id. Session keys live in
 * one pool, owned by the id of the session that issued them. A handle is resolved as a session key
 * only when that pool holds its address; any other handle is read as a device key index. Record
 * copies are wiped after use.
 */
#include "cardapi/core/session_keys.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cardapi/core/handle_pool.h"
#include "sdf.h"

namespace cardapi {
namespace {

// Every pool, so that a closing session sweeps them all. Pools live as long as the process.
std::mutex& pools_lock() {
  // Allocated once and never freed, so it cannot be destroyed before a pool that still registers
  // or sweeps through it.
  static auto* mu = new std::mutex;
  return *mu;
}
std::vector<HandlePoolBase*>& pools() {
  static auto* list = new std::vector<HandlePoolBase*>;  // guarded by pools_lock()
  return *list;
}

HandlePool<SESSION_KEY>& key_pool() {
  static auto* pool = new HandlePool<SESSION_KEY>;
  return *pool;
}

}  // namespace

HandlePoolBase::HandlePoolBase() {
  // Registration and sweeping share pools_lock, so a pool built during a sweep waits until the
  // sweep ends.
  std::lock_guard<std::mutex> hold(pools_lock());
  pools().push_back(this);
}

void release_session_records(uint64_t session_id) {
  std::lock_guard<std::mutex> hold(pools_lock());
  for (HandlePoolBase* pool : pools()) pool->release_owned_by(session_id);
}

uint32_t resolve_key_handle(const SESSION_CONTEXT& s, const void* handle, ResolvedKey* out) {
  if (handle == nullptr) return SDR_KEYHANDLE;
  HandlePool<SESSION_KEY>& pool = key_pool();
  // Pool membership alone decides the path. Only addresses the pool issued are ever read as
  // SESSION_KEY records.
  if (pool.holds(handle)) {
    SESSION_KEY record;
    const bool live = pool.get(handle, &record);
    const bool usable = live && record.marker == kSessionKeyMarker &&
                        record.binding == session_binding_word(s) &&
                        record.key_length <= kSessionKeyBytes;
    if (usable) {
      out->device_index = 0;
      out->key_length = record.key_length;
      std::memcpy(out->key, record.key, sizeof out->key);
    }
    // The local copy is wiped on both the accept and the refuse path.
    secure_wipe(&record, sizeof record);
    return usable ? 0 : SDR_KEYHANDLE;
  }
  // Not ours: the address of the application's own index word.
  uint32_t word = 0;
  std::memcpy(&word, handle, sizeof word);  // an index variable need not be aligned
  // Accepts only 1..1024. A SESSION_KEY's marker (0x800, which is 2048) would fall outside this
  // range if read here.
  if (word < 1 || word > kMaxDeviceKeyIndex) return SDR_KEYHANDLE;
  out->device_index = word;
  out->key_length = 0;
  return 0;
}

uint32_t resolve_key_handle_for(const SESSION_CONTEXT& s, const void* handle, uint32_t alg_id,
                                ResolvedKey* out) {
  if (resolve_key_handle(s, handle, out) != 0) return SDR_KEYHANDLE;
  if (!out->is_session_key() || alg_id == 0xFFFFFFFFu) return 0;
  const bool single_des = alg_id == SGD_DES_ECB || alg_id == SGD_DES_CBC;
  const bool suits = single_des ? out->key_length != 16 : out->key_length != 8;
  return suits ? 0 : SDR_KEYHANDLE;
}

uint32_t issue_session_key(const SESSION_CONTEXT& s, const uint8_t* key, uint32_t length,
                           void** handle) {
  SESSION_KEY record;
  record.binding = session_binding_word(s);
  // Lengths above 16 are cut: a 32-byte input stores its first 16 bytes.
  record.key_length = std::min(length, kSessionKeyBytes);
  std::memcpy(record.key, key, record.key_length);
  // Owned by s.id, so release_session_records(s.id) frees it when the session ends.
  void* h = key_pool().add(s.id, record);
  secure_wipe(&record, sizeof record);
  if (h == nullptr) return SDR_NOBUFFER;
  *handle = h;
  return 0;
}

void destroy_session_key(const SESSION_CONTEXT& s, const void* handle) {
  const uint32_t binding = session_binding_word(s);
  // A handle bound to another session's binding word is left untouched.
  key_pool().remove_if(handle, [&](const SESSION_KEY& k) { return k.binding == binding; });
}

}  // namespace cardapi
