/*
 * Checks that a SequenceCounter for slot s hands out s*1000000+1 through s*1000000+999999 and then
 * starts again at the first, e.g. slot 5 from 5000001 to 5999999.
 */
#include "bridge/sequence.h"

#include <gtest/gtest.h>

namespace {

TEST(SequenceCounter, EachSlotNumbersInItsOwnRangeAndWraps) {
  struct Case {
    uint32_t slot, first, last;
  };
  for (const Case& c : {Case{0, 1, 999999}, Case{5, 5000001, 5999999}, Case{127, 127000001, 127999999}}) {
    bridge::SequenceCounter seq(c.slot);
    EXPECT_EQ(seq.take(), c.first);
    EXPECT_EQ(seq.take(), c.first + 1);
    for (uint32_t s = c.first + 2; s < c.last; ++s) seq.take();
    EXPECT_EQ(seq.take(), c.last) << c.slot;
    EXPECT_EQ(seq.take(), c.first) << c.slot << " wraps to the start of its range";
    EXPECT_EQ(seq.take(), c.first + 1);
  }
}

}  // namespace
