// Service types, adapter kinds, the adapter list's choice and the string
// list behind every drop-down list.
#include "ui/selections.h"

#include <gtest/gtest.h>

#include "support/engine_fakes.h"
#include "ui/adapterlist.h"
#include "ui/stringlist.h"

namespace tarvox {
namespace {

// Each case pairs a service text with the type expected from it. Any text with none of the words,
// including the empty one and an English one, gives 1. "移动用户" gives 1 although 移动 comes first in
// the text, so the order of the checks decides, not where a word stands.
TEST(ServiceTypeOf, FirstWordWins) {
  const std::pair<const char*, int> cases[] = {
      {"普通用户", 1}, {"中国移动", 2}, {"中国联通", 3},
      {"中国电信", 4}, {"移动用户", 1},  // both words: the first test wins
      {"联通电信", 3}, {"", 1},         {"Mobile", 1},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(ServiceTypeOf(text), type) << text;
}

// The list is filled from kServiceNames in order, so 联通 sits at index 2 and 电信 at 3. Find matches
// only whole entries: a part of an entry gives -1. GetString returns an empty string for an index
// past the end, for a negative index and for an empty list.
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

// An empty description counts as kind 1. Words are matched case by case: "wireless" in lower case
// gives 0. Kind 0 gets the generic label.
TEST(AdapterKind, WordsInOrder) {
  const std::pair<const char*, int> cases[] = {
      {"", 1},
      {"Intel Centrino Advanced-N 6205", 1},
      {"Realtek PCIe GBE Family Controller", 2},
      {"Intel Gigabit (Ethernet)", 2},
      {"无线:Sim Wi-Fi (Wireless)", 1},
      {"Broadcom 802.11ac (Wireless)", 1},
      {"USB Modem", 0},
      {"wireless lower case", 0},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(AdapterKindOf(text), kind) << text;
  EXPECT_STREQ(AdapterKindLabel(1), "无线:");
  EXPECT_STREQ(AdapterKindLabel(2), "有线:");
  EXPECT_STREQ(AdapterKindLabel(0), "网卡:");
}

// An adapter left unconfigured has no address, mask or gateway; ChooseAdapters prefers one that
// has all three.
Adapter MakeAdapter(const char* name, const char* description, bool configured) {
  Adapter a;
  a.name = name;
  a.description = description;
  if (configured) {
    a.ip = test::Ip("10.0.0.5");
    a.mask = test::Ip("255.255.255.0");
    a.gateway = test::Ip("10.0.0.1");
  }
  return a;
}

TEST(AdapterChoice, SkipsSoftwareAdaptersAndFallsBack) {
  const std::vector<Adapter> table = {
      MakeAdapter("{00000000-0000-0000-0000-000000000001}", "VMware Network Adapter VMnet8", true),
      MakeAdapter("{00000000-0000-0000-0000-000000000002}", "Hyper-V Virtual Ethernet Adapter",
                  true),
      MakeAdapter("", "Nameless (Ethernet)", true),
      MakeAdapter("{00000000-0000-0000-0000-000000000003}", "Intel Advanced-N 6235", false),
      MakeAdapter("{00000000-0000-0000-0000-000000000004}", "Realtek PCIe GBE Family", true),
      MakeAdapter("{00000000-0000-0000-0000-000000000005}", "Bluetooth PAN", true),
  };
  // VMware, Hyper-V, Bluetooth and the adapter with no name are left out. Each label is the kind
  // label followed by the description, and selected indexes names.
  AdapterChoices c = ChooseAdapters(table, "");
  EXPECT_EQ(c.names, (std::vector<std::string>{"{00000000-0000-0000-0000-000000000003}",
                                               "{00000000-0000-0000-0000-000000000004}"}));
  EXPECT_EQ(c.labels, (std::vector<std::string>{"无线:Intel Advanced-N 6235",
                                                "有线:Realtek PCIe GBE Family"}));
  EXPECT_EQ(c.selected, 1);  // the first with address, mask and gateway
  // The saved adapter wins while it is there; a gone one falls back.
  EXPECT_EQ(ChooseAdapters(table, "{00000000-0000-0000-0000-000000000003}").selected, 0);
  // A saved name that is no longer listed falls back to the first configured adapter, index 1.
  EXPECT_EQ(ChooseAdapters(table, "{00000000-0000-0000-0000-00000000000F}").selected, 1);
  // Nobody configured: the first listed.
  std::vector<Adapter> bare = {
      table[3], MakeAdapter("{00000000-0000-0000-0000-000000000006}", "Onboard (Ethernet)", false)};
  EXPECT_EQ(ChooseAdapters(bare, "").selected, 0);
  // When every adapter is filtered out, nothing can be chosen and selected is -1.
  EXPECT_EQ(ChooseAdapters({table[0], table[5]}, "").selected, -1);
}

}  // namespace
}  // namespace tarvox
