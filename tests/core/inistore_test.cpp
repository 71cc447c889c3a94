#include "core/inistore.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

TEST(IniFileTest, MissingFileGivesDefaults) {
  TempDir dir;
  IniFile ini(dir.file("Config.ini"));
  EXPECT_EQ(ini.GetString("Parameters", "CertFlag", "000110080300000", 16), "000110080300000");
  EXPECT_EQ(ini.GetInt("Parameters", "LogDays", 10), 10);
  EXPECT_FALSE(ini.HasKey("Parameters", "LogDays"));
}

TEST(IniFileTest, WriteCreatesFileAndSectionThenReadsBack) {
  TempDir dir;
  IniFile ini(dir.file("Config.ini"));
  ASSERT_TRUE(ini.WriteString("Parameters", "LatestUsername", "alice"));
  ASSERT_TRUE(ini.WriteInt("Parameters", "LogDays", -5));
  EXPECT_EQ(ini.GetString("Parameters", "LatestUsername", "", 20), "alice");
  EXPECT_EQ(ini.GetInt("Parameters", "LogDays", 10), -5);
  EXPECT_EQ(ReadAll(ini.path()), "[Parameters]\r\nLatestUsername=alice\r\nLogDays=-5\r\n");
}

TEST(IniFileTest, WriteKeepsEveryOtherLineCommentAndOrder) {
  TempDir dir;
  const std::string original =
      "; site configuration\n"
      "[Other]\n"
      "LogDays=99\n"
      "\n"
      "[Parameters]\n"
      "; keep me\n"
      "CertFlag=100110080300000\n"
      "logdays = 3\n"
      "DefaultService=中国移动\n"
      "[Tail]\n"
      "x=1";
  WriteAll(dir.file("Config.ini"), original);
  IniFile ini(dir.file("Config.ini"));
  ASSERT_TRUE(ini.WriteInt("PARAMETERS", "LogDays", 7));
  ASSERT_TRUE(ini.WriteString("Parameters", "SavePwd", "0"));
  EXPECT_EQ(ReadAll(ini.path()),
            "; site configuration\n"
            "[Other]\n"
            "LogDays=99\n"
            "\n"
            "[Parameters]\n"
            "; keep me\n"
            "CertFlag=100110080300000\n"
            "LogDays=7\n"
            "DefaultService=中国移动\n"
            "SavePwd=0\n"
            "[Tail]\n"
            "x=1");
  EXPECT_EQ(ini.GetInt("Other", "LogDays", 0), 99);
}

TEST(IniFileTest, NamesCompareCaseInsensitively) {
  TempDir dir;
  WriteAll(dir.file("a.ini"), "[parameters]\r\nsavepwd=0\r\n");
  IniFile ini(dir.file("a.ini"));
  EXPECT_EQ(ini.GetInt("Parameters", "SavePwd", 1), 0);
}

TEST(IniFileTest, StringReadIsCutToBufferMinusOne) {
  TempDir dir;
  WriteAll(dir.file("a.ini"), "[P]\nu=abcdefghijklmnopqrstuvwxyz\nc=中国移动\n");
  IniFile ini(dir.file("a.ini"));
  EXPECT_EQ(ini.GetString("P", "u", "", 20), "abcdefghijklmnopqrs");
  EXPECT_EQ(ini.GetString("P", "u", "", 1), "");
  // A cut never splits a character: 7 bytes hold two 3-byte characters.
  EXPECT_EQ(ini.GetString("P", "c", "", 8), "中国");
  // The default is cut the same way.
  EXPECT_EQ(ini.GetString("P", "missing", "0123456789", 4), "012");
}

TEST(IniFileTest, IntegerParsingRules) {
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {
      {"42", 42},     {"-70", -70}, {"+5", 5},      {"12abc", 12},
      {"abc", 0},     {"", 0},      {" 8 ", 8},     {"-", 0},
      {"99999999999", 2147483647},  {"-99999999999", -2147483647 - 1},
  };
  TempDir dir;
  IniFile ini(dir.file("a.ini"));
  for (const auto& c : cases) {
    ASSERT_TRUE(ini.WriteString("P", "k", c.value));
    EXPECT_EQ(ini.GetInt("P", "k", 123), c.expected) << "value '" << c.value << "'";
  }
}

TEST(IniFileTest, LineBreaksCannotForgeKeys) {
  TempDir dir;
  IniFile ini(dir.file("a.ini"));
  EXPECT_FALSE(ini.WriteString("Parameters", "LatestUsername", "bob\r\nSavePwd=1"));
  EXPECT_FALSE(ini.WriteString("Parameters", "a=b", "x"));
  EXPECT_FALSE(ini.HasKey("Parameters", "SavePwd"));
}

TEST(IniFileTest, QuotedValueLosesItsQuotes) {
  TempDir dir;
  WriteAll(dir.file("a.ini"), "[P]\ncaption=\"My client\"\n");
  EXPECT_EQ(IniFile(dir.file("a.ini")).GetString("P", "Caption", "", 100), "My client");
}

TEST(IniFileTest, DeleteKeyRemovesOnlyThatLine) {
  TempDir dir;
  WriteAll(dir.file("a.ini"), "[AUTHLOG]\nEntries=2\nLOG#0=a\nLOG#1=b\n");
  IniFile ini(dir.file("a.ini"));
  ASSERT_TRUE(ini.DeleteKey("AUTHLOG", "LOG#0"));
  EXPECT_EQ(ReadAll(ini.path()), "[AUTHLOG]\nEntries=2\nLOG#1=b\n");
}

}  // namespace
}  // namespace tarvox
