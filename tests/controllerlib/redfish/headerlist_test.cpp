// The header list: leading white space, one record per name, the names that may occur
// several times, merging and the length of the header lines.
#include "redfish/headerlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tarnsrv::HeaderList;

namespace {

std::vector<std::string> Lines(const HeaderList& list) {
  std::vector<std::string> out;
  for (auto* r = list.Begin(); r != list.End(); ++r)
    out.push_back(std::string(r->name.c_str()) + "=" + r->value.c_str());
  return out;
}

TEST(HeaderList, AddStripsLeadingWhiteSpaceOnlyAndKeepsDuplicates) {
  HeaderList list;
  list.Add(" \tX-One", "\t value  ");
  list.Add("X-One", "second");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"X-One=value  ", "X-One=second"}));
  EXPECT_EQ(std::string(list.Get("x-one").c_str()), "value  ");
  EXPECT_EQ(std::string(list.Get("X-Missing").c_str()), "");
  EXPECT_EQ(list.Find("X-Missing"), list.End());
}

TEST(HeaderList, SetFollowsReplaceAndMultiValueRules) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
    bool replace;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"Accept", "a", "b", false, {"Accept=a"}},
      {"Accept", "a", "b", true, {"Accept=b"}},
      {"Connection", "Keep-Alive", "close", true, {"Connection=Keep-Alive", "Connection=close"}},
      {"set-cookie", "a=1", "b=2", true, {"set-cookie=a=1", "set-cookie=b=2"}},
      {"Via", "x", "y", false, {"Via=x"}},
      {"Host", "  spaced", "\ttab", true, {"Host=\ttab"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.replace ? " replace" : " keep"));
    HeaderList list;
    list.Set(c.name, c.first, true);
    list.Set(c.name, c.second, c.replace);
    EXPECT_EQ(Lines(list), c.expected);
  }
}

TEST(HeaderList, MergeAndTextLength) {
  HeaderList a, b;
  a.Add("Accept", "x");
  b.Add("accept", "y");
  b.Add("Provider", "quill");
  a.Merge(b);
  EXPECT_EQ(Lines(a), (std::vector<std::string>{"Accept=y", "Provider=quill"}));
  EXPECT_EQ(a.TextLength(), (6u + 1 + 4) + (8u + 5 + 4));
  a.Clear();
  EXPECT_EQ(a.Count(), 0u);
  EXPECT_EQ(a.TextLength(), 0u);
}

TEST(HeaderList, GrowsPastManyRecords) {
  HeaderList list;
  for (int i = 0; i < 200; ++i) list.Add(("H" + std::to_string(i)).c_str(), std::string(i, 'v').c_str());
  ASSERT_EQ(list.Count(), 200u);
  EXPECT_EQ(std::string(list.Get("H199").c_str()), std::string(199, 'v'));
}

}  // namespace
