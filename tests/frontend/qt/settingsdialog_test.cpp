// The settings window as a user drives it: fields typed, OK pressed, the boxes
// it asks and what lands in Config.ini, in the log and in the session start.
#include "frontend/qt/settings/settingsdialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <atomic>
#include <optional>
#include <thread>

#include "core/config.h"
#include "core/credstore.h"
#include "core/inistore.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/signalrules.h"
#include "engine/login/actions.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit_test_util.h"
#include "frontend/qt/window_test_util.h"
#include "platform/linux/autostart.h"
#include "platform/linux/linuxplatform.h"
#include "platform/sim/simplatform.h"
#include "platform/testprocess.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// Box texts the dialog is expected to show, compared byte for byte with the text of each answered
// box; the success box comes first.
constexpr char kSaved[] = "设置成功保存！";
constexpr char kSaveFailed[] = "保存设置失败！";
constexpr char kAutoRunFailed[] = "设为开机自动运行失败！";
// Refusal texts, one per checked field; a press shows only the refusal of the first field that
// fails.
constexpr char kLogDaysText[] = "日志保留天数必须是大于0的整数。";
constexpr char kThresholdText[] = "最优检测信号强度门限必须是[-100,-50]的负数。";
constexpr char kSignalCapText[] = "最优信号检测差值必须是大于0的整数。";
constexpr char kSignal25Text[] = "2G/5G信号换算差值必须是大于0的整数。";

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Keeps any current value so the destructor can put it back; with no current value the
  // destructor unsets the name instead.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (m_old)
      ::setenv(m_name, m_old->c_str(), 1);
    else
      ::unsetenv(m_name);
  }
  // Copying is deleted so that exactly one destructor restores each variable once.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is stored, so the name must outlive the object; the callers here pass string
  // literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

// A settings window over a Config.ini of its own; every box is answered with
// OK and recorded.
class SettingsTest : public ::testing::Test {
 protected:
  // The simulated platform reads a platform.json that lists no adapters; the log level, log days
  // and signal rules are process-wide, so they are saved here and restored in the destructor.
  SettingsTest() : m_platform(m_dir.file("platform.json")) {
    test::WriteAll(m_dir.file("platform.json"), R"({"adapters": []})");
    m_oldLevel = GetLogLevel();
    m_oldDays = GetLogDays();
    ResetSignalRules();
  }
  // Drops any queued answers and recorded questions so one test's boxes cannot answer or leak into
  // the next.
  ~SettingsTest() override {
    ClearMessageBoxAnswers();
    TakeAnsweredQuestions();
    SetLogLevel(m_oldLevel);
    SetLogDays(m_oldDays);
    ResetSignalRules();
  }

  std::string configPath() const { return m_dir.file("Config.ini"); }
  void WriteConfig(const std::string& parameters) {
    test::WriteAll(configPath(), "[Parameters]\n" + parameters);
  }
  std::string ConfigText() const { return test::ReadAll(configPath()); }
  // Reads one key of the Parameters section; a key that is absent reads as "<missing>", which no
  // test value equals.
  std::string Key(const char* key) const {
    return IniFile(configPath()).GetString(kParameters, key, "<missing>", 300);
  }

  // With no shell given, the session start goes to the simulated platform, whose autoRun() stays
  // nullopt until something sets it. m_portalAuth records the PortalAuth effect and m_saved counts
  // the callback the dialog runs after a save. An empty config path means the fixture's own
  // Config.ini.
  std::unique_ptr<CConfigDlg> Open(Shell* shell = nullptr, const std::string& config = "") {
    ParameterEffects effects;
    effects.autoRun = shell != nullptr ? shell : &m_platform;
    effects.portalAuth = [this](bool on) { m_portalAuth = on; };
    auto dlg = std::make_unique<CConfigDlg>(config.empty() ? configPath() : config,
                                            std::move(effects), [this] { ++m_saved; });
    EXPECT_TRUE(test::ShowAndWait(dlg.get()));
    return dlg;
  }

