// Certificate record naming and the trusted-list index walk.
#include <gtest/gtest.h>

#include <vector>

#include "certkit/record.h"
#include "certkit/trusted_index.h"

namespace {

using certkit::Serial;
using certkit::TrustedIndex;

// The name uses the last four serial bytes as a signed big-endian 32-bit number and ignores the
// first two: 00 00 FF FF FF FF gives -1, and 12 34 00 00 00 00 gives 0.
TEST(Record, RootFileIsNamedBySignedRootNumber) {
  const std::vector<std::pair<Serial, std::string>> cases = {
      {{0xAA, 0xBB, 0x00, 0x00, 0x00, 0x01}, "RootCert1"},
      {{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "RootCert-1"},
      {{0x00, 0x00, 0x80, 0x00, 0x00, 0x00}, "RootCert-2147483648"},
      {{0x00, 0x00, 0x00, 0x01, 0x00, 0x00}, "RootCert65536"},
      {{0x12, 0x34, 0x00, 0x00, 0x00, 0x00}, "RootCert0"},
  };
  for (const auto& [serial, name] : cases) EXPECT_EQ(certkit::root_file_name(serial), name);
}

// Slot s lives in file CertBuf(s / 28) at offset (s % 28) * 144: slot 27 gives 27 * 144 = 3888,
// and slot 111 gives file 3 at 3888.
TEST(Record, SlotsFillFourFilesOfTwentyEightRecords) {
  const std::vector<std::tuple<int, std::string, uint32_t>> cases = {
      {0, "CertBuf0", 0}, {27, "CertBuf0", 3888}, {28, "CertBuf1", 0},
      {56, "CertBuf2", 0}, {111, "CertBuf3", 3888},
  };
  for (const auto& [slot, name, offset] : cases) {
    EXPECT_EQ(certkit::slot_file_name(slot), name);
    EXPECT_EQ(certkit::slot_offset(slot), offset);
  }
}

// Every entry's serial is zero except its last byte, so find(…03) looks for the entry whose last
// byte is 3.
TrustedIndex index_with(uint32_t count, const std::vector<std::pair<int, uint8_t>>& entries) {
  TrustedIndex index;
  index.set_count(count);
  for (const auto& [slot, last] : entries) index.set_entry(slot, Serial{0, 0, 0, 0, 0, last});
  return index;
}

struct WalkCase {
  const char* what;
  TrustedIndex index;
  std::vector<int> slots;
  bool overran;
  int find_3;     // slot of serial ...03
  // free_slot is 112 when every slot is used.
  int free_slot;  // where the next entry goes
};

TEST(TrustedIndex, WalksUsedEntriesUpToTheCount) {
  std::vector<std::pair<int, uint8_t>> full;
  std::vector<int> all_slots;
  for (int slot = 0; slot < 112; ++slot) {
    full.push_back({slot, uint8_t(slot + 1)});
    all_slots.push_back(slot);
  }
  // The walk visits non-empty entries until count of them are seen. Holes below the count are
  // skipped, and free_slot returns the first hole. If fewer entries than count exist, the walk
  // reaches the end, sets overran, and find reports kOverrun instead of kAbsent, unless the serial
  // is listed.
  const std::vector<WalkCase> cases = {
      {"empty", index_with(0, {}), {}, false, TrustedIndex::kAbsent, 0},
      {"packed", index_with(3, {{0, 1}, {1, 2}, {2, 3}}), {0, 1, 2}, false, 2, 3},
      {"hole below count", index_with(2, {{0, 1}, {2, 3}}), {0, 2}, false, 2, 1},
      {"entries past the count are not walked", index_with(1, {{0, 1}, {2, 3}}), {0}, false,
       TrustedIndex::kAbsent, 1},
      {"count above the entries overruns", index_with(3, {{0, 1}, {5, 2}}), {0, 5}, true,
       TrustedIndex::kOverrun, 1},
      {"overrun still finds a listed serial", index_with(4, {{7, 3}}), {7}, true, 7, 0},
      {"full", index_with(112, full), all_slots, false, 2, 112},
  };
  for (const auto& c : cases) {
    const TrustedIndex::Walk walk = c.index.used_slots();
    EXPECT_EQ(walk.slots, c.slots) << c.what;
    EXPECT_EQ(walk.overran, c.overran) << c.what;
    EXPECT_EQ(c.index.find(Serial{0, 0, 0, 0, 0, 3}), c.find_3) << c.what;
    EXPECT_EQ(c.index.free_slot(), c.free_slot) << c.what;
  }
}

// Free slots hold zeros, so find must not treat a zero entry as a match for the zero serial.
TEST(TrustedIndex, AllZeroSerialNeverMatchesAFreeSlot) {
  const TrustedIndex index = index_with(1, {{1, 9}});
  EXPECT_EQ(index.find(Serial{}), TrustedIndex::kAbsent);
}

TEST(TrustedIndex, LayoutIsCountThenSixByteEntries) {
  TrustedIndex index;
  index.set_count(0x01020304);
  index.set_entry(1, Serial{1, 2, 3, 4, 5, 6});
  // The count is stored big-endian in bytes 0..3, entry 0 fills bytes 4..9 and entry 1 fills bytes
  // 10..15.
  EXPECT_EQ(std::vector<uint8_t>(index.bytes.begin(), index.bytes.begin() + 16),
            (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
}

}  // namespace
