// Records that the library hands out by address (session keys, agreement contexts): the address
// is the handle the application keeps. A handle is looked up, never trusted as a pointer:
//
// - Records live in slots that are never given back to the heap while the process runs, so
//   looking at a spent handle never touches freed memory, whatever the application passes.
// - A record belongs to the session that made it and is wiped and freed when that session
//   closes (or the device closes, which closes every session).
// - A freed slot is reused only after every older free slot, so a spent handle stays refused for
//   as long as possible.
//
// Each pool registers itself, so that closing a session sweeps every kind of record without the
// core naming the families that own them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>

namespace cardapi {

void secure_wipe(void* p, size_t n);

class HandlePoolBase {
 public:
  HandlePoolBase();
  virtual ~HandlePoolBase() = default;
  HandlePoolBase(const HandlePoolBase&) = delete;
  HandlePoolBase& operator=(const HandlePoolBase&) = delete;

  // Wipes and frees every record made by the session with this id.
  virtual void release_owned_by(uint64_t session_id) = 0;
};

// Frees the records of a closing session in every pool.
void release_session_records(uint64_t session_id);

// Record must be trivially copyable: it is copied in and out under the pool's lock and wiped in
// place.
template <class Record>
class HandlePool final : public HandlePoolBase {
 public:
  // Stores a copy of the record; its address is the new handle. Null when memory ran out.
  void* add(uint64_t session_id, const Record& record) noexcept {
    std::lock_guard<std::mutex> hold(mu_);
    try {
      size_t i;
      if (!free_.empty()) {
        i = free_.front();
        free_.pop_front();
      } else {
        slots_.emplace_back();
        i = slots_.size() - 1;
        by_address_.emplace(&slots_[i].record, i);
      }
      Slot& slot = slots_[i];
      slot.record = record;
      slot.owner = session_id;
      slot.live = true;
      return &slot.record;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  // True when the address is one of this pool's slots, live or spent: such a handle is never
  // read as anything but a record of this kind.
  bool holds(const void* handle) const {
    std::lock_guard<std::mutex> hold(mu_);
    return by_address_.count(handle) != 0;
  }

  // Copies a live record out; false for anything else (spent, foreign, null).
  bool get(const void* handle, Record* out) const {
    std::lock_guard<std::mutex> hold(mu_);
    const Slot* slot = live_slot(handle);
    if (slot == nullptr) return false;
    *out = slot->record;
    return true;
  }

  // Wipes and frees a live record for which pred(record) holds; false otherwise.
  template <class Pred>
  bool remove_if(const void* handle, Pred pred) {
    std::lock_guard<std::mutex> hold(mu_);
    auto it = by_address_.find(handle);
    if (it == by_address_.end() || !slots_[it->second].live) return false;
    if (!pred(static_cast<const Record&>(slots_[it->second].record))) return false;
    free_slot(it->second);
    return true;
  }

  void release_owned_by(uint64_t session_id) override {
    std::lock_guard<std::mutex> hold(mu_);
    for (size_t i = 0; i < slots_.size(); ++i)
      if (slots_[i].live && slots_[i].owner == session_id) free_slot(i);
  }

 private:
  struct Slot {
    Record record{};
    uint64_t owner = 0;
    bool live = false;
  };

  const Slot* live_slot(const void* handle) const {
    auto it = by_address_.find(handle);
    if (it == by_address_.end() || !slots_[it->second].live) return nullptr;
    return &slots_[it->second];
  }

  void free_slot(size_t i) {
    secure_wipe(&slots_[i].record, sizeof(Record));
    slots_[i].live = false;
    slots_[i].owner = 0;
    free_.push_back(i);
  }

  mutable std::mutex mu_;
  std::deque<Slot> slots_;                             // guarded by mu_; addresses never move
  std::unordered_map<const void*, size_t> by_address_;  // guarded by mu_
  std::deque<size_t> free_;                             // guarded by mu_; oldest first
};

}  // namespace cardapi
