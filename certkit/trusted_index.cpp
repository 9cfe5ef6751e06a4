/*
 * Reads and edits the raw 1024-byte index image in place: bytes 0..3 hold the count, and slot k's
 * serial sits at 4 + 6k. used_slots walks entries in slot order until count of them are seen; find
 * and free_slot build on that walk.
 */
#include "certkit/trusted_index.h"

#include <algorithm>

namespace certkit {

namespace {
// Slot 111 starts at 4 + 666 = 670 and ends at 675; bytes from 676 on are unused.
constexpr size_t entry_offset(int slot) { return 4 + kSerialSize * size_t(slot); }
}  // namespace

Serial TrustedIndex::entry(int slot) const {
  Serial s;
  std::copy_n(bytes.begin() + entry_offset(slot), kSerialSize, s.begin());
  return s;
}

bool TrustedIndex::in_use(int slot) const { return !is_zero(entry(slot)); }

void TrustedIndex::set_entry(int slot, const Serial& serial) {
  std::copy(serial.begin(), serial.end(), bytes.begin() + entry_offset(slot));
}

TrustedIndex::Walk TrustedIndex::used_slots() const {
  Walk walk;
  const uint32_t n = count();
  // The walk ends once count entries in use are seen, so a later non-zero entry is skipped. With
  // count 2 and entries at 0, 5 and 9, the walk is {0, 5}.
  for (int slot = 0; walk.slots.size() < n; ++slot) {
    // A count above the entries in use runs the scan off the end. With count 3 and two entries,
    // all 112 slots are scanned and overran is set.
    if (slot == kSlots) {
      walk.overran = true;
      break;
    }
    if (in_use(slot)) walk.slots.push_back(slot);
  }
  return walk;
}

int TrustedIndex::find(const Serial& serial) const {
  // An all-zero serial marks a free slot and never names a listed certificate.
  if (is_zero(serial)) return kAbsent;
  const Walk walk = used_slots();
  for (int slot : walk.slots) {
    if (entry(slot) == serial) return slot;
  }
  return walk.overran ? kOverrun : kAbsent;
}

int TrustedIndex::free_slot() const {
  // min caps a count above 112.
  const int n = int(std::min<uint32_t>(count(), kSlots));
  for (int slot = 0; slot < n; ++slot) {
    if (!in_use(slot)) return slot;
  }
  // When every slot below n is in use, n is returned, which is 112 for a full list; list_add
  // checks count before calling.
  return n;
}

}  // namespace certkit