  // Presses OK; returns the texts of the boxes it asked.
  static std::vector<std::string> PressOk(CConfigDlg& dlg) {
    // Four OK answers cover every sequence of boxes a single press shows here; the unused ones are
    // cleared afterwards so they cannot answer a later dialog.
    for (int i = 0; i < 4; ++i) QueueMessageBoxAnswer(kIdOk);
    QTest::mouseClick(dlg.button(CConfigDlg::kOk), Qt::LeftButton);
    std::vector<std::string> texts;
    for (const MessageBoxRequest& r : TakeAnsweredQuestions())
      texts.push_back(r.text.toStdString());
    ClearMessageBoxAnswers();
    return texts;
  }

  // The field is cleared first so the typed text replaces the value loaded from Config.ini instead
  // of being appended to it.
  static void Type(CConfigDlg& dlg, int id, const char* text) {
    QLineEdit* field = dlg.page()->field(id);
    field->clear();
    QTest::keyClicks(field, QString::fromUtf8(text));
  }

  static bool Accepted(const CConfigDlg& dlg) { return dlg.result() == QDialog::Accepted; }

  test::TempDir m_dir;
  SimPlatform m_platform;
  std::optional<bool> m_portalAuth;
  int m_saved = 0;
  int m_oldLevel = 0;
  int m_oldDays = 10;
};

TEST_F(SettingsTest, ChecksInOrderAndWritesNothingOnARefusal) {
  struct Case {
    const char* logDays;
    const char* threshold;
    const char* signalCap;
    const char* signal25;
    const char* refusal;  // nullptr: accepted
  };
  // Each case fills the four checked fields. The threshold bounds -50 and -100 pass while -49 and
  // -101 fail; zero or negative counts fail. The last three cases fix the order of checks: log
  // days, then threshold, then signal cap, then the 2G/5G difference.
  const std::vector<Case> cases = {
      {"10", "-50", "10", "10", nullptr},
      {"1", "-100", "1", "1", nullptr},
      {"10", "-49", "10", "10", kThresholdText},
      {"10", "-101", "10", "10", kThresholdText},
      {"10", "-70", "0", "10", kSignalCapText},
      {"10", "-70", "10", "0", kSignal25Text},
      {"10", "-70", "10", "-3", kSignal25Text},
      {"0", "-70", "10", "10", kLogDaysText},
      {"-2", "-70", "10", "10", kLogDaysText},
      // The log days come first, whatever else is wrong.
      {"0", "-70", "0", "10", kLogDaysText},
      {"0", "-20", "0", "0", kLogDaysText},
      {"10", "0", "0", "0", kThresholdText},
  };
  // Each case starts from the same one-line file, so a refusal can be checked by comparing the
  // whole file with what was written.
  for (const Case& c : cases) {
    const std::string before = "LogDays=7\n";
    WriteConfig(before);
    auto dlg = Open();
    Type(*dlg, CParameterPage::kLogDays, c.logDays);
    Type(*dlg, CParameterPage::kLowThresholdValue, c.threshold);
    Type(*dlg, CParameterPage::kSignalCap, c.signalCap);
    Type(*dlg, CParameterPage::kSignal25Diff, c.signal25);
    const std::vector<std::string> asked = PressOk(*dlg);
    const std::string label =
        std::string(c.logDays) + " " + c.threshold + " " + c.signalCap + " " + c.signal25;
    if (c.refusal == nullptr) {
      EXPECT_EQ(asked, std::vector<std::string>{kSaved}) << label;
      EXPECT_TRUE(Accepted(*dlg)) << label;
      EXPECT_EQ(Key("LogDays"), c.logDays) << label;
      EXPECT_EQ(Key("LowThresholdValue"), c.threshold) << label;
      EXPECT_EQ(Key("SignalCap"), c.signalCap) << label;
      EXPECT_EQ(Key("Signal25Diff"), c.signal25) << label;
    } else {
      EXPECT_EQ(asked, std::vector<std::string>{c.refusal}) << label;
      EXPECT_FALSE(Accepted(*dlg)) << label;
      // A refusal leaves the window open for the user to correct the field.
      EXPECT_TRUE(dlg->isVisible()) << label;
      EXPECT_EQ(ConfigText(), "[Parameters]\n" + before) << label;
    }
  }
}

