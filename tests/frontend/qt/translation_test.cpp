// The windows in each language the client speaks: every fixed text fits the
// box its window gives it, and the main window is rendered in each language
// beside the Simplified Chinese one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <algorithm>

#include "core/catalogue.h"
#include "crashreporterdlg.h"
#include "frontend/qt/account/accountdlg.h"
#include "frontend/qt/detection/detectdialog.h"
#include "frontend/qt/kit/uitext.h"
#include "frontend/qt/kit_test_util.h"
#include "frontend/qt/ping/pingwindow.h"
#include "frontend/qt/settings/settingsdialog.h"
#include "frontend/qt/update/updatewindows.h"
#include "frontend/qt/window_test_util.h"
#include "platform/sim/simplatform.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

struct Language {
  UiLanguage language;
  const char* suffix;
};
constexpr Language kLanguages[] = {{UiLanguage::SimplifiedChinese, "zh_CN"},
                                   {UiLanguage::TraditionalChinese, "zh_TW"},
                                   {UiLanguage::English, "en"}};

// The client's language for one test, as start-up would set it.
class ScopedLanguage {
 public:
  explicit ScopedLanguage(UiLanguage language) { Use(language); }
  ~ScopedLanguage() { Use(UiLanguage::SimplifiedChinese); }
  ScopedLanguage(const ScopedLanguage&) = delete;
  ScopedLanguage& operator=(const ScopedLanguage&) = delete;

 private:
  static void Use(UiLanguage language) {
    SetUiLanguage(language);
    SetCatalogLanguage(language);
    InstallUiTranslator();
  }
};

void Save(QWidget* widget, const std::string& name) {
  const QString dir = QStringLiteral(TARVOX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(widget->grab().save(dir + QLatin1Char('/') + QString::fromStdString(name)));
}

// A label or button shows "&A" as an underlined A.
QString WithoutMnemonic(QString text) {
  text.replace(QLatin1String("&&"), QLatin1String("\x01"));
  text.remove(QLatin1Char('&'));
  text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
  return text;
}

// Every text of the window that its box cuts off, or that lies partly outside
// the window; a control that was never placed is never shown.
std::vector<std::string> CutTexts(QWidget* window, const std::vector<QWidget*>& skip = {}) {
  std::vector<std::string> cut;
  const QRect windowRect = window->rect();
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->testAttribute(Qt::WA_Resized) || std::find(skip.begin(), skip.end(), w) != skip.end())
      continue;
    QString text;
    bool fits = true;
    if (auto* box = qobject_cast<QCheckBox*>(w)) {
      text = box->text();
      fits = box->sizeHint().width() <= box->width();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = WithoutMnemonic(button->text());
      fits = button->fontMetrics().horizontalAdvance(text) + 8 <= button->width();
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      text = label->text();
      const QRect room = label->contentsRect();
      const int flags =
          static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
      const QRect need = label->fontMetrics().boundingRect(room, flags, text);
      fits = need.width() <= room.width() && need.height() <= room.height();
    } else {
      continue;
    }
    if (text.isEmpty()) continue;
    const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
    if (!fits || !windowRect.contains(inWindow)) {
      cut.push_back(text.toStdString() + (fits ? " (outside the window)" : " (cut off)"));
    }
  }
  return cut;
}

std::string Joined(const std::vector<std::string>& texts) {
  std::string all;
  for (const std::string& t : texts) all += "\n  " + t;
  return all;
}

TEST(Translation, MainWindowTextsFitInEveryLanguage) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.suffix);
    ScopedLanguage language(l.language);
    test::WindowRig rig;
    auto dlg = rig.Started();
    ASSERT_TRUE(dlg);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    // The login button speaks the language.
    EXPECT_EQ(test::Find<CRButton>(dlg.get(), kIdcAuth)->text().toStdString(),
              LoadStringById(StringId::Login));
    // The status line and the output pane show what the engine said, server
    // texts included; they are no fixed texts.
    const std::vector<QWidget*> running = {test::Find<QLabel>(dlg.get(), kIdcStatusLine)};
    EXPECT_EQ(CutTexts(dlg.get(), running), std::vector<std::string>{})
        << Joined(CutTexts(dlg.get(), running));
    // The status line shows the engine's progress texts one at a time. Some
    // texts as written are longer than the line; no translation is cut where
    // the text as written is not.
    QLabel* statusLine = test::Find<QLabel>(dlg.get(), kIdcStatusLine);
    const QRect room = statusLine->contentsRect();
    const int flags = static_cast<int>(statusLine->alignment());
    const auto fits = [&](const std::string& text) {
      return statusLine->fontMetrics()
                 .boundingRect(room, flags, QString::fromStdString(text))
                 .width() <= room.width();
    };
    for (StringId id : {StringId::Connected,         StringId::ConnectedNeedsLogin,
                        StringId::GatewayNetwork,    StringId::IdentityCheckStarted,
                        StringId::IdentityChecked,   StringId::IntranetOnly,
                        StringId::LoggedOut,         StringId::LoginFailed,
                        StringId::LoginSucceeded,    StringId::LoginSucceededIntranet,
                        StringId::LogoutFailed,      StringId::NeedLoginAgain,
                        StringId::NoInternet,        StringId::NotTarvox,
                        StringId::OnlineNow,         StringId::PortalNetwork,
                        StringId::PutOffline,        StringId::ReplyTimeout,
                        StringId::SwitchingToTarvox, StringId::Welcome}) {
      if (fits(LoadStringForLog(id))) {
        EXPECT_TRUE(fits(LoadStringById(id))) << LoadStringById(id);
      }
    }
    Save(dlg.get(), std::string("main_window_") + l.suffix + ".png");
    dlg->Shutdown();
  }
}

