/*
 * Tests IniFile, which reads and edits one ini file in place. Reads fall back to the caller's
 * default and cut strings to the given buffer size. Writes keep every other line, comment and line
 * ending, skip the rewrite when nothing changes, and refuse text that would add lines or keys.
 * Several IniFile objects in separate processes and threads writing one file keep each other's
 * keys. A link, pipe, folder or file over 1 MiB at the path is refused for reading and writing,
 * but a link may be read when FollowForReading is asked for.
 */
#include "core/inistore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "support/logcapture.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

TEST(IniFileTest, MissingFileGivesDefaults) {
  TempDir dir;
  IniFile ini(dir.file("Config.ini"));
  // A size of 16 leaves room for the 15-character default plus a terminator, so the default comes
  // back whole.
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
  // A new file gets CRLF line ends, with the keys in the order they were written.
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
  // Section and key match regardless of case: logdays = 3 is replaced in place and spelled as the
  // caller gave it, while LogDays in [Other] stays 99. SavePwd is added as the last line of
  // [Parameters], before [Tail], and the missing final line break after x=1 stays missing.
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

// Start-up and every login store values that rarely change: storing what is
// already there leaves the file alone (same inode, no rewrite), while a real
// change, also one in spacing only, still replaces it.
TEST(IniFileTest, WritingTheSameValueLeavesTheFileAlone) {
  TempDir dir;
  const std::string original = "[Parameters]\r\nLatestUsername=alice\r\nLogDays = 3\r\n";
  WriteAll(dir.file("Config.ini"), original);
  IniFile ini(dir.file("Config.ini"));
  struct stat before {};
  ASSERT_EQ(::stat(ini.path().c_str(), &before), 0);

  ASSERT_TRUE(ini.WriteString("Parameters", "LatestUsername", "alice"));
  // Deleting a key that is absent succeeds and likewise leaves the file untouched.
  ASSERT_TRUE(ini.DeleteKey("Parameters", "NoSuchKey"));
  struct stat after {};
  ASSERT_EQ(::stat(ini.path().c_str(), &after), 0);
  // An unchanged inode shows the file was not replaced.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadAll(ini.path()), original);

  // "LogDays = 3" reads as 3, but the line as written differs: replaced.
  ASSERT_TRUE(ini.WriteInt("Parameters", "LogDays", 3));
  EXPECT_EQ(ReadAll(ini.path()), "[Parameters]\r\nLatestUsername=alice\r\nLogDays=3\r\n");
  ASSERT_TRUE(ini.WriteString("Parameters", "LatestUsername", "bob"));
  EXPECT_EQ(ini.GetString("Parameters", "LatestUsername", "", 20), "bob");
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
  // A capacity of 20 gives at most 19 bytes, and a capacity of 1 gives none.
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
    // Each case overwrites the same key, so the default 123 never applies.
    ASSERT_TRUE(ini.WriteString("P", "k", c.value));
    EXPECT_EQ(ini.GetInt("P", "k", 123), c.expected) << "value '" << c.value << "'";
  }
}

TEST(IniFileTest, LineBreaksCannotForgeKeys) {
  TempDir dir;
  IniFile ini(dir.file("a.ini"));
  // A value holding a line break, or a key holding =, is refused as a whole, so nothing reaches
  // the file.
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
  // Entries is not adjusted; only the named line goes.
  EXPECT_EQ(ReadAll(ini.path()), "[AUTHLOG]\nEntries=2\nLOG#1=b\n");
}

