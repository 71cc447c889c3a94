/*
 * Tests reading Config.ini into Settings, the CertFlag and ExtraFlag digit strings, and the
 * password scrambling of old config files. It also checks how SaveSelect and InitAccountList keep
 * the remembered password in the FileCredentialStore and out of Config.ini and the log. ConfigTest
 * gives each test a temp dir with a logs/ subdirectory for the log and resets log state before and
 * after. ReadConfig is also checked for what it sets in the global log level and signal rules.
 */
#include "core/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/log.h"
#include "core/signalrules.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetLogState();
    SetLogDirectory(m_dir.path() + "logs/");
    ::mkdir((m_dir.path() + "logs").c_str(), 0700);
  }
  void TearDown() override {
    ResetLogState();
    SetLogDirectory("");
  }
  void WriteConfig(const std::string& parameters) {
    WriteAll(m_dir.file("Config.ini"), "[Parameters]\n" + parameters);
  }
  // Everything the log holds, whatever the day.
  std::string AllLogs() {
    // The log file's name depends on the day, so every file in logs/ is read.
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "logs"))
      all += ReadAll(e.path().string());
    return all;
  }

  TempDir m_dir;
  // Members are built in declaration order, so m_ini and m_store can take paths from m_dir, which
  // is declared above them.
  IniFile m_ini{m_dir.file("Config.ini")};
  DeploySettings m_deploy;
  FileCredentialStore m_store{m_dir.file("credentials")};
};

TEST_F(ConfigTest, NoFileGivesDefaults) {
  const Settings s = ReadConfig(m_ini, m_deploy);
  EXPECT_EQ(s.cert.autoMin, 0);
  EXPECT_EQ(s.cert.autoCert, 0);
  EXPECT_EQ(s.extra.MemTrimPeriodMs(), 60000);
  EXPECT_TRUE(s.savePwd);
  EXPECT_EQ(s.debugLevel, 0);
  EXPECT_EQ(s.logDays, 10);
  EXPECT_TRUE(s.lowThresholdSwitch);
  EXPECT_EQ(s.lowThresholdValue, -70);
  EXPECT_EQ(s.signalCap, 10);
  EXPECT_EQ(s.signal25Diff, 10);
  EXPECT_EQ(s.wiredAuthMode, 1);
  EXPECT_FALSE(s.cloudMode);
  EXPECT_EQ(GetLogLevel(), 0);
  EXPECT_EQ(FormatCertFlag(s.cert), "000110080300000");
}