TEST_F(SettingsTest, ANumericFieldWithoutAnIntegerSavesNothing) {
  // Refused: empty, letters, trailing letters, a decimal, 99999999999 (larger than a 32-bit int's
  // 2147483647) and a blank between sign and digits; each gives the not-an-integer box and leaves
  // the file as written.
  for (const char* text : {"", "abc", "12abc", "1.5", "99999999999", "- 3"}) {
    WriteConfig("SignalCap=4\n");
    auto dlg = Open();
    Type(*dlg, CParameterPage::kSignalCap, text);
    EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{CParameterPage::kNotAnInteger}) << text;
    EXPECT_FALSE(Accepted(*dlg)) << text;
    EXPECT_EQ(ConfigText(), "[Parameters]\nSignalCap=4\n") << text;
  }
  // Blanks around a signed number are fine.
  auto dlg = Open();
  // Leading and trailing blanks and a plus sign are accepted, and the value is written back in
  // plain form, "12".
  Type(*dlg, CParameterPage::kSignalCap, " +12 ");
  EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kSaved});
  EXPECT_EQ(Key("SignalCap"), "12");
}

TEST_F(SettingsTest, CertFlagComesBackInItsFormat) {
  struct Case {
    const char* stored;  // nullptr: no CertFlag in the file
    const char* written;
  };
  // The session start is off on this platform, so position 0 reads 0.
  const std::vector<Case> cases = {
      {"011013987654321", "011013987654321"},
      {"001", "001000000000000"},
      {"01a", "011000000000000"},  // 'a' - '0' is 49: odd
      {"113727080300009", "011103080300001"},
      {nullptr, "000110080300000"},
  };
  // Per the cases, a short value is padded with zeros to fifteen digits ("001"), some positions
  // are written as their parity ("3" at position 2 becomes "1", "9" at the last becomes "1"), and
  // an absent CertFlag takes the default "000110080300000".
  for (const Case& c : cases) {
    WriteConfig(c.stored ? std::string("CertFlag=") + c.stored + "\n" : "");
    auto dlg = Open();
    EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kSaved});
    EXPECT_EQ(Key("CertFlag"), c.written) << (c.stored ? c.stored : "missing");
  }
  // The boxes change their own digits only.
  WriteConfig("CertFlag=011013987654321\n");
  auto dlg = Open();
  // Position 2 of "011013987654321" is 1, so the auto-minimise box starts checked; the click at
  // 225 clears it and only that digit changes.
  EXPECT_TRUE(dlg->page()->checkBox(CParameterPage::kAutoMin)->isChecked());
  EXPECT_TRUE(dlg->page()->checkBox(CParameterPage::kAutoCert)->isHidden());
  EXPECT_TRUE(dlg->page()->checkBox(CParameterPage::kPortalAuth)->isHidden());
  // The click point lands on the box's indicator, so the click toggles it.
  QTest::mouseClick(dlg->page()->checkBox(CParameterPage::kAutoMin), Qt::LeftButton, Qt::NoModifier,
                    QPoint(5, 10));
  PressOk(*dlg);
  EXPECT_EQ(Key("CertFlag"), "010013987654321");
}

TEST_F(SettingsTest, UntouchedDefaultsLeaveTheSessionStartAsItIs) {
  // A fresh install: no CertFlag, nothing starts the program.
  WriteConfig("");
  auto dlg = Open();
  EXPECT_FALSE(dlg->page()->checkBox(CParameterPage::kAutoRun)->isChecked());
  EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kSaved});
  // The save passes the box's state, off, to the platform even though the user did not touch it.
  EXPECT_EQ(m_platform.autoRun(), std::optional<bool>(false));
  EXPECT_EQ(Key("CertFlag"), "000110080300000");
  EXPECT_EQ(m_saved, 1);

  // Once it is on, the box says so, whatever the stored digit.
  ASSERT_TRUE(m_platform.SetAutoRun(true));
  // After the platform reports the session start as on, the box follows the platform, not the
  // stored CertFlag digit, which is still 0.
  auto again = Open();
  EXPECT_TRUE(again->page()->checkBox(CParameterPage::kAutoRun)->isChecked());
}

