/*
 * Tests the adapter helpers. AdapterKindOf maps a description to a kind from words in it.
 * BuildAdapterList drops virtual, Bluetooth and nameless entries, labels the rest by kind and
 * picks a selected index. CompareAddresses decides whether a change of address calls for a
 * recheck.
 */
#include "engine/login/adapterlist.h"

#include <gtest/gtest.h>

#include "support/engine_fakes.h"

namespace tarvox {
namespace {

using test::Ip;

TEST(AdapterListTest, KindWords) {
  const std::pair<const char*, int> cases[] = {
      {"", 1},
      {"Intel(R) Centrino(R) Advanced-N 6205", 1},
      {"Realtek PCIe GBE Family Controller", 2},
      {"Intel(R) 82579LM Gigabit Network Connection", 2},
      {"Qualcomm Atheros AR9485WB-EG Wireless Network Adapter", 1},
      {"Some Ethernet (Wireless)", 1},  // wireless words win
      {"TAP-Windows Adapter V9", 0},
      {"无线:anything", 1},  // the display label counts
      {"wireless", 0},       // case-sensitive
  };
  // Streaming text into the failure message names the case that went wrong.
  for (const auto& [text, kind] : cases) EXPECT_EQ(AdapterKindOf(text), kind) << text;
}

TEST(AdapterListTest, SkipsVirtualAndLabelsTheRest) {
  // Rows {A}, {B} and {C} are skipped as virtual or Bluetooth, and the row with an empty GUID is
  // skipped as nameless. That leaves {D} and {E}.
  const std::vector<AdapterDescription> table = {
      {"{A}", "VMware Virtual Ethernet Adapter", Ip("10.0.0.2"), Ip("255.0.0.0"), Ip("10.0.0.1")},
      {"{B}", "VMware Network Adapter VMnet8", 0, 0, 0},
      {"{C}", "Bluetooth Device (Personal Area Network)", 0, 0, 0},
      {"", "nameless", 0, 0, 0},
      {"{D}", "Intel(R) Centrino(R) Advanced-N 6205", 0, 0, 0},
      {"{E}", "Realtek PCIe GBE Family Controller", Ip("10.1.0.2"), Ip("255.255.0.0"),
       Ip("10.1.0.1")},
  };
  const AdapterListResult r = BuildAdapterList(table, "");
  ASSERT_EQ(r.entries.size(), 2u);
  EXPECT_EQ(r.entries[0].display, "无线:Intel(R) Centrino(R) Advanced-N 6205");
  EXPECT_EQ(r.entries[1].display, "有线:Realtek PCIe GBE Family Controller");
  // {D} has no address, mask or gateway, while {E} has all three, so the selection lands on index
  // 1.
  EXPECT_EQ(r.selected, 1);  // the first fully configured one
  // Only skipped or nameless adapters: nothing to choose.
  EXPECT_EQ(BuildAdapterList({table[0], table[2], table[3]}, "").selected, -1);
}

TEST(AdapterListTest, SavedAdapterFallbackAndFirst) {
  const std::vector<AdapterDescription> table = {
      {"{A}", "Wi-Fi", 0, 0, 0},
      {"{B}", "Ethernet", Ip("10.1.0.2"), Ip("255.255.0.0"), Ip("10.1.0.1")},
      {"{C}", "Ethernet 2", Ip("10.2.0.2"), Ip("255.255.0.0"), Ip("10.2.0.1")},
  };
  // A saved GUID that is present wins (index 2). An unknown one falls back to the first configured
  // entry (index 1). With nothing configured, the first entry is chosen (index 0). An empty list
  // gives -1.
  EXPECT_EQ(BuildAdapterList(table, "{C}").selected, 2);
  EXPECT_EQ(BuildAdapterList(table, "{GONE}").selected, 1);
  EXPECT_EQ(BuildAdapterList({{"{A}", "Wi-Fi", 0, 0, 0}}, "{GONE}").selected, 0);
  EXPECT_EQ(BuildAdapterList({}, "{A}").selected, -1);
}

TEST(AdapterListTest, AddressComparison) {
  AddressRecord before{"{A}", Ip("10.1.0.2"), Ip("255.255.0.0"), Ip("10.1.0.1"), Ip("10.1.0.1")};
  AddressRecord after = before;
  // Identical records stay Quiet unless the third argument is true, which forces a Recheck.
  EXPECT_EQ(CompareAddresses(before, after, false), AddressVerdict::Quiet);
  EXPECT_EQ(CompareAddresses(before, after, true), AddressVerdict::Recheck);
  after.dns = Ip("10.1.0.53");  // a new DNS server alone counts
  EXPECT_EQ(CompareAddresses(before, after, false), AddressVerdict::Recheck);
  after = before;
  after.ip = Ip("10.1.0.3");
  EXPECT_EQ(CompareAddresses(before, after, false), AddressVerdict::Recheck);
}

}  // namespace
}  // namespace tarvox
