/*
 * Checks the logging module through its setters. Each test points the log at a fresh temporary
 * folder, swaps the clock for a fixed time it can move, and collects console output in a vector
 * instead of printing it. WriteLog takes a client number, a level and a printf-style format. A
 * message passes only when its level is not above the one given to SetLogLevel; it is then
 * appended to a file named after the local date and copied to the console sink. The tests cover
 * the line format, the change of day, cutting long lines, escaping of controls, file mode,
 * refusing a planted link, retention and lock traces.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/locks.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// Local time in these tests is UTC, so dates and file names are fixed.
std::time_t At(int y, int mo, int d, int h, int mi, int s) {
  // Zeroing the struct first leaves the fields not set here at zero. timegm reads the fields as
  // UTC, so At(2016,5,4,13,45,10) is the same instant whatever TZ holds.
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from zero, so May 2016 becomes 116 and 4.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  return timegm(&tm);
}

class LogTest : public ::testing::Test {
 protected:
  // The order matters. TZ is set and tzset called before the log formats any time, and state is
  // reset before the new folder, clock and sink go in, so nothing from an earlier test carries
  // over.
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    ResetLogState();
    SetLogDirectory(m_dir.path());
    // The lambda reads m_now on each call, so a test moves the logged time just by assigning m_now
    // between writes.
    SetLogClock([this] { return m_now; });
    SetConsoleSink([this](std::string_view s) { m_console.emplace_back(s); });
  }
  // The hooks are removed before the reset because both lambdas capture this. Leaving them
  // installed would let a later test call into a fixture that no longer exists.
  void TearDown() override {
    SetConsoleSink(nullptr);
    SetLogClock(nullptr);
    ResetLogState();
    SetLogDirectory("");
  }
  std::string File(const std::string& name) { return ReadAll(m_dir.file(name)); }

  TempDir m_dir;
  // Most expected lines start with this stamp and go to 2016-05-04.log because of this default.
  std::time_t m_now = At(2016, 5, 4, 13, 45, 10);
  std::vector<std::string> m_console;
};

TEST_F(LogTest, WritesLineFormatIntoDailyFile) {
  SetLogLevel(7);
  WriteLog(0, 6, "%s: %d", "CProcess::startCert", 42);
  // A file line is [date time][client][level][message] closed by CR LF; the console copy gets one
  // more LF after that.
  EXPECT_EQ(File("2016-05-04.log"), "[2016-05-04 13:45:10][0][6][CProcess::startCert: 42]\r\n");
  ASSERT_EQ(m_console.size(), 1u);
  EXPECT_EQ(m_console[0], "[2016-05-04 13:45:10][0][6][CProcess::startCert: 42]\r\n\n");
}

TEST_F(LogTest, LevelFilterDropsHigherLevels) {
  // With level 3 only levels up to 3 pass. Levels 6 and 4 are dropped from the file and the
  // console alike, while 3 is written.
  SetLogLevel(3);
  WriteLog(0, 6, "progress");
  WriteLog(0, 4, "warning");
  EXPECT_EQ(File("2016-05-04.log"), "");
  EXPECT_TRUE(m_console.empty());
  WriteLog(0, 3, "failure");
  EXPECT_NE(File("2016-05-04.log").find("[3][failure]"), std::string::npos);
}

TEST_F(LogTest, LevelZeroWritesNothingTheClientProduces) {
  SetLogLevel(0);
  // Level 0 drops every level from 1 through 7.
  for (int level = 1; level <= 7; ++level) WriteLog(0, level, "x");
  EXPECT_EQ(File("2016-05-04.log"), "");
}

TEST_F(LogTest, FirstMessageAfterMidnightGoesToNewFile) {
  SetLogLevel(7);
  // One second before midnight, then midnight exactly. The file is chosen from the clock for each
  // message, so "after" lands in the next day's file and not in the one already open.
  m_now = At(2016, 5, 4, 23, 59, 59);
  WriteLog(0, 6, "before");
  m_now = At(2016, 5, 5, 0, 0, 0);
  WriteLog(0, 6, "after");
  EXPECT_NE(File("2016-05-04.log").find("before"), std::string::npos);
  EXPECT_EQ(File("2016-05-04.log").find("after"), std::string::npos);
  EXPECT_EQ(File("2016-05-05.log"), "[2016-05-05 00:00:00][0][6][after]\r\n");
}

TEST_F(LogTest, OverlongMessageIsCutButLineStillEnds) {
  SetLogLevel(7);
  // A 10000-character argument is far beyond kLogMaxLine.
  WriteLog(0, 6, "%s", std::string(10000, 'x').c_str());
  WriteLog(0, 6, "next");
  const std::string content = File("2016-05-04.log");
  const size_t firstEnd = content.find("\r\n");
  ASSERT_NE(firstEnd, std::string::npos);
  const std::string first = content.substr(0, firstEnd + 2);
  // The cut line, with its closing bracket and CR LF, is exactly kLogMaxLine bytes. The text is
  // shortened and the line end is kept.
  EXPECT_EQ(first.size(), kLogMaxLine);
  EXPECT_EQ(first.substr(first.size() - 3), "]\r\n");
  // The next message starts a line of its own.
  EXPECT_EQ(content.substr(firstEnd + 2), "[2016-05-04 13:45:10][0][6][next]\r\n");
}

// A value from outside (an access point's answer, an SSID) that holds line
// breaks and terminal controls stays inside its own record.
TEST_F(LogTest, ControlCharactersInValuesKeepOneRecordPerLine) {
  SetLogLevel(7);
  // Escape, bell, CR, LF and DEL inside a value are written as backslash escapes, while the
  // multibyte character among them is kept as it is.
  WriteLog(0, 6, "do_read: recvfrom get ap location %s.", "\x1B]0;x\a\r\n\x1B[2J楼\x7F");
  WriteLog(0, 6, "ssid %s", "a\nb\xC2\x9B" "c\td");
  EXPECT_EQ(File("2016-05-04.log"),
            "[2016-05-04 13:45:10][0][6][do_read: recvfrom get ap location "
            "\\x1B]0;x\\x07\\r\\n\\x1B[2J楼\\x7F.]\r\n"
            "[2016-05-04 13:45:10][0][6][ssid a\\nb\\u009Bc\\td]\r\n");
  // The console gets the same escaped text, so neither sink sees a raw control.
  ASSERT_EQ(m_console.size(), 2u);
  EXPECT_EQ(m_console[1], "[2016-05-04 13:45:10][0][6][ssid a\\nb\\u009Bc\\td]\r\n\n");
}

TEST_F(LogTest, LogStampAppendsTimeAtDebugLevel) {
  SetLogLevel(7);
  // LogStamp writes at level 7 and appends the current time after the text, separated by one
  // space.
  LogStamp("CProcess::CertThread: recv ACTION_CERT");
  EXPECT_EQ(File("2016-05-04.log"),
            "[2016-05-04 13:45:10][0][7][CProcess::CertThread: recv ACTION_CERT "
            "2016-05-04 13:45:10]\r\n");
  // At level 6 a stamp, being level 7, is dropped.
  SetLogLevel(6);
  LogStamp("dropped");
  EXPECT_EQ(File("2016-05-04.log").find("dropped"), std::string::npos);
}

TEST_F(LogTest, UnopenableFolderDropsMessageSilently) {
  SetLogLevel(7);
  // The folder does not exist, so the daily file cannot be opened. The message is dropped and, as
  // the empty sink shows, not echoed either.
  SetLogDirectory(m_dir.path() + "missing/");
  WriteLog(0, 3, "lost");
  EXPECT_TRUE(m_console.empty());
}

TEST_F(LogTest, DailyFileIsPrivate) {
  SetLogLevel(7);
  WriteLog(0, 6, "line");
  struct stat st {};
  ASSERT_EQ(::stat(m_dir.file("2016-05-04.log").c_str(), &st), 0);
  // Only the owner's read and write bits are set; group and others get nothing.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A link named after today's file must not make the log append to another
// file: the message is dropped and the other file stays as it was.
TEST_F(LogTest, LinkPlantedAsTodaysFileIsNotFollowed) {
  SetLogLevel(7);
  const std::string target = m_dir.file("victim.txt");
  WriteAll(target, "theirs\n");
  // The link is made before any write, so the first WriteLog finds today's name already taken by a
  // symlink.
  ASSERT_EQ(::symlink(target.c_str(), m_dir.file("2016-05-04.log").c_str()), 0);
  WriteLog(0, 3, "CProcess::startCert: appended?");
  WriteLog(0, 3, "again");
  // Both messages are dropped: the target keeps its content, the name stays a link, and nothing
  // reaches the console.
  EXPECT_EQ(ReadAll(target), "theirs\n");
  struct stat st {};
  ASSERT_EQ(::lstat(m_dir.file("2016-05-04.log").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(m_console.empty());
}

TEST_F(LogTest, DeleteOldLogsKeepsRetentionByName) {
  // On 20 May with 10 days kept, 2016-05-09 is 11 days old and deleted, while 2016-05-10 is 10
  // days old and kept, so the boundary day is still inside the window.
  m_now = At(2016, 5, 20, 12, 0, 0);
  const std::vector<std::string> names = {"2016-05-09.log", "2016-05-10.log", "2016-05-20.log",
                                          "2015-12-31.log", "app.log",        "0-notes.log",
                                          "2016-05-01.txt", "2016-5-01.log"};
  for (const auto& n : names) WriteAll(m_dir.file(n), "x");
  SetLogDays(10);
  DeleteOldLogs();
  auto exists = [&](const std::string& n) { return ::access(m_dir.file(n).c_str(), F_OK) == 0; };
  EXPECT_FALSE(exists("2016-05-09.log"));
  EXPECT_FALSE(exists("2015-12-31.log"));
  EXPECT_TRUE(exists("2016-05-10.log"));
  EXPECT_TRUE(exists("2016-05-20.log"));
  // Only daily names are ever deleted, whatever they compare like.
  EXPECT_TRUE(exists("app.log"));
  EXPECT_TRUE(exists("0-notes.log"));
  EXPECT_TRUE(exists("2016-05-01.txt"));
  EXPECT_TRUE(exists("2016-5-01.log"));
}

TEST_F(LogTest, NonPositiveLogDaysMeansTen) {
  // Zero and a negative count both fall back to ten, which GetLogDays reports, and give the same
  // cut-off as the test above.
  for (int days : {0, -3}) {
    m_now = At(2016, 5, 20, 12, 0, 0);
    WriteAll(m_dir.file("2016-05-09.log"), "x");
    WriteAll(m_dir.file("2016-05-10.log"), "x");
    SetLogDays(days);
    DeleteOldLogs();
    EXPECT_EQ(GetLogDays(), 10);
    EXPECT_NE(::access(m_dir.file("2016-05-09.log").c_str(), F_OK), 0) << days;
    EXPECT_EQ(::access(m_dir.file("2016-05-10.log").c_str(), F_OK), 0) << days;
  }
}

TEST_F(LogTest, RequestLockTracesGoToConsoleOnly) {
  SetLogLevel(7);
  // PCS and VCS write BEGIN and END lines naming the lock to the console only. The expected list
  // holds only the Event lock's traces, so the CertAction calls add nothing, and the daily file
  // stays empty.
  PCS(LockId::Event);
  VCS(LockId::Event);
  PCS(LockId::CertAction);
  VCS(LockId::CertAction);
  const std::vector<std::string> expected = {"BEGIN PCS m_event_cs\n", "END PCS m_event_cs\n",
                                             "BEGIN VCS m_event_cs\n", "END VCS m_event_cs\n"};
  EXPECT_EQ(m_console, expected);
  EXPECT_EQ(File("2016-05-04.log"), "");
}

}  // namespace
}  // namespace tarvox
