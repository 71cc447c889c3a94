#include "crash/crashformat.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace tarvox::crash {
namespace {

TEST(CrashFormat, CivilTimeMatchesTheCLibrary) {
  // Epoch, a leap day, the day after a century that is not a leap year, a
  // time before 1970, and a far date.
  for (const int64_t s : {0LL, 951782400LL, 951868799LL, 4107542399LL, 4107542400LL, -1LL, -86401LL,
                          1765638000LL, 253402300799LL}) {
    const std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    // Windows' C library knows no time before 1970 or after 3000.
    if (gmtime_r(&t, &tm) == nullptr) continue;
    const CivilTime c = CivilFromSeconds(s);
    EXPECT_EQ(c.year, tm.tm_year + 1900) << s;
    EXPECT_EQ(c.month, tm.tm_mon + 1) << s;
    EXPECT_EQ(c.day, tm.tm_mday) << s;
    EXPECT_EQ(c.hour, tm.tm_hour) << s;
    EXPECT_EQ(c.minute, tm.tm_min) << s;
    EXPECT_EQ(c.second, tm.tm_sec) << s;
  }
}

TEST(CrashFormat, DumpPathAndLogLine) {
  const CivilTime t{2026, 3, 7, 9, 5, 4};
  char path[260];
  ASSERT_TRUE(FormatDumpPath(path, sizeof path, "/tmp/", "TarvoxAssist", "1.1.4.6", t, 4711, 4712));
  EXPECT_STREQ(path, "/tmp/TarvoxAssist//1.1.4.6-20260307-090504-4711-4712.dmp");

  char line[128];
  ASSERT_TRUE(FormatLogLine(line, sizeof line, t, 6, "dump file:/x"));
  EXPECT_STREQ(line, "[2026-03-07 09:05:04][0][6][dump file:/x]\r\n");
  char name[32];
  ASSERT_TRUE(FormatLogFileName(name, sizeof name, t));
  EXPECT_STREQ(name, "2026-03-07.log");
}

TEST(CrashFormat, TooLongPathIsRefusedNotCut) {
  const CivilTime t{2026, 3, 7, 9, 5, 4};
  const std::string temp = "/" + std::string(240, 'd') + "/";
  char path[260];
  EXPECT_FALSE(FormatDumpPath(path, sizeof path, temp.c_str(), "TarvoxAssist", "1.1.4.6", t, 1, 2));
  EXPECT_LT(std::string(path).size(), sizeof path);
}

}  // namespace
}  // namespace tarvox::crash
