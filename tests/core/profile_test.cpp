/*
 * Tests values kept in the profile INI file: a device id created once and then reused, and a
 * most-recently-used host list. LoadAppUuid takes an optional GuidSource so a test can supply
 * fixed bytes and count the calls. The MRU list is stored as a count plus numbered keys, and
 * loading has to cope with damaged counts and entries.
 */
#include "core/profile.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/tempdir.h"

namespace tarvox {
namespace {

TEST(AppUuidTest, CreatedOnceThenStable) {
  test::TempDir dir;
  IniFile profile(dir.file("Profile.ini"));
  int calls = 0;
  // The source fills the sixteen bytes with 0xA0 through 0xAF and counts how often it is called.
  const GuidSource fixed = [&](unsigned char (&b)[16]) {
    ++calls;
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(0xA0 + i);
  };
  const std::string first = LoadAppUuid(profile, fixed);
  // The bytes appear in order as upper-case hex grouped 8-4-4-4-12, without braces.
  EXPECT_EQ(first, "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
  const std::string second = LoadAppUuid(profile, fixed);
  EXPECT_EQ(second, first);
  // The second load reads the stored value and does not ask the source again.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(profile.GetString("Device", "AppUuid", "", 128), first);
}

TEST(AppUuidTest, DefaultSourceGivesUpperCaseGuidWithoutBraces) {
  test::TempDir dir;
  IniFile profile(dir.file("Profile.ini"));
  const std::string id = LoadAppUuid(profile);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << id;
  test::TempDir other;
  IniFile profile2(other.file("Profile.ini"));
  // A new profile gets a different id.
  EXPECT_NE(LoadAppUuid(profile2), id);
}

TEST(MruHostsTest, SavedAndLoadedInOrder) {
  test::TempDir dir;
  IniFile profile(dir.file("Profile.ini"));
  EXPECT_TRUE(LoadMruHosts(profile).empty());
  const std::vector<std::string> hosts = {"192.168.0.1", "接入网关", "www.example", "Internet服务"};
  ASSERT_TRUE(SaveMruHosts(profile, hosts));
  EXPECT_EQ(LoadMruHosts(profile), hosts);
  const std::string text = test::ReadAll(profile.path());
  EXPECT_NE(text.find("[MRU]"), std::string::npos) << text;
  EXPECT_NE(text.find("Entries=4"), std::string::npos) << text;
  EXPECT_NE(text.find("Host#0=192.168.0.1"), std::string::npos) << text;
  // Each host goes under its own Host#n key in list order, and multibyte host names are stored as
  // they are.
  EXPECT_NE(text.find("Host#3=Internet服务"), std::string::npos) << text;

  // A shorter list later: only its entries count.
  ASSERT_TRUE(SaveMruHosts(profile, {"10.0.0.1"}));
  EXPECT_EQ(LoadMruHosts(profile), std::vector<std::string>{"10.0.0.1"});
}

TEST(MruHostsTest, DamagedListsReadSafely) {
  test::TempDir dir;
  IniFile profile(dir.file("Profile.ini"));
  const std::string longHost(400, 'h');
  // The count is huge, Host#1 is empty, Host#2 is overlong and Host#3 to Host#6 are missing.
  test::WriteAll(profile.path(),
                 "[MRU]\nEntries=2000000000\nHost#0=a.example\nHost#1=\n"
                 "Host#2=" +
                     longHost + "\nHost#7=late.example\n");
  const std::vector<std::string> hosts = LoadMruHosts(profile);
  // The empty entry is skipped, the long one is cut to kMruHostMax, and Host#7 is still found
  // after the gap.
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(hosts[0], "a.example");
  EXPECT_EQ(hosts[1], std::string(kMruHostMax, 'h'));
  EXPECT_EQ(hosts[2], "late.example");

  test::WriteAll(profile.path(), "[MRU]\nEntries=-3\nHost#0=a.example\n");
  // A negative count gives an empty list even though Host#0 is present.
  EXPECT_TRUE(LoadMruHosts(profile).empty());
}

}  // namespace
}  // namespace tarvox
