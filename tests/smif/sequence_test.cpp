// Command sequence numbers: never 0 or 0xFFFF, and after 65,534 numbers they start
// again at 1.
#include <gtest/gtest.h>

#include <set>

#include "smif/connection.h"

namespace {

TEST(Sequence, SkipsZeroAndAllOnesAndWraps) {
  std::set<uint16_t> seen;
  uint16_t first = SMIF::NextSequence();
  EXPECT_EQ(first, 1);
  seen.insert(first);
  for (int i = 1; i < 65534; ++i) {
    uint16_t s = SMIF::NextSequence();
    ASSERT_NE(s, 0);
    ASSERT_NE(s, 0xFFFF);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 65534u);
  EXPECT_EQ(SMIF::NextSequence(), 1);
  for (int i = 0; i < 3 * 65536; ++i) {
    uint16_t s = SMIF::NextSequence();
    ASSERT_TRUE(s != 0 && s != 0xFFFF);
  }
}

}  // namespace
