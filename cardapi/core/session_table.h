// The table from session handles (1, 2, 3, ...) to session records. Slots form a binary tree
// addressed by the handle's bits (from the root, handle 1, read the bits from the least significant
// upward, stopping before the highest set bit: 0 steps left, 1 right). Slots are never removed
// while the device is open, only marked free; freed handles are reused last-freed first before a
// new handle is issued. Not thread-safe: the device context's table lock guards it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "cardapi/core/session.h"

namespace cardapi {

class SessionTable {
 public:
  using Value = std::shared_ptr<SESSION_CONTEXT>;
  using Release = std::function<void(Value&)>;

  SessionTable() = default;
  SessionTable(const SessionTable&) = delete;
  SessionTable& operator=(const SessionTable&) = delete;

  // Stores the value and returns its handle.
  uint32_t insert(Value value);
  // The value of a handle in use; empty for 0, a handle above count() or a free slot.
  Value lookup(uint32_t handle) const;
  // Frees a handle in use, calling release (if given) on its value first; false when not in use.
  bool remove(uint32_t handle, const Release& release = {});
  // Drops every slot, highest handle first, calling release (if given) on each value.
  void clear(const Release& release = {});

  uint32_t count() const { return count_; }            // highest handle ever issued
  uint32_t free_count() const { return free_count_; }  // slots on the free list
  uint32_t live() const { return count_ - free_count_; }

 private:
  struct Slot {
    Slot* left = nullptr;
    Slot* right = nullptr;
    Slot* parent = nullptr;
    uint32_t flags = 0;  // bit 0: free
    Value value;
    Slot* next_free = nullptr;
  };
  static constexpr uint32_t kFree = 1;

  Slot* find(uint32_t handle) const;
  static uint32_t handle_of(const Slot* slot);

  std::vector<std::unique_ptr<Slot>> slots_;  // slot of handle h at h - 1
  Slot* root_ = nullptr;
  Slot* free_head_ = nullptr;
  uint32_t count_ = 0;
  uint32_t free_count_ = 0;
};

}  // namespace cardapi