// Writers in other processes (a second window, tarvox-cli) and other threads
// of this one change the same file; each must keep what the others wrote.
TEST(IniFileTest, ConcurrentWritersInTwoProcessesKeepEveryKey) {
  TempDir dir;
  const std::string path = dir.file("Config.ini");
  constexpr int kKeys = 200;
  auto writeKeys = [&](const std::string& prefix) {
    IniFile ini(path);
    bool ok = true;
    for (int i = 0; i < kKeys; ++i)
      ok = ini.WriteInt("Parameters", prefix + std::to_string(i), i) && ok;
    return ok;
  };
  std::vector<pid_t> children;
  for (const char* prefix : {"A", "B"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Two threads per process: the in-process lock matters as well.
      bool ok1 = false, ok2 = false;
      // Each thread uses its own IniFile on the same path.
      std::thread t([&] { ok1 = writeKeys(std::string(prefix) + "x"); });
      ok2 = writeKeys(std::string(prefix) + "y");
      t.join();
      ::_exit(ok1 && ok2 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const IniFile ini(path);
  std::string missing;
  for (const char* prefix : {"Ax", "Ay", "Bx", "By"})
    for (int i = 0; i < kKeys; ++i)
      if (ini.GetInt("Parameters", prefix + std::to_string(i), -1) != i)
        missing += std::string(" ") + prefix + std::to_string(i);
  EXPECT_EQ(missing, "");
}

TEST(IniFileTest, NewFileIsPrivate) {
  TempDir dir;
  IniFile ini(dir.file("Profile.ini"));
  ASSERT_TRUE(ini.WriteString("Device", "AppUuid", "X"));
  struct stat st {};
  ASSERT_EQ(::stat(ini.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Something planted where the file should be is neither read nor written
// through, nor replaced; the log and standard error name it once.
TEST(IniFileTest, PlantedLinkPipeFolderOrGiantIsRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& target)> plant;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"symbolic link",
       [](const std::string& path, const std::string& target) {
         ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
       },
       "symbolic link"},
      {"pipe",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
       },
       "not a regular file"},
      {"folder",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
       },
       "not a regular file"},
      {"200 MB file",
       [](const std::string& path, const std::string&) {
         // Sparse: no disk space taken.
         const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
         ASSERT_GE(fd, 0);
         // 200 MiB is far above the 1 MiB limit that the refusal names.
         ASSERT_EQ(::ftruncate(fd, 200LL * 1024 * 1024), 0);
         ::close(fd);
       },
       "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    test::LogCapture log;
    const std::string target = dir.file("elsewhere.ini");
    const std::string original = "[Device]\nAppUuid=THEIRS\n";
    WriteAll(target, original);
    const std::string path = dir.file("Profile.ini");
    c.plant(path, target);
    struct stat before {};
    // This uses lstat, so the planted object itself is compared rather than what a link points to.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);

    IniFile ini(path);
    EXPECT_EQ(ini.GetString("Device", "AppUuid", "default", 128), "default");
    // Both replacing an existing key and adding a new one must fail.
    EXPECT_FALSE(ini.WriteString("Device", "AppUuid", "OURS"));
    EXPECT_FALSE(ini.WriteString("Device", "Other", "OURS"));

    EXPECT_EQ(ReadAll(target), original);
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // Same inode, mode and size show that the planted object was neither replaced nor changed.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    const std::string text = log.text();
    const std::string notice = "cannot use '" + path + "'";
    EXPECT_NE(text.find(notice), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    // The first and last matches coincide, so three refused calls produce only one notice.
    EXPECT_EQ(text.find(notice), text.rfind(notice)) << "said more than once:\n" << text;
  }
}

TEST(IniFileTest, DeploySettingsMayBeALinkPlacedByTheAdministrator) {
  TempDir dir;
  WriteAll(dir.file("site.ini"), "[Servers]\nPortalServer=127.0.0.9\n");
  ASSERT_EQ(::symlink(dir.file("site.ini").c_str(), dir.file("deploy.ini").c_str()), 0);
  // FollowForReading lets a link be read; without it, the same link would be refused as in the
  // test above.
  const IniFile ini(dir.file("deploy.ini"), IniFile::Links::FollowForReading);
  EXPECT_EQ(ini.GetString("Servers", "PortalServer", "", 64), "127.0.0.9");
}

}  // namespace
}  // namespace tarvox
