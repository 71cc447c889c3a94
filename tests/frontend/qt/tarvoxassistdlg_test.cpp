// The main window driven as a user would, on the simulated platform with a
// scripted engine side: start-up, output pane, tray, heights, commands,
// selections and the account handed to the engine.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <thread>

#include "core/inistore.h"
#include "engine/login/traylook.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/mainwindow/tarvoxassistapp.h"
#include "frontend/qt/window_test_util.h"

namespace tarvox {
namespace {

using test::Find;
using test::Text;
using test::WindowRig;

TEST(MainWindowStart, StepsRunInOrderAndEndInTheLoginView) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  const std::string log = rig.log();
  std::vector<std::string> marks = {"MainDialog OnInitDialog.."};
  for (const char* step : {"InitInterface", "ReadConfig", "InitAccountList", "InitServiceList",
                           "InitAdapterList", "InitTrayIcon"}) {
    marks.push_back(std::string("BEGIN MyInitDialog ") + step + "()");
    marks.push_back(std::string("END MyInitDialog ") + step + "()");
  }
  marks.push_back("os_name:'Debian GNU/Linux 12 (bookworm), 64-bit'");
  marks.push_back("TarvoxAssistDlg::OK2");
  marks.push_back("Process startCert()...");
  size_t at = 0;
  for (const auto& mark : marks) {
    const size_t found = log.find(mark, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << mark << "\n" << log;
    at = found + mark.size();
  }
  // Every timer of the start that later parts of the client tick on.
  for (int id : {kTimerAuthCheck, kTimerVersionCheck, kTimerDeleteLogs, kTimerAddrChange,
                 kTimerDiskSpace, kTimerGameConfig, kTimerMemoryTrim}) {
    EXPECT_TRUE(dlg->IsTimerActive(id)) << id;
  }
  EXPECT_EQ(dlg->height(), dlg->normalHeight());
  EXPECT_EQ(Find<CRButton>(dlg.get(), kIdcOutputToggle)->text(), Text(109));
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Tarvox认证客户端"));
  EXPECT_EQ(dlg->trayIconId(), kIconOffline);
  // No Tarvox network here, and no Internet either: the login view.
  EXPECT_FALSE(Find<QLineEdit>(dlg.get(), kIdcAccount)->isHidden());
  EXPECT_TRUE(Find<QLabel>(dlg.get(), kIdcLabelOnline)->isHidden());
  EXPECT_TRUE(Find<QComboBox>(dlg.get(), kIdcGameFilter)->isHidden());
  EXPECT_EQ(Find<CRButton>(dlg.get(), kIdcAuth)->text(), Text(155));
  EXPECT_EQ(dlg->statusText(), Text(171));
  // The adapter was selected and its kind decided from its line.
  EXPECT_EQ(Find<QComboBox>(dlg.get(), kIdcAdapter)->currentText(),
            QStringLiteral("无线:Sim Wi-Fi (Wireless)"));
  EXPECT_EQ(dlg->adapterType(), kAdapterWireless);
  // The window menu's own items, in their order.
  std::vector<int> items;
  for (QAction* a : dlg->windowMenu()->actions()) {
    if (!a->isSeparator()) items.push_back(a->data().toInt());
  }
  EXPECT_EQ(items,
            (std::vector<int>{kSysAccountInfo, kSysSettings, kSysDetect, kSysPing, kSysGameLine,
                              kSysAbout, kSysHelp, kSysCheckUpdate, kSysOpenLog, kSysStatusRow}));
  // The shop links exist from the start, for the engine's recharge prompt.
  EXPECT_EQ(dlg->RechargeUrl(), "http://login.tarvox.invalid/shop/wifi/charge");
}

TEST(MainWindowStart, CaptionFromConfigAndPasswordNeverLogged) {
  WindowRig rig(test::OneAdapterJson(),
                "[Parameters]\nDebugLevel=7\nCaption=校园网客户端\nLatestUsername=alice\n");
  rig.store().Store("alice", "pa55-secret");
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("校园网客户端"));
  EXPECT_EQ(Find<QLineEdit>(dlg.get(), kIdcAccount)->text(), QStringLiteral("alice"));
  EXPECT_EQ(Find<QLineEdit>(dlg.get(), kIdcPassword)->text(), QStringLiteral("pa55-secret"));
  std::string name, password;
  ASSERT_TRUE(dlg->GetAccount(name, password));
  dlg->Shutdown();
  const std::string log = rig.log();
  EXPECT_EQ(log.find("pa55-secret"), std::string::npos) << log;
  EXPECT_NE(log.find("m_password=<hidden>"), std::string::npos);
  // Start and end leave a complete record: the end is logged, the log saved.
  EXPECT_NE(log.find("MainDialog OnDestroy.."), std::string::npos);
  EXPECT_EQ(IniFile(rig.services.profileIni).GetInt("AUTHLOG", "Entries", -1), 5);
  EXPECT_EQ(rig.configText().find("pa55-secret"), std::string::npos);
}

TEST(MainWindowOutput, PaneEmptiesAfterFiveHundredLines) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  Find<CRButton>(dlg.get(), kIdcClear)->click();
  EXPECT_EQ(dlg->outputText(), Text(StringId::Welcome));
  // The welcome line and 499 more: 500 lines, not yet more than 500.
  for (int i = 1; i <= 499; ++i) dlg->Output("line " + std::to_string(i), kOutputPane);
  dlg->Output("line 500", kOutputPane);
  EXPECT_EQ(dlg->outputLineCount(), 501);
  EXPECT_TRUE(dlg->outputText().startsWith(Text(StringId::Welcome)));
  // Now above 500: emptied to the notice, then the new line.
  dlg->Output("<b>server</b> & text", kOutputStatus);
  EXPECT_EQ(dlg->outputText(), QStringLiteral(":: 输出超过 500, 自动清空。\n<b>server</b> & text"));
  EXPECT_EQ(Find<QPlainTextEdit>(dlg.get(), kIdcOutput)->toPlainText(), dlg->outputText());
  // Mode 0 shows the text on the status line as it stands, never as markup.
  auto* status = Find<QLabel>(dlg.get(), kIdcStatusLine);
  EXPECT_EQ(status->text(), QStringLiteral("<b>server</b> & text"));
  EXPECT_EQ(status->textFormat(), Qt::PlainText);
  dlg->Output("pane only", kOutputPane);
  EXPECT_EQ(status->text(), QStringLiteral("<b>server</b> & text"));
}