TEST_F(SettingsTest, AppliesLogAndSignalValuesAtOnce) {
  SetLogLevel(7);
  // The list shows level 7 as "7:DEBUG"; index 3 selects level 3, as the check at 259 confirms.
  WriteConfig("DebugLevel=7\nPortalAuth=1\n");
  auto dlg = Open();
  EXPECT_EQ(dlg->page()->logLevelList()->currentText(), QStringLiteral("7:DEBUG"));
  EXPECT_TRUE(dlg->page()->checkBox(CParameterPage::kPortalAuth)->isChecked());
  dlg->page()->logLevelList()->setCurrentIndex(3);
  Type(*dlg, CParameterPage::kLogDays, "30");
  // The low-threshold switch shows as set when the key is absent, so this click clears it and the
  // save writes LowThresholdSwitch=0.
  QTest::mouseClick(dlg->page()->checkBox(CParameterPage::kLowThresholdSwitch), Qt::LeftButton,
                    Qt::NoModifier, QPoint(5, 10));
  Type(*dlg, CParameterPage::kLowThresholdValue, "-88");
  Type(*dlg, CParameterPage::kSignalCap, "6");
  Type(*dlg, CParameterPage::kSignal25Diff, "15");
  EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kSaved});

  // The log level, log days, signal rules and PortalAuth effect take effect in the process as soon
  // as OK succeeds.
  EXPECT_EQ(GetLogLevel(), 3);
  EXPECT_EQ(GetLogDays(), 30);
  const SignalRules rules = GetSignalRules();
  EXPECT_FALSE(rules.lowThresholdSwitch);
  EXPECT_EQ(rules.lowThresholdValue, -88);
  EXPECT_EQ(rules.signalCap, 6);
  EXPECT_EQ(rules.signal25Diff, 15);
  EXPECT_EQ(m_portalAuth, std::optional<bool>(true));
  // Keys already in the file keep their place; the remaining keys are appended in the order the
  // save writes them, PackagePath with an empty value.
  EXPECT_EQ(ConfigText(),
            "[Parameters]\nDebugLevel=3\nPortalAuth=1\nCertFlag=000110080300000\nPackagePath=\n"
            "LogDays=30\nLowThresholdSwitch=0\nLowThresholdValue=-88\nSignalCap=6\n"
            "Signal25Diff=15\n");
}

TEST_F(SettingsTest, ALevelTheListCannotShowIsKept) {
  // Levels 9 and -1 have no entry in the list, so no item is selected; saving keeps the stored
  // text and leaves the process's level at 5.
  for (const char* level : {"9", "-1"}) {
    SetLogLevel(5);
    WriteConfig(std::string("DebugLevel=") + level + "\n");
    auto dlg = Open();
    EXPECT_EQ(dlg->page()->logLevelList()->currentIndex(), -1) << level;
    EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kSaved});
    EXPECT_EQ(Key("DebugLevel"), level);
    EXPECT_EQ(GetLogLevel(), 5) << level;
  }
}

TEST_F(SettingsTest, AFailedWriteIsReportedAndKeepsTheWindowOpen) {
  // Config.ini in a "folder" that is a plain file: every write fails, even
  // for root.
  test::WriteAll(m_dir.file("plain"), "");
  // Making Config.ini inside a path whose parent is a regular file fails with ENOTDIR, whatever
  // the user's rights.
  const std::string config = m_dir.file("plain/Config.ini");
  SetLogLevel(6);
  auto dlg = Open(nullptr, config);
  // Index 2 would set level 2; the check at 297 shows no effect is applied when the write fails.
  dlg->page()->logLevelList()->setCurrentIndex(2);
  EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kSaveFailed});
  EXPECT_FALSE(Accepted(*dlg));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(m_saved, 0);
  EXPECT_EQ(GetLogLevel(), 6);
  // Neither the session start nor the PortalAuth callback was touched, so a failed write applies
  // no effect at all.
  EXPECT_EQ(m_platform.autoRun(), std::nullopt);
  EXPECT_EQ(m_portalAuth, std::nullopt);

  // Cancel closes without saving.
  QTest::mouseClick(dlg->button(CConfigDlg::kCancel), Qt::LeftButton);
  // Cancel after a failed save rejects and hides the dialog.
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_FALSE(dlg->isVisible());
}

TEST_F(SettingsTest, EscapeInThePageCancelsTheWindow) {
  WriteConfig("LogDays=7\n");
  auto dlg = Open();
  Type(*dlg, CParameterPage::kLogDays, "12");
  // Escape in a line edit reaches the dialog, which rejects it and discards the typed 12.
  QTest::keyClick(dlg->page()->field(CParameterPage::kLogDays), Qt::Key_Escape);
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(ConfigText(), "[Parameters]\nLogDays=7\n");
}

