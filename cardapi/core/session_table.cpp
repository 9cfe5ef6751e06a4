/*
 * Maps session handles to slots in a tree that mirrors the handle's bits, while slots_ keeps each
 * slot at index handle − 1 for direct parent lookup. insert reuses the head of the free list when
 * there is one; otherwise it grows count_ and hangs the new slot under the parent derived from its
 * handle. remove marks a slot free and pushes it onto that list. clear tears everything down,
 * highest handle first.
 */
#include "cardapi/core/session_table.h"

#include <bit>

namespace cardapi {

namespace {
// Requires h ≠ 0. Example: 6 (0b110) gives 2.
int top_bit(uint32_t h) { return 31 - std::countl_zero(h); }
}  // namespace

SessionTable::Slot* SessionTable::find(uint32_t handle) const {
  if (handle == 0 || handle > count_) return nullptr;
  Slot* slot = root_;
  int top = top_bit(handle);
  // For handle 6, top is 2: bit 0 is 0, so step left to slot 2; bit 1 is 1, so step right to slot
  // 6.
  for (int bit = 0; bit < top && slot != nullptr; ++bit) {
    slot = (handle >> bit & 1) ? slot->right : slot->left;
  }
  return slot;
}

uint32_t SessionTable::handle_of(const Slot* slot) {
  if (slot->parent == nullptr) return 1;
  // Rebuilds the bits upward. For slot 6, which is the right child of slot 2, handle starts at 3;
  // slot 2 is root's left child, so handle becomes 3·2+0 = 6.
  uint32_t handle = slot->parent->right == slot ? 3 : 2;
  const Slot* child = slot->parent;
  for (const Slot* ancestor = child->parent; ancestor != nullptr;
       child = ancestor, ancestor = ancestor->parent) {
    handle = handle * 2 + (ancestor->right == child ? 1 : 0);
  }
  return handle;
}

uint32_t SessionTable::insert(Value value) {
  if (free_head_ != nullptr) {
    Slot* slot = free_head_;
    free_head_ = slot->next_free;
    slot->next_free = nullptr;
    slot->flags &= ~kFree;
    slot->value = std::move(value);
    --free_count_;
    return handle_of(slot);
  }
  uint32_t handle = count_ + 1;
  auto slot = std::make_unique<Slot>();
  slot->value = std::move(value);
  if (handle == 1) {
    root_ = slot.get();
  } else {
    int top = top_bit(handle);
    // Sets bit top−1 and keeps the bits below it, dropping the top bit. For 6 this gives (6&1)|2 =
    // 2, a smaller handle whose slot already exists.
    uint32_t parent_handle = (handle & ((1u << (top - 1)) - 1)) | (1u << (top - 1));
    Slot* parent = slots_[parent_handle - 1].get();
    slot->parent = parent;
    if (handle >> (top - 1) & 1) {
      parent->right = slot.get();
    } else {
      parent->left = slot.get();
    }
  }
  slots_.push_back(std::move(slot));
  count_ = handle;
  return handle;
}

SessionTable::Value SessionTable::lookup(uint32_t handle) const {
  Slot* slot = find(handle);
  if (slot == nullptr || (slot->flags & kFree)) return {};
  return slot->value;
}

bool SessionTable::remove(uint32_t handle, const Release& release) {
  Slot* slot = find(handle);
  if (slot == nullptr || (slot->flags & kFree)) return false;
  // release sees the value before it is reset. The slot goes to the head of the free list, so the
  // next insert reuses it.
  if (release) release(slot->value);
  slot->value.reset();
  slot->flags |= kFree;
  slot->next_free = free_head_;
  free_head_ = slot;
  ++free_count_;
  return true;
}

void SessionTable::clear(const Release& release) {
  while (count_ != 0) {
    Slot* slot = slots_[count_ - 1].get();
    // Free slots are skipped by release. Each slot is popped from slots_, so no slot outlives the
    // table's tree pointers.
    if (release && !(slot->flags & kFree)) release(slot->value);
    slots_.pop_back();
    --count_;
  }
  root_ = nullptr;
  free_head_ = nullptr;
  free_count_ = 0;
}

}  // namespace cardapi