TEST(CertFlagTest, PaddingAndModuloRules) {
  struct Case {
    std::string text;
    int autoStart, autoCert, autoMin, heartbeat, group8, group11;
  };
  // Layout seen in these cases: characters 0, 1 and 2 set autoStart, autoCert and autoMin to 1
  // when their distance from '0' is odd, characters 6-7 form heartbeat, 8-10 group8 and 11-13
  // group11. Missing characters and bytes above 0x7F read as 0.
  const Case cases[] = {
      {"000110080300000", 0, 0, 0, 8, 30, 0},
      {"100110080300000", 1, 0, 0, 8, 30, 0},
      {"001", 0, 0, 1, 0, 0, 0},                // short: the rest reads as zero
      {"00a110080300000", 0, 0, 1, 8, 30, 0},   // 'a' - '0' = 49, odd
      {"00b110080300000", 0, 0, 0, 8, 30, 0},   // 50, even
      {std::string("\xe4\xb8\xad") + "110080300000", 0, 0, 0, 8, 30, 0},  // high bytes are 0
      {"339119999999999", 1, 1, 1, 99, 999, 999},
      {"", 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const CertFlags f = ParseCertFlag(c.text);
    EXPECT_EQ(f.autoStart, c.autoStart) << c.text;
    EXPECT_EQ(f.autoCert, c.autoCert) << c.text;
    EXPECT_EQ(f.autoMin, c.autoMin) << c.text;
    EXPECT_EQ(f.heartbeat, c.heartbeat) << c.text;
    EXPECT_EQ(f.group8, c.group8) << c.text;
    EXPECT_EQ(f.group11, c.group11) << c.text;
  }
  // A letter in a group adds its distance from '0' and the group wraps.
  EXPECT_EQ(ParseCertFlag("000000a0").heartbeat, (49 * 10 + 0) % 100);
  EXPECT_EQ(FormatCertFlag(ParseCertFlag("101110080300001")), "101110080300001");
}

TEST(ExtraFlagTest, MemoryTrimPeriod) {
  // Characters 2 and 3 give the period in steps of 30000 ms: "02" is 60000, "01" is 30000, none at
  // all is 0 (the timer stops), and "99" is 2970000.
  EXPECT_EQ(ParseExtraFlag("15021").MemTrimPeriodMs(), 60000);
  EXPECT_EQ(ParseExtraFlag("15011").MemTrimPeriodMs(), 30000);
  EXPECT_EQ(ParseExtraFlag("15").MemTrimPeriodMs(), 0);  // timer stopped
  EXPECT_EQ(ParseExtraFlag("1599").MemTrimPeriodMs(), 99 * 30000);
}

TEST_F(ConfigTest, WiredAuthModeNormalisation) {
  // Only 2 is kept; 0, 3, negatives and non-numbers all become 1.
  const std::pair<const char*, int> cases[] = {{"0", 1},  {"1", 1},  {"2", 2}, {"3", 1},
                                               {"-1", 1}, {"-7", 1}, {"x", 1}};
  for (const auto& [text, expected] : cases) {
    WriteConfig(std::string("WiredAuthMode=") + text + "\n");
    EXPECT_EQ(ReadConfig(m_ini, m_deploy).wiredAuthMode, expected) << text;
  }
}

TEST_F(ConfigTest, TestModeForcesLevelSevenAndDumpsConfig) {
  // A RunMode equal to the deploy test service code turns on cloudMode, forces log level 7 over
  // DebugLevel=0 and dumps the settings to the log; any other RunMode leaves DebugLevel in charge.
  WriteConfig("RunMode=" + m_deploy.testServiceCode + "\nDebugLevel=0\nCertFlag=001\n");
  const Settings s = ReadConfig(m_ini, m_deploy);
  EXPECT_TRUE(s.cloudMode);
  EXPECT_EQ(GetLogLevel(), 7);
  const std::string log = AllLogs();
  EXPECT_NE(log.find("[7][Config Information:]"), std::string::npos);
  EXPECT_NE(log.find("[7][m_Process.m_autoMin=1]"), std::string::npos);
  EXPECT_NE(log.find("[7][m_cloudMode=1]"), std::string::npos);

  WriteConfig("RunMode=1234567\nDebugLevel=4\n");
  EXPECT_FALSE(ReadConfig(m_ini, m_deploy).cloudMode);
  EXPECT_EQ(GetLogLevel(), 4);
}

TEST_F(ConfigTest, StartUpSetsTheSignalRulesButNotSignal25Diff) {
  ResetSignalRules();
  // ReadConfig copies the low-threshold switch, value and signal cap into the global signal rules
  // but keeps Signal25Diff at 10 in both, ignoring the 20 in the file. The rules are reset before
  // and after because they outlive the test.
  WriteConfig("LowThresholdSwitch=0\nLowThresholdValue=-85\nSignalCap=7\nSignal25Diff=20\n");
  EXPECT_EQ(ReadConfig(m_ini, m_deploy).signal25Diff, 10);
  const SignalRules rules = GetSignalRules();
  EXPECT_FALSE(rules.lowThresholdSwitch);
  EXPECT_EQ(rules.lowThresholdValue, -85);
  EXPECT_EQ(rules.signalCap, 7);
  EXPECT_EQ(rules.signal25Diff, 10);
  ResetSignalRules();
}

TEST(ScrambleTest, RoundTripAndLimits) {
  const DeploySettings d;
  // Passwords of 0 to 72 bytes round-trip, including the 12 and 13 byte edge; 73 bytes are
  // refused.
  for (const std::string& pw : std::vector<std::string>{"", "a", "123456789012", "1234567890123",
                                                         std::string(72, 'z')}) {
    const auto s = ScramblePassword(pw, d.scrambleKey);
    ASSERT_TRUE(s) << pw;
    EXPECT_EQ(UnscramblePassword(*s, d.scrambleKey), pw);
  }
  EXPECT_FALSE(ScramblePassword(std::string(73, 'z'), d.scrambleKey));
  EXPECT_FALSE(UnscramblePassword("abc", d.scrambleKey));        // not a multiple of 4
  EXPECT_FALSE(UnscramblePassword("ab=c", d.scrambleKey));       // '=' inside
  EXPECT_FALSE(UnscramblePassword("a===", d.scrambleKey));       // three '='
  EXPECT_FALSE(UnscramblePassword("ab!c", d.scrambleKey));       // outside the alphabet
  // 100 Base64 characters decode to 75 bytes, more than the 72 allowed.
  EXPECT_FALSE(UnscramblePassword(std::string(100, 'A'), d.scrambleKey));  // decodes past 72
}

TEST_F(ConfigTest, PasswordNeverInConfigNorInLog) {
  SetLogLevel(7);
  const std::string secret = "s3cr3t-Pa55word-that-is-long";
  // Selection fields in order: user, password, SavePwd, adapter, service, game filter. The
  // password goes to the store, LatestPassword is written empty, and lines end in CRLF.
  SaveSelect(m_ini, {"alice", secret, true, "{GUID}", "中国移动", "filter1"}, m_store);
  const std::string config = ReadAll(m_ini.path());
  EXPECT_EQ(config.find(secret), std::string::npos);
  EXPECT_NE(config.find("LatestPassword=\r\n"), std::string::npos);
  // Written in the stated order.
  EXPECT_EQ(config,
            "[Parameters]\r\nLatestUsername=alice\r\nLatestUsernameFull=alice\r\n"
            "LatestPassword=\r\nSavePwd=1\r\n"
            "DefaultAdapter={GUID}\r\nDefaultService=中国移动\r\nDefaultGameFilter=filter1\r\n");

  const Account a = InitAccountList(m_ini, true, m_store, m_deploy);
  EXPECT_EQ(a.userName, "alice");
  EXPECT_EQ(a.password, secret);  // any length comes back
  const std::string log = AllLogs();
  EXPECT_EQ(log.find(secret), std::string::npos);
  // Even at level 7 the log shows the password only as <hidden>.
  EXPECT_NE(log.find("[6][m_password=<hidden>]"), std::string::npos);
  EXPECT_NE(log.find("[6][m_userName=alice]"), std::string::npos);
}

TEST_F(ConfigTest, SavePwdOffStoresNothingAndForgets) {
  SaveSelect(m_ini, {"alice", "first", true, "", "", ""}, m_store);
  ASSERT_EQ(m_store.Load("alice"), "first");
  // Saving with SavePwd off writes SavePwd=0 and deletes the password stored earlier, so a later
  // InitAccountList returns none.
  SaveSelect(m_ini, {"alice", "second", false, "", "", ""}, m_store);
  EXPECT_EQ(m_ini.GetString(kParameters, "SavePwd", "", 4), "0");
  EXPECT_FALSE(m_store.Load("alice"));
  const Settings s = ReadConfig(m_ini, m_deploy);
  EXPECT_FALSE(s.savePwd);
  EXPECT_EQ(InitAccountList(m_ini, s.savePwd, m_store, m_deploy).password, "");
}

TEST_F(ConfigTest, LegacyScrambledPasswordMigratesOnce) {
  // 13 bytes: the old client could never restore it from its 20-character field.
  const std::string old = "1234567890123";
  // A scrambled LatestPassword is read once: the password is returned, moved into the store under
  // the user name, and the key blanked, so the second call finds it in the store only.
  WriteConfig("LatestUsername=bob\nLatestPassword=" + *ScramblePassword(old, m_deploy.scrambleKey) +
              "\n");
  Account a = InitAccountList(m_ini, true, m_store, m_deploy);
  EXPECT_EQ(a.password, old);
  EXPECT_EQ(m_ini.GetString(kParameters, "LatestPassword", "x", 100), "");
  EXPECT_EQ(m_store.Load("bob"), old);
  // The second start finds it in the store only.
  a = InitAccountList(m_ini, true, m_store, m_deploy);
  EXPECT_EQ(a.password, old);
}

TEST_F(ConfigTest, LegacyPasswordIsBlankedButNotKeptWhenSavePwdOff) {
  WriteConfig("LatestUsername=bob\nSavePwd=0\nLatestPassword=" +
              *ScramblePassword("pw", m_deploy.scrambleKey) + "\n");
  // With SavePwd off the old value is still blanked but not moved into the store.
  const Account a = InitAccountList(m_ini, false, m_store, m_deploy);
  EXPECT_EQ(a.password, "");
  EXPECT_FALSE(m_store.Load("bob"));
  EXPECT_EQ(m_ini.GetString(kParameters, "LatestPassword", "x", 100), "");
}

TEST_F(ConfigTest, UndecodableLegacyValueLeavesPasswordEmpty) {
  // A value that does not unscramble gives an empty password rather than an error.
  WriteConfig("LatestUsername=bob\nLatestPassword=%%%%\n");
  EXPECT_EQ(InitAccountList(m_ini, true, m_store, m_deploy).password, "");
}

TEST_F(ConfigTest, UserNameComesBackCutTo19) {
  WriteConfig("LatestUsername=abcdefghijklmnopqrstuvwxyz\n");
  EXPECT_EQ(InitAccountList(m_ini, true, m_store, m_deploy).userName, "abcdefghijklmnopqrs");
}

// LatestUsername reads back cut to 19 bytes; the password is remembered
// under the whole name and must be found under it again.
TEST_F(ConfigTest, LongAccountNameGetsItsPasswordBack) {
  const std::string account = "student.2026.longname@x";  // 23 bytes
  const std::string account25 = "abcdefghijklmnopqrstuvwxy";
  for (const std::string& name : {account, account25}) {
    SCOPED_TRACE(name);
    // InitAccountList must return the whole name, not its 19-byte cut, together with the password
    // remembered under it.
    SaveSelect(m_ini, {name, "pw-" + name, true, "", "", ""}, m_store);
    const Account a = InitAccountList(m_ini, true, m_store, m_deploy);
    EXPECT_EQ(a.userName, name);
    EXPECT_EQ(a.password, "pw-" + name);
  }
}

TEST_F(ConfigTest, PasswordsUnderTheCutNameStillComeBack) {
  // Moved from LatestPassword by an earlier version: stored under the cut name.
  const std::string whole = "abcdefghijklmnopqrstuvwxy";
  ASSERT_TRUE(m_store.Store(whole.substr(0, 19), "old"));
  WriteConfig("LatestUsername=" + whole + "\n");
  // The whole name is written to LatestUsername but reads back cut to 19, and the password stored
  // under that cut name is still found.
  EXPECT_EQ(InitAccountList(m_ini, true, m_store, m_deploy).password, "old");
  // A whole name that no longer matches LatestUsername (an older client
  // wrote only that key) is not used.
  WriteConfig("LatestUsername=bob\nLatestUsernameFull=" + whole + "\n");
  EXPECT_EQ(InitAccountList(m_ini, true, m_store, m_deploy).userName, "bob");
  // LoadRememberedPassword given the whole name still finds the entry under the cut name.
  EXPECT_EQ(LoadRememberedPassword(m_store, whole), "old");
}

TEST_F(ConfigTest, PasswordFromOutsideIsNeverRemembered) {
  ASSERT_TRUE(m_store.Store("alice", "typed-earlier"));
  Selection sel{"alice", "from-environment", true, "", "", ""};
  sel.passwordFromOutside = true;
  SaveSelect(m_ini, sel, m_store);
  // A password from outside leaves the stored one as it was, and with an empty store no credential
  // file is created at all.
  EXPECT_EQ(m_store.Load("alice"), "typed-earlier");
  FileCredentialStore empty(m_dir.file("other-credentials"));
  SaveSelect(m_ini, sel, empty);
  EXPECT_FALSE(std::filesystem::exists(empty.path()));
}

TEST_F(ConfigTest, CredentialFileIsPrivate) {
  ASSERT_TRUE(m_store.Store("alice", "pw\twith\nodd bytes\x01"));
  struct stat st {};
  ASSERT_EQ(::stat(m_store.path().c_str(), &st), 0);
  // Only the owner may read or write the credential file. Values with tab, newline and control
  // bytes round-trip, an account name with a newline is refused, and Clear removes the entries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(m_store.Load("alice"), "pw\twith\nodd bytes\x01");
  EXPECT_FALSE(m_store.Store("bad\naccount", "x"));
  ASSERT_TRUE(m_store.Clear());
  EXPECT_FALSE(m_store.Load("alice"));
}

}  // namespace
}  // namespace tarvox
