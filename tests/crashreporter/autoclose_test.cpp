/*
 * Checks the book that limits how often the reporter closes itself: each case gets a fresh folder
 * and an optional preferences file, asks Allowed at kNow, and only when allowed calls NoteClose
 * and reads the count and time back through IniFile.
 */
#include "autoclose.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/inistore.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

constexpr std::time_t kNow = 1765638000;

TEST(AutoClose, AtMostFiveTimesADay) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    bool allowed;
    int countAfterClose;
  };
  // With kNow at 1765638000, a LastRestartTime of 1765551600 lies exactly 86400 seconds back and
  // still counts, so five blocks; 1765551599 lies 86401 back, so the count starts again at 1.
  const Case cases[] = {
      {"no file", nullptr, false, 0},
      {"empty file", "", true, 1},
      {"four today", "[CrashReporter]\nRestartCount=4\nLastRestartTime=1765600000\n", true, 5},
      {"five today", "[CrashReporter]\nRestartCount=5\nLastRestartTime=1765600000\n", false, 0},
      {"five a day and a second ago",
       "[CrashReporter]\nRestartCount=5\nLastRestartTime=1765551599\n", true, 1},
      {"five exactly a day ago", "[CrashReporter]\nRestartCount=5\nLastRestartTime=1765551600\n",
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = AutoCloseBook::PathIn(dir.path());
    EXPECT_EQ(path, dir.path() + "config/preferences.ini");
    if (c.file) {
      std::filesystem::create_directories(dir.path() + "config");
      test::WriteAll(path, c.file);
    }
    const AutoCloseBook book(path);
    EXPECT_EQ(book.Allowed(kNow), c.allowed);
    if (!c.allowed) continue;
    book.NoteClose(kNow);
    const IniFile ini(path);
    EXPECT_EQ(ini.GetInt("CrashReporter", "RestartCount", -1), c.countAfterClose);
    EXPECT_EQ(ini.GetString("CrashReporter", "LastRestartTime", "", 32), std::to_string(kNow));
  }
}

}  // namespace
}  // namespace tarvox