TEST(MainWindowTray, IconAndTipFollowTheState) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  struct Case {
    int state;
    int netType;
    int icon;
    int tip;
  };
  const Case cases[] = {
      {0, 0, kIconOffline, 125}, {0, 1, kIconOffline, 239}, {0, 2, kIconOffline, 239},
      {1, 1, kIconBusy, 126},    {2, 1, kIconBusy, 127},    {3, 1, kIconBusy, 128},
      {5, 1, kIconBusy, 130},    {7, 0, kIconMain, 238},    {4, 1, kIconMain, 129},
      {6, 1, kIconMain, 129},
  };
  for (const Case& c : cases) {
    dlg->process().setNetType(static_cast<NetKind>(c.netType));
    dlg->process().setState(static_cast<EngineState>(c.state));
    dlg->ChangeTrayIcon();
    EXPECT_EQ(dlg->trayIconId(), c.icon) << c.state << "/" << c.netType;
    EXPECT_EQ(dlg->trayTip(), Text(c.tip)) << c.state << "/" << c.netType;
    EXPECT_EQ(dlg->trayIcon()->toolTip(), Text(c.tip));
  }
  // The connect item of the tray menu follows the state too.
  auto connectText = [&] {
    dlg->PrepareTrayMenu();
    for (QAction* a : dlg->trayMenu()->actions()) {
      if (a->data().toInt() == kCmdConnect) return a->text();
    }
    return QString();
  };
  dlg->process().setState(EngineState::Online);
  EXPECT_EQ(connectText(), Text(153));
  dlg->process().setState(EngineState::OtherInternet);
  EXPECT_EQ(connectText(), Text(237));
  dlg->process().setState(EngineState::Idle);
  dlg->process().setNetType(NetKind::Unknown);
  EXPECT_EQ(connectText(), Text(237));
  dlg->process().setNetType(NetKind::Gateway);
  EXPECT_EQ(connectText(), QStringLiteral("认证上网(&C)\tALT+C"));
}

