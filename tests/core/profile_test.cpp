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
  const GuidSource fixed = [&](unsigned char (&b)[16]) {
    ++calls;
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(0xA0 + i);
  };
  const std::string first = LoadAppUuid(profile, fixed);
  EXPECT_EQ(first, "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
  const std::string second = LoadAppUuid(profile, fixed);
  EXPECT_EQ(second, first);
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
  EXPECT_NE(LoadAppUuid(profile2), id);
}

}  // namespace
}  // namespace tarvox
