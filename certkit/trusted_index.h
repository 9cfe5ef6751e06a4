// The trusted-list index file: a big-endian count of entries in use, then 112 six-byte serial
// numbers, one per slot, all zero when the slot is free.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "certkit/record.h"

namespace certkit {

class TrustedIndex {
 public:
  static constexpr size_t kFileSize = 1024;
  static constexpr int kSlots = 112;

  std::array<uint8_t, kFileSize> bytes{};

  uint32_t count() const { return get_be32(bytes.data()); }
  void set_count(uint32_t n) { put_be32(bytes.data(), n); }
  Serial entry(int slot) const;
  bool in_use(int slot) const;
  void set_entry(int slot, const Serial& serial);
  void clear_entry(int slot) { set_entry(slot, Serial{}); }

  // The walk over the entries in use, stopped once `count` of them have been passed.
  struct Walk {
    std::vector<int> slots;  // slots in use, in slot order
    bool overran = false;    // the count promised more entries than the slots hold
  };
  Walk used_slots() const;
  // The slot holding serial among the walked entries: -1 when absent, -2 when the walk overran
  // before finding it.
  static constexpr int kAbsent = -1;
  static constexpr int kOverrun = -2;
  int find(const Serial& serial) const;
  // Where a new entry goes: the first free slot below count, else slot count.
  int free_slot() const;
};

}  // namespace certkit