TEST_F(SettingsTest, SavesAndTheLoginThreadsWritesKeepEachOthersKeys) {
  WriteConfig("");
  FileCredentialStore store(m_dir.file("credentials"));
  std::atomic<bool> done{false};
  // The login thread writes its selection keys through its own IniFile on the same file. It runs
  // at least 50 rounds, keeps going until the main thread finishes, and stops after about 5000
  // rounds at most.
  std::thread login([&] {
    IniFile config(configPath());
    for (int i = 0; !done.load() || i < 50; ++i) {
      Selection sel;
      sel.userName = "user" + std::to_string(i);
      sel.savePwd = false;
      sel.adapterName = "{adapter-" + std::to_string(i) + "}";
      sel.serviceText = "中国移动";
      // The password is not saved here; the store is passed because SaveSelect takes one.
      SaveSelect(config, sel, store);
      if (i > 5000) break;
    }
  });
  IniFile config(configPath());
  ParameterValues v;
  // Twenty parameter saves interleave with the login writes; each must report Saved, and the last
  // one's values must win.
  for (int days = 1; days <= 20; ++days) {
    v.logDays = days;
    v.signalCap = days;
    ASSERT_EQ(SaveParameterValues(config, v, {}), ParameterSave::Saved);
  }
  done.store(true);
  login.join();
  EXPECT_EQ(Key("LogDays"), "20");
  EXPECT_EQ(Key("SignalCap"), "20");
  // A default ParameterValues writes an all-zero CertFlag, unlike the dialog's default of
  // 000110080300000.
  EXPECT_EQ(Key("CertFlag"), "000000000000000");
  EXPECT_EQ(Key("DefaultService"), "中国移动");
  // Whichever round wrote last, the user name must still start with "user", which shows the key
  // was not lost.
  EXPECT_EQ(Key("LatestUsername").rfind("user", 0), 0u);
  EXPECT_NE(Key("DefaultAdapter"), "<missing>");
}

// The session start through the desktop's autostart folders, all of them
// under a temporary XDG_CONFIG_HOME and XDG_CONFIG_DIRS.
class AutostartSettingsTest : public SettingsTest {
 protected:
  // The base fixture's temporary folder already exists here, so the XDG variables point into it
  // before any LinuxPlatform is built.
  AutostartSettingsTest()
      : m_home("XDG_CONFIG_HOME", m_dir.file("xdg-home")),
        m_dirs("XDG_CONFIG_DIRS", m_dir.file("xdg-system")) {}

  std::unique_ptr<LinuxPlatform> Platform() {
    LinuxPlatformOptions o;
    // The path contains a blank, so the test can check that the autostart entry's Exec line quotes
    // it.
    o.programPath = "/opt/Tarvox Assist/bin/tarvoxassist";
    return std::make_unique<LinuxPlatform>(o);
  }
  std::string UserEntry() const { return m_dir.file("xdg-home/autostart/") + kAutostartFileName; }
  std::string SystemEntry() const {
    return m_dir.file("xdg-system/autostart/") + kAutostartFileName;
  }
  // Checks only that the path exists, with F_OK, not whether it can be read.
  static bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

  ScopedEnv m_home;
  ScopedEnv m_dirs;
};