TEST(MainWindowTray, OneClickTogglesLaterDoubleClickAtOnceAndOnlyOnce) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->show();
  ASSERT_TRUE(dlg->isVisible());

  // One click: nothing yet, then the toggle after 300 ms hides the window.
  dlg->OnTrayActivated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(dlg->IsTimerActive(kTimerTrayClick));
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->isVisible(); }, 2000));
  EXPECT_FALSE(dlg->IsTimerActive(kTimerTrayClick));

  // A double click (its first click included) shows it at once, once.
  dlg->OnTrayActivated(QSystemTrayIcon::Trigger);
  dlg->OnTrayActivated(QSystemTrayIcon::DoubleClick);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(dlg->IsTimerActive(kTimerTrayClick));
  QTest::qWait(2 * kPeriodTrayClickMs);
  EXPECT_TRUE(dlg->isVisible());

  // The second start's command toggles the same way.
  dlg->OnCommand(kCmdShowHide);
  EXPECT_FALSE(dlg->isVisible());
  dlg->OnCommand(kCmdShowHide);
  EXPECT_TRUE(dlg->isVisible());
}

TEST(MainWindowTray, WithoutATrayTheWindowMinimisesInsteadOfHiding) {
  WindowRig rig;
  rig.services.trayAvailable = false;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->show();
  dlg->ToTray(TrayMove::Hide);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_TRUE(dlg->isMinimized());
  dlg->ToTray(TrayMove::Toggle);
  EXPECT_FALSE(dlg->isMinimized());
  EXPECT_NE(rig.log().find("the desktop offers no system tray"), std::string::npos);
}

TEST(MainWindowHeights, OutputPaneAndStatusRow) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  const int full = dlg->fullHeight();
  const int normal = dlg->normalHeight();
  const int compact = dlg->compactHeight();
  EXPECT_GT(full, normal);
  EXPECT_GT(normal, compact);
  auto* toggle = Find<CRButton>(dlg.get(), kIdcOutputToggle);
  const int width = dlg->width();
  toggle->click();
  EXPECT_EQ(dlg->height(), full);
  EXPECT_EQ(toggle->text(), Text(110));
  toggle->click();
  EXPECT_EQ(dlg->height(), normal);
  EXPECT_EQ(toggle->text(), Text(109));

  // The status row: off shrinks to the compact height, on brings it back.
  ASSERT_TRUE(dlg->showStatus());
  dlg->OnCommand(kCmdStatusRow);
  EXPECT_FALSE(dlg->showStatus());
  EXPECT_EQ(dlg->height(), compact);
  dlg->OnCommand(kCmdStatusRow);
  EXPECT_TRUE(dlg->showStatus());
  EXPECT_EQ(dlg->height(), normal);
  EXPECT_EQ(dlg->width(), width);
}

TEST(MainWindowHeights, ModalDialogsCollapseAndRestoreThePane) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->show();
  int heightInside = -1;
  dlg->SetDialogFactory(kCmdAbout, [&](CTarvoxAssistDlg& owner) {
    auto about = std::make_unique<CRDialog>(101, &owner);
    QDialog* raw = about.get();
    QTimer::singleShot(0, raw, [&, raw] {
      heightInside = owner.height();
      raw->accept();
    });
    return about;
  });

  // Pane open: closed for the dialog's lifetime, open again afterwards.
  Find<CRButton>(dlg.get(), kIdcOutputToggle)->click();
  ASSERT_EQ(dlg->height(), dlg->fullHeight());
  dlg->OnCommand(kCmdAbout);
  EXPECT_EQ(heightInside, dlg->normalHeight());
  EXPECT_EQ(dlg->height(), dlg->fullHeight());

  // The account window the same way; it shows the five values read-only.
  QString firstField;
  bool readOnly = false;
  QTimer::singleShot(0, dlg.get(), [&] {
    heightInside = dlg->height();
    auto* box = qobject_cast<CAccountDlg*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    firstField = box->field(CAccountDlg::kFirstField)->text();
    readOnly = box->field(3212)->isReadOnly();
    box->findChild<CRButton*>(QStringLiteral("1"))->click();
  });
  dlg->OnCommand(kSysAccountInfo);
  EXPECT_EQ(heightInside, dlg->normalHeight());
  EXPECT_EQ(dlg->height(), dlg->fullHeight());
  EXPECT_TRUE(readOnly);
  EXPECT_EQ(firstField, QString());

  // Pane closed: nothing to collapse.
  Find<CRButton>(dlg.get(), kIdcOutputToggle)->click();
  dlg->OnCommand(kCmdAbout);
  EXPECT_EQ(heightInside, dlg->normalHeight());
  EXPECT_EQ(dlg->height(), dlg->normalHeight());
}

