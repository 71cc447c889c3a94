// The authentication log across runs: what one run saves is what the next
// loads, newest first, never more than five.
#include "engine/session/authlog.h"

#include <gtest/gtest.h>

#include "support/tempdir.h"

namespace tarvox {
namespace {

// A fixed Unix time, so that entries differ only by the minute offsets added to it.
constexpr std::time_t kNoon = 1700000000;

// Reads the log back as it sits in the profile: the Entries count, then LOG#0 to LOG#n-1, with
// "<absent>" for a slot the count names but the file lacks; with no section, n is -1 and the list
// is empty.
std::vector<std::string> Stored(const IniFile& profile) {
  std::vector<std::string> out;
  const int n = profile.GetInt("AUTHLOG", "Entries", -1);
  for (int i = 0; i < n; ++i) {
    out.push_back(profile.GetString("AUTHLOG", "LOG#" + std::to_string(i), "<absent>", 1024));
  }
  return out;
}

// The exact text that AddAuthLog should store for a result made minute minutes after kNoon.
std::string Entry(int code, const std::string& text, int minute) {
  return AuthLog::FormatEntry(code, text, kNoon + minute * 60);
}

class AuthLogTest : public ::testing::Test {
 protected:
  // One run of the client: load, the results, save.
  void Run(const std::vector<std::pair<int, std::string>>& results, int firstMinute) {
    AuthLog log;
    log.LoadAuthLog(m_profile);
    int minute = firstMinute;
    // Each result is one minute later than the one before it, starting at firstMinute, so the
    // order in Stored shows which result came first.
    for (const auto& [code, text] : results) log.AddAuthLog(code, text, kNoon + 60 * minute++);
    log.SaveAuthLog(m_profile);
  }

  test::TempDir m_dir;
  IniFile m_profile{m_dir.file("Profile.ini")};
};

TEST_F(AuthLogTest, EntryText) {
  std::tm t{};
  const std::time_t when = kNoon;
  localtime_r(&when, &t);
  char expected[128];
  // The expected entry is the local time, a colon, then the code and the text, each after one
  // space.
  std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d: 10 用户名或密码错误",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  EXPECT_EQ(AuthLog::FormatEntry(10, "用户名或密码错误", when), expected);
  // A refusal text near its own limit is cut to the slot, whole characters.
  const std::string longText(1100, 'x');
  EXPECT_EQ(AuthLog::FormatEntry(1, longText, when).size(), AuthLog::kEntryMax);
  std::string chinese;
  // Each 错 is three bytes in UTF-8, so 400 of them make 1200 bytes, more than the 1100 x's that
  // are already cut; the cut must fall on a character boundary.
  for (int i = 0; i < 400; ++i) chinese += "错";
  const std::string cut = AuthLog::FormatEntry(1, chinese, when);
  EXPECT_LE(cut.size(), AuthLog::kEntryMax);
  EXPECT_EQ((cut.size() - 23) % 3, 0u);  // after "YYYY-MM-DD hh:mm:ss: 1 "
}

TEST_F(AuthLogTest, SixSuccessesKeepTheLastFiveNewestFirst) {
  Run({{0, "认证成功"},
       {0, "认证成功"},
       {0, "认证成功"},
       {0, "认证成功"},
       {0, "认证成功"},
       {0, "认证成功"}},
      0);
  // Six adds in one run: minute 0 is dropped and minute 5 comes first.
  EXPECT_EQ(Stored(m_profile),
            (std::vector<std::string>{Entry(0, "认证成功", 5), Entry(0, "认证成功", 4),
                                      Entry(0, "认证成功", 3), Entry(0, "认证成功", 2),
                                      Entry(0, "认证成功", 1)}));
}

TEST_F(AuthLogTest, ARefusalAfterFiveStoredEntriesPushesOutTheOldest) {
  Run({{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}, {0, "e"}}, 0);
  // The stored entries rank after the new one; b to e keep their order and a, the oldest, is
  // dropped.
  Run({{10, "用户名或密码错误"}}, 10);
  EXPECT_EQ(Stored(m_profile),
            (std::vector<std::string>{Entry(10, "用户名或密码错误", 10), Entry(0, "e", 4),
                                      Entry(0, "d", 3), Entry(0, "c", 2), Entry(0, "b", 1)}));
}

TEST_F(AuthLogTest, ARunWithoutResultsSavesWhatItLoaded) {
  Run({{0, "a"}, {0, "b"}, {0, "c"}, {0, "d"}, {0, "e"}}, 0);
  const auto before = Stored(m_profile);
  // Loading and saving with nothing added leaves the stored log unchanged, twice over.
  Run({}, 0);
  EXPECT_EQ(Stored(m_profile), before);
  Run({}, 0);
  EXPECT_EQ(Stored(m_profile), before);
}

TEST_F(AuthLogTest, TwoStoredAndOneSuccessMakeThree) {
  // The entries are written by hand, and the loader takes LOG#0 as the newest.
  m_profile.WriteInt("AUTHLOG", "Entries", 2);
  m_profile.WriteString("AUTHLOG", "LOG#0", "newer");
  m_profile.WriteString("AUTHLOG", "LOG#1", "older");
  Run({{0, "认证成功"}}, 9);
  EXPECT_EQ(Stored(m_profile),
            (std::vector<std::string>{Entry(0, "认证成功", 9), "newer", "older"}));
}

TEST_F(AuthLogTest, MissingSectionAndTooManyEntries) {
  AuthLog empty;
  empty.LoadAuthLog(m_profile);
  // Without a section, every string NewestFirst returns is empty.
  for (const auto& e : empty.NewestFirst()) EXPECT_EQ(e, "");
  m_profile.WriteInt("AUTHLOG", "Entries", 9);
  for (int i = 0; i < 9; ++i)
    m_profile.WriteString("AUTHLOG", "LOG#" + std::to_string(i), "e" + std::to_string(i));
  AuthLog log;
  log.LoadAuthLog(m_profile);
  // A count of 9 loads only the first five slots, LOG#0 to LOG#4, in slot order.
  EXPECT_EQ(log.NewestFirst(), (std::vector<std::string>{"e0", "e1", "e2", "e3", "e4"}));
}

}  // namespace
}  // namespace tarvox
