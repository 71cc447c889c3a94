// Service types and the string list behind every drop-down list of the
// main window (both front ends).
#include "engine/session/selections.h"

#include <gtest/gtest.h>

#include "engine/session/stringlist.h"

namespace tarvox {
namespace {

TEST(ServiceTypeOf, FirstWordWins) {
  const std::pair<const char*, int> cases[] = {
      {"普通用户", 1}, {"中国移动", 2}, {"中国联通", 3},
      {"中国电信", 4}, {"移动用户", 1},  // both words: the first test wins
      {"联通电信", 3}, {"", 1},         {"Mobile", 1},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(ServiceTypeOf(text), type) << text;
}

TEST(StringList, LookupIsExactAndBounded) {
  StringList list;
  for (const char* name : kServiceNames) list.Append(name);
  EXPECT_EQ(list.Find("中国联通"), 2);
  EXPECT_EQ(list.Find("联通"), -1);
  EXPECT_EQ(list.GetString(3), "中国电信");
  EXPECT_EQ(list.GetString(4), "");
  EXPECT_EQ(list.GetString(-1), "");
  EXPECT_EQ(StringList().GetString(0), "");
}

}  // namespace
}  // namespace tarvox