TEST_F(AutostartSettingsTest, TheBoxWritesAndRemovesTheEntry) {
  WriteConfig("CertFlag=100110080300000\n");
  auto platform = Platform();
  // Stored position 0 is 1 but no autostart entry exists, so the box shows off, as at 240 the
  // platform's state wins.
  auto dlg = Open(platform.get());
  // The stored digit says on, the desktop has no entry: the box says off.
  QCheckBox* box = dlg->page()->checkBox(CParameterPage::kAutoRun);
  EXPECT_FALSE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
  EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kSaved});
  ASSERT_TRUE(Exists(UserEntry()));
  EXPECT_FALSE(Exists(SystemEntry()));
  // The stored digit was already 1, so the file keeps the same CertFlag after the entry is made.
  EXPECT_EQ(Key("CertFlag"), "100110080300000");
  const std::string text = test::ReadAll(UserEntry());
  EXPECT_NE(text.find("\nExec=\"/opt/Tarvox Assist/bin/tarvoxassist\"\n"), std::string::npos)
      << text;
  // A missing validator fails the test rather than skipping the check; with it present, the entry
  // must pass with an empty report.
  if (test::HaveProgram("/usr/bin/desktop-file-validate")) {
    std::string report;
    EXPECT_EQ(test::RunCommand({"/usr/bin/desktop-file-validate", UserEntry()}, &report), 0)
        << report;
    EXPECT_EQ(report, "");
  } else {
    ADD_FAILURE() << "desktop-file-validate missing (desktop-file-utils)";
  }

  // An entry for every user (say from a package) is cleaned up when the box
  // goes off, together with the user's own.
  ASSERT_TRUE(MakeDirs(m_dir.file("xdg-system/autostart"), 0755));
  // A system-wide entry written for another program path is still read as the session start being
  // on, so the reopened box shows checked.
  test::WriteAll(SystemEntry(), *AutostartEntry("/usr/bin/tarvoxassist"));
  auto again = Open(platform.get());
  box = again->page()->checkBox(CParameterPage::kAutoRun);
  EXPECT_TRUE(box->isChecked());
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 10));
  EXPECT_EQ(PressOk(*again), std::vector<std::string>{kSaved});
  EXPECT_FALSE(Exists(UserEntry()));
  EXPECT_FALSE(Exists(SystemEntry()));
  // Turning the box off removes both the user's entry and the system-wide one, and clears position
  // 0 of CertFlag.
  EXPECT_EQ(Key("CertFlag"), "000110080300000");
}

TEST_F(AutostartSettingsTest, AFailedEntryIsReportedWithoutTheSuccessBox) {
  // The autostart folder cannot be made: its parent is a plain file.
  test::WriteAll(m_dir.file("xdg-home"), "");
  // The XDG home is a regular file, so the user's autostart folder cannot be created.
  WriteConfig("");
  auto platform = Platform();
  auto dlg = Open(platform.get());
  QTest::mouseClick(dlg->page()->checkBox(CParameterPage::kAutoRun), Qt::LeftButton, Qt::NoModifier,
                    QPoint(5, 10));
  EXPECT_EQ(PressOk(*dlg), std::vector<std::string>{kAutoRunFailed});
  // The settings themselves are saved, so the window closes and the owner
  // applies them.
  EXPECT_TRUE(Accepted(*dlg));
  EXPECT_EQ(m_saved, 1);
  // The digit is stored as on although the entry could not be written.
  EXPECT_EQ(Key("CertFlag"), "100110080300000");
}