TEST(Translation, DialogTextsFitInEveryLanguage) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.suffix);
    ScopedLanguage language(l.language);
    test::TempDir dir;
    test::WriteAll(dir.file("platform.json"), R"({"adapters": []})");
    test::WriteAll(dir.file("Config.ini"), "[Parameters]\nDebugLevel=6\n");
    SimPlatform platform(dir.file("platform.json"));
    ParameterEffects effects;
    effects.autoRun = &platform;
    CConfigDlg settings(dir.file("Config.ini"), effects, nullptr);
    ASSERT_TRUE(test::ShowAndWait(&settings));
    EXPECT_EQ(CutTexts(&settings), std::vector<std::string>{}) << Joined(CutTexts(&settings));
    Save(&settings, std::string("settings_dialog_") + l.suffix + ".png");

    PingWindowServices pingServices;
    pingServices.profileIni = dir.file("Profile.ini");
    pingServices.beep = [] {};
    CWinPingDlg ping(pingServices);
    ASSERT_TRUE(test::ShowAndWait(&ping));
    EXPECT_EQ(CutTexts(&ping), std::vector<std::string>{}) << Joined(CutTexts(&ping));

    GameAccount account;
    account.account = "alice";
    account.accountType = "student";
    account.wirelessExpiry = account.wiredExpiry = account.gameExpiry = "2027-06-30";
    CAccountDlg accountDlg(account);
    ASSERT_TRUE(test::ShowAndWait(&accountDlg));
    EXPECT_EQ(CutTexts(&accountDlg), std::vector<std::string>{}) << Joined(CutTexts(&accountDlg));

    CDetectDlg detect{DetectWindowServices{}};
    ASSERT_TRUE(test::ShowAndWait(&detect));
    EXPECT_EQ(CutTexts(&detect), std::vector<std::string>{}) << Joined(CutTexts(&detect));
    Save(&detect, std::string("detect_window_") + l.suffix + ".png");

    CAboutDlg about(nullptr, "400-000-0009");
    ASSERT_TRUE(test::ShowAndWait(&about));
    EXPECT_EQ(CutTexts(&about), std::vector<std::string>{}) << Joined(CutTexts(&about));

    // Not shown: showing it starts the installer. Its texts are placed all
    // the same.
    CAutoUpdateDlg update(InstallerSettings{}, [] {});
    EXPECT_EQ(CutTexts(&update), std::vector<std::string>{}) << Joined(CutTexts(&update));

    CCrashReporterDlg reporter({});
    ASSERT_TRUE(test::ShowAndWait(&reporter));
    // With the part for more information open, every text is in the window.
    qobject_cast<QAbstractButton*>(reporter.control(CCrashReporterDlg::kMore))->click();
    EXPECT_EQ(CutTexts(&reporter), std::vector<std::string>{}) << Joined(CutTexts(&reporter));
    Save(&reporter, std::string("crash_reporter_") + l.suffix + ".png");
  }
}

TEST(Translation, CrashReporterTextsFitInEveryLanguage) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.suffix);
    ScopedLanguage language(l.language);
    CCrashReporterDlg reporter({});
    ASSERT_TRUE(test::ShowAndWait(&reporter));
    // The short window ends above the lower part, which it does not show.
    std::vector<QWidget*> lower;
    for (QWidget* w : reporter.findChildren<QWidget*>()) {
      if (w->mapTo(&reporter, QPoint(0, 0)).y() >= reporter.height()) lower.push_back(w);
    }
    EXPECT_EQ(CutTexts(&reporter, lower), std::vector<std::string>{})
        << Joined(CutTexts(&reporter, lower));
    // The lower part and the window that shows what would be sent.
    qobject_cast<QAbstractButton*>(reporter.control(CCrashReporterDlg::kMore))->click();
    EXPECT_EQ(CutTexts(&reporter), std::vector<std::string>{}) << Joined(CutTexts(&reporter));
    Save(&reporter, std::string("crashreporter_") + l.suffix + ".png");
    qobject_cast<QAbstractButton*>(reporter.control(CCrashReporterDlg::kDetails))->click();
    QDialog* details = reporter.detailsView();
    ASSERT_TRUE(details != nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(details));
    EXPECT_EQ(CutTexts(details), std::vector<std::string>{}) << Joined(CutTexts(details));
    details->accept();
  }
}

// Texts nobody translated yet show as written, never empty.
TEST(Translation, UntranslatedTextShowsAsWritten) {
  ScopedLanguage language(UiLanguage::English);
  EXPECT_EQ(UiText("TarvoxAssist", "清空"), QStringLiteral("Clear"));
  EXPECT_EQ(UiText("TarvoxAssist", "一段新的文字"), QStringLiteral("一段新的文字"));
  EXPECT_EQ(UiText("没有的上下文", "清空"), QStringLiteral("清空"));
}

}  // namespace
}  // namespace tarvox
