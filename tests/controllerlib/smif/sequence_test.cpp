// Command sequence numbers: never 0 or 0xFFFF, and after 65,534 numbers they start
// again at 1.
#include <gtest/gtest.h>

#include <set>

#include "smif/connection.h"

namespace {

TEST(Sequence, SkipsZeroAndAllOnesAndWraps) {
  // Other tests of the process may have drawn numbers already: each number follows its
  // predecessor, and 0xFFFE is followed by 1.
  std::set<uint16_t> seen;
  uint16_t previous = SMIF::NextSequence();
  for (int i = 0; i < 3 * 65536; ++i) {
    uint16_t s = SMIF::NextSequence();
    ASSERT_TRUE(s != 0 && s != 0xFFFF) << s;
    ASSERT_EQ(s, previous == 0xFFFE ? 1 : previous + 1);
    if (i < 65534) seen.insert(s);
    previous = s;
  }
  EXPECT_EQ(seen.size(), 65534u);
}

}  // namespace