// A session start that cannot be changed: only turning it on is reported to
// the user; a failed removal is logged, and the settings count as saved.
TEST_F(SettingsTest, OnlyAFailedTurnOnOfTheSessionStartIsShown) {
  // A shell whose session start never changes: SetAutoRun always fails and AutoRunEnabled always
  // reports the state given at construction.
  class StuckAutoRun : public Shell {
   public:
    explicit StuckAutoRun(bool on) : m_on(on) {}
    bool OpenUrl(const std::string&) override { return false; }
    bool SetAutoRun(bool) override { return false; }
    std::optional<bool> AutoRunEnabled() override { return m_on; }

   private:
    bool m_on;
  };
  struct Case {
    const char* name;
    // The box starts in the shell's state, so the click asks for the other one.
    bool enabledNow;  // the click turns it the other way
    std::vector<std::string> shown;
  };
  // Turning on shows only the failure box; turning off shows the usual success box, and both close
  // the dialog.
  const Case cases[] = {{"turning on", false, {kAutoRunFailed}}, {"turning off", true, {kSaved}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    WriteConfig("DebugLevel=7\n");  // the save sets the level it reads
    StuckAutoRun shell(c.enabledNow);
    auto dlg = Open(&shell);
    QTest::mouseClick(dlg->page()->checkBox(CParameterPage::kAutoRun), Qt::LeftButton,
                      Qt::NoModifier, QPoint(5, 10));
    EXPECT_EQ(PressOk(*dlg), c.shown);
    EXPECT_TRUE(Accepted(*dlg));
    // In both cases the failure is logged with the requested state, 1 for on and 0 for off.
    EXPECT_NE(log.text().find(std::string("CParameterPage::Save: SetAutoRun(") +
                              (c.enabledNow ? "0" : "1") + ") fail."),
              std::string::npos);
  }
}

// ---- With the main window ----------------------------------------------------------

TEST(SettingsWithWindow, AuthenticatedAppliesLogLevelAtOnceAndMinimiseAfterLogout) {
  test::WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  // A gateway network and a finished certification take the engine out of Idle, so the window
  // counts as logged in.
  dlg->process().setNetType(NetKind::Gateway);
  dlg->OnUserMessage(MSG_CERT_FINISH_SUCCEED, 0);
  ASSERT_NE(dlg->process().getState(), EngineState::Idle);
  ASSERT_EQ(dlg->process().AutoMin(), 0);
  ASSERT_EQ(GetLogLevel(), 7);

  // The dialog is built over the window's own Config.ini and platform, so its effects reach the
  // running window.
  auto settings = MakeSettingsDialog(*dlg, rig.services.configIni, &rig.platform());
  ASSERT_TRUE(test::ShowAndWait(settings.get()));
  // Index 4 selects level 4, applied at once as checked at 486.
  settings->page()->logLevelList()->setCurrentIndex(4);
  QTest::mouseClick(settings->page()->checkBox(CParameterPage::kAutoMin), Qt::LeftButton,
                    Qt::NoModifier, QPoint(5, 10));
  QTest::mouseClick(settings->page()->checkBox(CParameterPage::kPortalAuth), Qt::LeftButton,
                    Qt::NoModifier, QPoint(5, 10));
  QueueMessageBoxAnswer(kIdOk);
  QTest::mouseClick(settings->button(CConfigDlg::kOk), Qt::LeftButton);
  ASSERT_EQ(settings->result(), QDialog::Accepted);

  // At once: the log level and the PortalAuth check mark.
  EXPECT_EQ(GetLogLevel(), 4);
  // The tray menu is rebuilt before reading it, so its PortalAuth action shows the state just
  // saved.
  dlg->PrepareTrayMenu();
  bool portalChecked = false;
  for (QAction* a : dlg->trayMenu()->actions()) {
    if (a->data().toInt() == kCmdPortalAuth) portalChecked = a->isChecked();
  }
  EXPECT_TRUE(portalChecked);
  // Later: minimising after a login waits for the session's end.
  EXPECT_EQ(dlg->process().AutoMin(), 0);
  // While logged in, the new auto-minimise value is kept out of both the engine and the window's
  // settings.
  EXPECT_EQ(dlg->settings().cert.autoMin, 0);
  // OnOK ends the session; within ten seconds the engine then picks up the auto-minimise value,
  // and the log level saved earlier stays at 4.
  dlg->OnOK();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dlg->process().AutoMin() == 1; }, 10000));
  EXPECT_EQ(GetLogLevel(), 4);
  dlg->Shutdown();
  // Without the fixture's destructor, queued answers and recorded questions are cleared here.
  ClearMessageBoxAnswers();
  TakeAnsweredQuestions();
}

TEST(SettingsWithWindow, IdleWindowReadsTheSettingsBackAtOnce) {
  test::WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  // An idle engine is the case in which the saved settings are read back at once.
  ASSERT_EQ(dlg->process().getState(), EngineState::Idle);
  auto settings = MakeSettingsDialog(*dlg, rig.services.configIni, &rig.platform());
  ASSERT_TRUE(test::ShowAndWait(settings.get()));
  QTest::mouseClick(settings->page()->checkBox(CParameterPage::kAutoMin), Qt::LeftButton,
                    Qt::NoModifier, QPoint(5, 10));
  QueueMessageBoxAnswer(kIdOk);
  QTest::mouseClick(settings->button(CConfigDlg::kOk), Qt::LeftButton);
  ASSERT_EQ(settings->result(), QDialog::Accepted);
  // With no session running, both the engine and the window's settings show the new value right
  // after OK.
  EXPECT_EQ(dlg->process().AutoMin(), 1);
  EXPECT_EQ(dlg->settings().cert.autoMin, 1);
  dlg->Shutdown();
  ClearMessageBoxAnswers();
  TakeAnsweredQuestions();
}

}  // namespace
}  // namespace tarvox