TEST(MainWindowCommands, HelpAndLogMissingAndExitQuestion) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  ClearMessageBoxAnswers();
  QueueMessageBoxAnswer(kIdOk);
  dlg->OnCommand(kCmdHelp);  // no help.chm beside the program
  auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, Text(108));
  EXPECT_EQ(asked[0].style, kMbIconWarning);

  // A help file that is there is handed to the platform.
  test::WriteAll(rig.dir().file("help.chm"), "help");
  dlg->OnCommand(kIdcHelp);
  EXPECT_TRUE(TakeAnsweredQuestions().empty());
  ASSERT_FALSE(rig.platform().openedTargets().empty());
  EXPECT_EQ(rig.platform().openedTargets().back(), rig.dir().file("help.chm"));

  // No log file today in the log folder: string 501.
  QueueMessageBoxAnswer(kIdOk);
  dlg->OnCommand(kCmdOpenLog);
  asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, Text(501));

  // Exit asks first; Cancel keeps the window.
  bool ended = false;
  QObject::connect(dlg.get(), &CTarvoxAssistDlg::ended, [&] { ended = true; });
  dlg->show();
  QueueMessageBoxAnswer(kIdCancel);
  dlg->OnCommand(kCmdExit);
  asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, Text(StringId::CloseConfirm));
  EXPECT_EQ(asked[0].style, kMbOkCancel | kMbIconQuestion);
  EXPECT_FALSE(ended);
  EXPECT_TRUE(dlg->isVisible());
  QueueMessageBoxAnswer(kIdOk);
  dlg->close();  // the caption's close button
  EXPECT_TRUE(ended);
  EXPECT_FALSE(dlg->isVisible());
}

TEST(MainWindowCommands, PortalAuthToggleAndConsoleSquare) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->OnCommand(kCmdPortalAuth);
  EXPECT_EQ(dlg->statusText(), Text(3316));
  EXPECT_NE(rig.configText().find("PortalAuth=1"), std::string::npos);
  dlg->OnCommand(kCmdPortalAuth);
  EXPECT_EQ(dlg->statusText(), Text(3317));
  EXPECT_NE(rig.configText().find("PortalAuth=0"), std::string::npos);

  dlg->show();
  const int before = ConsoleToggleCount();
  const QPoint client = dlg->clientRect().topLeft();
  QTest::mouseDClick(dlg.get(), Qt::RightButton, {}, client + QPoint(40, 200));
  EXPECT_EQ(ConsoleToggleCount(), before + 1);
  QTest::mouseDClick(dlg.get(), Qt::RightButton, {}, client + QPoint(80, 200));
  QTest::mouseDClick(dlg.get(), Qt::LeftButton, {}, client + QPoint(40, 200));
  EXPECT_EQ(ConsoleToggleCount(), before + 1);
}

