// The settings window driven as a user drives it: values typed into its
// fields, OK and Cancel clicked; the outcome read back from Config.ini, the
// Run value and the boxes the user was shown.
#include "frontend/win32/settings/settingsdialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/inistore.h"
#include "core/stringtable.h"
#include "core/windows/widetext.h"
#include "frontend/win32/dialogdriver.h"
#include "frontend/win32/kit/messagebox.h"
#include "platform/windows/winplatform.h"

namespace tarvox::win32 {
namespace {

using testing::Click;
using testing::ControlText;
using testing::DriveModal;
using testing::SetControlText;

// Fixture: a directory per test holding a seeded Config.ini, and a WindowsPlatform writing under a
// Run value name used only by these tests, with autorun cleared before each test.
class SettingsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearKitMessageBoxAnswers();
    dir_ = std::filesystem::temp_directory_path() /
           ("tarvox-settings-" + std::to_string(GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    ini_ = (dir_ / "Config.ini").string();
    // The seed is what the tests read back: LogDays 10 and DebugLevel 3 are checked on display,
    // every CertFlag digit starts at 0, and Signal25Diff is absent, so Stored returns -999 until
    // something writes it.
    std::ofstream(ini_) << "[Parameters]\r\nCertFlag=000000000000000\r\nDebugLevel=3\r\n"
                           "LogDays=10\r\nLowThresholdValue=-70\r\nSignalCap=10\r\n";
    options_.programPath = "C:\\Program Files\\Tarvox Assist\\tarvoxassist.exe";
    options_.runKeys.valueName = L"TarvoxAssistSettingsTest";
    platform_ = std::make_unique<WindowsPlatform>(options_);
    // With the Run value removed, the first box starts unchecked in every test that does not set
    // it itself.
    ASSERT_TRUE(platform_->SetAutoRun(false));
  }
  void TearDown() override {
    // Runs even after a failed test, so no Run value is left behind.
    platform_->SetAutoRun(false);
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(dir_, ignored);
    ClearKitMessageBoxAnswers();
  }

  // Opens the window, runs the script on it and returns how it ended.
  INT_PTR Run(const std::function<void(HWND window, HWND page)>& script) {
    // Autorun goes to the real platform, while portal-auth calls and saves are only recorded, to
    // be checked after the window has closed.
    ParameterEffects effects;
    effects.autoRun = platform_.get();
    effects.portalAuth = [this](bool on) { portalAuth_.push_back(on); };
    // The dialog lives only inside Run; each test learns the outcome from the file, the Run value
    // and the counters.
    CConfigDlg dlg(ini_, effects, [this] { ++saved_; });
    return DriveModal([&] { return dlg.DoModal(nullptr); },
                      [&](HWND window) { script(window, dlg.page()); });
  }

  // Reads the file afresh on each call, so it sees what the dialog wrote to disk; the -999 default
  // marks a key that is absent.
  int Stored(const char* key, int fallback = -999) const {
    return IniFile(ini_).Snapshot().GetInt(kParameters, key, fallback);
  }
  // Takes the recorded questions and clears them, so each call sees only the boxes shown since the
  // last one.
  static std::vector<std::string> BoxTexts() {
    std::vector<std::string> texts;
    for (const KitMessageBoxRequest& r : TakeKitMessageBoxQuestions()) texts.push_back(r.text);
    return texts;
  }

  std::filesystem::path dir_;
  std::string ini_;
  WindowsPlatformOptions options_;
  std::unique_ptr<WindowsPlatform> platform_;
  std::vector<bool> portalAuth_;
  int saved_ = 0;
};

TEST_F(SettingsDialog, ShowsTheStoredValuesAndSavesWhatTheUserTyped) {
  QueueKitMessageBoxAnswer(IDOK);  // "保存成功" or what stands for it
  const INT_PTR ended = Run([](HWND window, HWND page) {
    EXPECT_EQ(ControlText(page, kPageLogDays), "10");
    EXPECT_EQ(ControlText(page, kPageLowThresholdValue), "-70");
    EXPECT_EQ(SendDlgItemMessageW(page, kPageDebugLevel, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(IsDlgButtonChecked(page, kPageAutoRun), BST_UNCHECKED);
    // Both boxes start unchecked, so each click turns it on; the CertFlag checks below rely on
    // that.
    Click(page, kPageAutoRun);
    Click(page, kPageAutoMin);
    SendDlgItemMessageW(page, kPageDebugLevel, CB_SETCURSEL, 6, 0);
    // The spaces around 15 and the plus sign on 7 are accepted, and the values are stored as plain
    // integers.
    SetControlText(page, kPageLogDays, " 15 ");
    SetControlText(page, kPageLowThresholdValue, "-55");
    SetControlText(page, kPageSignalCap, "+7");
    SetControlText(page, kPageSignal25Diff, "12");
    Click(window, CConfigDlg::kOk);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{LoadStringById(StringId::SaveOk)});
  EXPECT_EQ(saved_, 1);
  EXPECT_EQ(Stored("LogDays"), 15);
  EXPECT_EQ(Stored("LowThresholdValue"), -55);
  EXPECT_EQ(Stored("SignalCap"), 7);
  EXPECT_EQ(Stored("Signal25Diff"), 12);
  EXPECT_EQ(Stored("DebugLevel"), 6);
  // PortalAuth is stored as 0 and its effect called once with false, though the test never touched
  // that setting.
  EXPECT_EQ(Stored("PortalAuth"), 0);
  EXPECT_EQ(portalAuth_, std::vector<bool>{false});
  // CertFlag is read back as a string of at most 16 characters and parsed; the two clicked boxes
  // set their digits.
  const CertFlags cert = ParseCertFlag(
      IniFile(ini_).Snapshot().GetString(kParameters, "CertFlag", "", 16));
  EXPECT_EQ(cert.autoStart, 1);
  EXPECT_EQ(cert.autoMin, 1);
  // The start with the system went to the Run value, quoted.
  EXPECT_EQ(RunValueText(options_.runKeys),
            std::optional<std::wstring>(L"\"C:\\Program Files\\Tarvox Assist\\tarvoxassist.exe\""));
}

TEST_F(SettingsDialog, TheRunValueDecidesTheFirstBoxAndUncheckingRemovesIt) {
  // The Run value is present while the file's digit is 0; the box follows the Run value.
  ASSERT_TRUE(platform_->SetAutoRun(true));  // the file's digit says 0
  QueueKitMessageBoxAnswer(IDOK);
  const INT_PTR ended = Run([](HWND window, HWND page) {
    EXPECT_EQ(IsDlgButtonChecked(page, kPageAutoRun), BST_CHECKED);
    Click(page, kPageAutoRun);
    Click(window, CConfigDlg::kOk);
  });
  EXPECT_EQ(ended, IDOK);
  EXPECT_EQ(RunValueText(options_.runKeys), std::nullopt);
}

TEST_F(SettingsDialog, RefusesValuesOutOfRangeAndKeepsTheWindowAndTheFile) {
  struct Case {
    int field;
    const char* typed;
    const char* refusal;
    bool focusesField;
  };
  // The range refusals leave the focus where it was, while text that is no integer (letters,
  // nothing, a number beyond int) puts the focus back in its field.
  const std::vector<Case> cases = {
      {kPageLogDays, "0", "日志保留天数必须是大于0的整数。", false},
      {kPageLowThresholdValue, "-49", "最优检测信号强度门限必须是[-100,-50]的负数。", false},
      {kPageLowThresholdValue, "-101", "最优检测信号强度门限必须是[-100,-50]的负数。", false},
      {kPageSignalCap, "0", "最优信号检测差值必须是大于0的整数。", false},
      {kPageSignal25Diff, "-3", "2G/5G信号换算差值必须是大于0的整数。", false},
      {kPageSignalCap, "abc", "请输入一个整数。", true},
      {kPageLogDays, "", "请输入一个整数。", true},
      {kPageSignal25Diff, "99999999999", "请输入一个整数。", true},
  };
  for (const Case& c : cases) {
    // Each case shows exactly one refusal box, so exactly one answer is queued per case.
    QueueKitMessageBoxAnswer(IDOK);
    bool stayedOpen = false;
    bool focused = false;
    const INT_PTR ended = Run([&](HWND window, HWND page) {
      SetControlText(page, c.field, c.typed);
      Click(window, CConfigDlg::kOk);
      // Sampled right after OK: a window still visible means OK was refused.
      stayedOpen = IsWindowVisible(window) != FALSE;
      focused = GetFocus() == GetDlgItem(page, c.field);
      // Cancel is needed to end the modal loop after a refused OK.
      Click(window, CConfigDlg::kCancel);
    });
    EXPECT_EQ(ended, IDCANCEL) << c.typed;
    EXPECT_TRUE(stayedOpen) << c.typed;
    EXPECT_EQ(focused, c.focusesField) << c.typed;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.refusal}) << c.typed;
    // LogDays still 10 and Signal25Diff still absent: a refused OK writes none of the page.
    EXPECT_EQ(Stored("LogDays"), 10) << c.typed;
    EXPECT_EQ(Stored("Signal25Diff"), -999) << c.typed;  // nothing was written
  }
  EXPECT_EQ(saved_, 0);
}

TEST_F(SettingsDialog, ShowsItsTextsInTheUsersLanguage) {
  // The language is switched before the dialog opens, so the window builds its texts in English.
  SetCatalogLanguage(UiLanguage::English);
  std::string ok;
  std::string autoRun;
  wchar_t caption[64] = {};
  Run([&](HWND window, HWND page) {
    ok = ControlText(window, CConfigDlg::kOk);
    autoRun = ControlText(page, kPageAutoRun);
    GetWindowTextW(window, caption, 64);
    Click(window, CConfigDlg::kCancel);
  });
  // Restored before the checks, so the process-wide language is Chinese again for the tests that
  // follow.
  SetCatalogLanguage(UiLanguage::SimplifiedChinese);
  EXPECT_EQ(ok, CatalogText("TarvoxAssist", "确定", UiLanguage::English));
  EXPECT_EQ(autoRun, CatalogText("TarvoxAssist", "开机后自动运行", UiLanguage::English));
  // Makes sure the English text differs from the Chinese one, otherwise the check above would
  // prove nothing.
  EXPECT_NE(autoRun, "开机后自动运行");
  EXPECT_EQ(Narrow(caption), CatalogText("TarvoxAssist", "认证设置", UiLanguage::English));
}

TEST_F(SettingsDialog, EscapeCancelsWithoutWriting) {
  const INT_PTR ended = Run([](HWND, HWND page) {
    SetControlText(page, kPageLogDays, "30");
    HWND field = GetDlgItem(page, kPageLogDays);
    SetFocus(field);
    // Posted to the focused field, as a real key press arrives; Escape ends the window with
    // IDCANCEL, and nothing is written.
    PostMessageW(field, WM_KEYDOWN, VK_ESCAPE, 0);
  });
  EXPECT_EQ(ended, IDCANCEL);
  EXPECT_EQ(Stored("LogDays"), 10);
  EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
}  // namespace tarvox::win32