TEST(MainWindowSelections, SavedServiceAndSelectionsWrittenBeforeALogin) {
  struct Case {
    const char* saved;
    int index;
  };
  for (const Case& c : {Case{"中国联通", 2}, Case{"联通", 0}, Case{"中国电信", 3}, Case{"", 0}}) {
    WindowRig rig(test::OneAdapterJson(),
                  std::string("[Parameters]\nDebugLevel=7\nDefaultService=") + c.saved +
                      "\nLatestUsername=bob\nDefaultGameFilter=exit-7\n");
    auto dlg = rig.Started();
    ASSERT_TRUE(dlg);
    EXPECT_EQ(Find<QComboBox>(dlg.get(), kIdcService)->currentIndex(), c.index) << c.saved;
    EXPECT_EQ(dlg->form().serviceText, kServiceNames[static_cast<size_t>(c.index)]);
    // The login at start saved the selections; without an exit list the
    // saved exit stays as it was.
    IniFile config(rig.services.configIni);
    EXPECT_EQ(config.GetString(kParameters, "DefaultService", "?", 60),
              kServiceNames[static_cast<size_t>(c.index)]);
    EXPECT_EQ(config.GetString(kParameters, "DefaultAdapter", "?", 60), dlg->form().adapterName);
    EXPECT_EQ(config.GetString(kParameters, "LatestUsername", "?", 60), "bob");
    EXPECT_EQ(config.GetString(kParameters, "DefaultGameFilter", "?", 128), "exit-7");
    EXPECT_EQ(dlg->defaultGameFilter(), "exit-7");
  }
}

TEST(MainWindowSelections, ExitListSelectsTheSavedExit) {
  WindowRig rig(test::OneAdapterJson(), "[Parameters]\nDebugLevel=7\nDefaultGameFilter=gx-3\n");
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  ASSERT_EQ(dlg->gameFilterList(), nullptr);
  EXPECT_FALSE(dlg->GetGameFilter());
  dlg->InitGameFilterList({{"gx-1", "电信出口"}, {"gx-2", "联通出口"}, {"gx-3", "移动出口"}});
  auto* exits = Find<QComboBox>(dlg.get(), kIdcGameFilter);
  EXPECT_EQ(exits->currentIndex(), 2);
  EXPECT_EQ(exits->currentText(), QStringLiteral("移动出口"));
  EXPECT_EQ(dlg->form().gameFilterId, "gx-3");
  EXPECT_TRUE(dlg->GetGameFilter());
  // The configuration drops that exit: the rebuilt list selects the first.
  dlg->InitGameFilterList({{"gx-1", "电信出口"}, {"gx-2", "联通出口"}});
  EXPECT_EQ(exits->currentIndex(), 0);
  EXPECT_EQ(dlg->form().gameFilterId, "gx-1");
}

TEST(MainWindowAccount, WorkerThreadsReadTheFormNotTheWidgets) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  auto* account = Find<QLineEdit>(dlg.get(), kIdcAccount);
  auto* password = Find<QLineEdit>(dlg.get(), kIdcPassword);
  account->clear();
  password->clear();

  auto askFromWorker = [&](std::string& name, std::string& pw) {
    bool ok = false;
    std::thread worker([&] { ok = dlg->GetAccount(name, pw); });
    worker.join();
    return ok;
  };
  std::string name, pw;
  EXPECT_FALSE(askFromWorker(name, pw));
  QTest::keyClicks(account, QStringLiteral(" 13800001111 "));
  EXPECT_FALSE(askFromWorker(name, pw));  // still no password
  QTest::keyClicks(password, QStringLiteral("p&ss word"));
  ASSERT_TRUE(askFromWorker(name, pw));
  EXPECT_EQ(name, " 13800001111 ");  // passed on unchanged
  EXPECT_EQ(pw, "p&ss word");

  // A new account rebuilds the links on the UI thread.
  auto* forgot = Find<CHyperLink>(dlg.get(), kIdcForgot);
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return forgot->url().contains(QStringLiteral("13800001111")); }));
  EXPECT_TRUE(forgot->url().endsWith(QStringLiteral("phone=+13800001111+")))
      << forgot->url().toStdString();

  // Typing while a worker reads: each read sees a whole state of the form.
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      std::string n, p;
      if (dlg->GetAccount(n, p) && p != "p&ss word" && p.rfind("p&ss word", 0) != 0) {
        ADD_FAILURE() << p;
      }
    }
  });
  QTest::keyClicks(password, QStringLiteral("xyz"));
  stop.store(true);
  reader.join();
  EXPECT_EQ(rig.log().find("p&ss word"), std::string::npos);
}

}  // namespace
}  // namespace tarvox
