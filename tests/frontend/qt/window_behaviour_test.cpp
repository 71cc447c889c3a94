// What the main window does with the engine's results, the button, the
// address watch and its timers. Timer ticks are driven through OnTimer, so no
// test waits for a period to pass.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QThread>
#include <set>

#include "core/stringtable.h"
#include "engine/login/actions.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/window_test_util.h"

namespace tarvox {
namespace {

using test::Find;
using test::Text;
using test::WindowRig;

bool StatusViewShown(CTarvoxAssistDlg& dlg) {
  return !Find<QLabel>(&dlg, kIdcLabelOnline)->isHidden();
}

QString ButtonText(CTarvoxAssistDlg& dlg) { return Find<CRButton>(&dlg, kIdcAuth)->text(); }
bool ButtonEnabled(CTarvoxAssistDlg& dlg) { return Find<CRButton>(&dlg, kIdcAuth)->isEnabled(); }
QString ClockText(CTarvoxAssistDlg& dlg) { return Find<QLabel>(&dlg, kIdcOnlineTime)->text(); }

// The texts of the boxes asked since the last call (answered from the queue).
std::vector<QString> AskedTexts() {
  QTest::qWait(50);  // boxes are queued onto the UI thread
  std::vector<QString> texts;
  for (const MessageBoxRequest& r : TakeAnsweredQuestions()) texts.push_back(r.text);
  return texts;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

CRMessageBox* OpenBox() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* box = qobject_cast<CRMessageBox*>(w); box && box->isVisible()) return box;
  }
  return nullptr;
}

int OpenBoxes() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<CRMessageBox*>(w) && w->isVisible()) ++n;
  }
  return n;
}

// A started window that has just logged in on a gateway network.
std::unique_ptr<CTarvoxAssistDlg> StartedOnline(WindowRig& rig) {
  auto dlg = rig.Started();
  if (dlg) {
    dlg->process().setNetType(NetKind::Gateway);
    dlg->OnUserMessage(MSG_CERT_FINISH_SUCCEED, 0);
  }
  return dlg;
}

struct ResultCase {
  const char* name;
  uint32_t code;
  intptr_t param;
  int stateBefore;
  int button;      // string id of the button text afterwards; 0: not checked
  bool enabled;    // the button afterwards
  int state;       // engine state afterwards
  bool statusView;
  int statusLine;  // string id of the status line afterwards; 0: not checked
  int box;         // string id of the box asked; 0: none
  bool clockRuns;  // timer 1139 afterwards
};

TEST(MainWindowResults, EveryNotificationReachesItsTextsAndViews) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  const ResultCase cases[] = {
      {"begin", MSG_CERT_BEGIN, 0, 0, 195, false, 0, false, 0, 0, false},
      {"end", MSG_CERT_END, 0, 0, 196, false, 0, false, 0, 0, false},
      {"net type 1", MSG_CERT_OUTPUT_NET_TYPE, 1, 0, 0, false, 0, false, 3319, 0, false},
      {"net type 2", MSG_CERT_OUTPUT_NET_TYPE, 2, 0, 0, false, 0, false, 3318, 0, false},
      {"identity", MSG_CERT_IDENTITY, 0, 0, 0, false, 0, false, 177, 0, false},
      {"challenge", MSG_CERT_CHALLENGE, 0, 0, 0, false, 0, false, 178, 0, false},
      {"account invalid", MSG_CERT_ACCOUNT_INVALID, 0, 1, 155, true, 0, false, 0, 141, false},
      {"no address, user", MSG_CERT_FINISH_NO_ADDR, 1, 0, 191, true, 0, false, 171, 142, false},
      {"no address, auto", MSG_CERT_FINISH_NO_ADDR, 0, 0, 191, true, 0, false, 171, 0, false},
      {"ok", MSG_CERT_FINISH_OK, 0, 3, 154, true, 4, true, 173, 0, true},
      {"ok by internet", MSG_CERT_FINISH_OK_BY_INTERNET, 0, 3, 154, true, 4, true, 173, 0, true},
      {"succeed", MSG_CERT_FINISH_SUCCEED, 0, 3, 154, true, 4, true, 134, 0, true},
      {"succeed no net", MSG_CERT_FINISH_SUCCEED_NO_NET, 0, 3, 154, true, 4, true, 3335, 0, true},
      {"no net", MSG_CERT_FINISH_NO_NET, 0, 3, 154, true, 4, true, 3334, 0, true},
      {"logout", MSG_LOGOUT_FINISH_SUCCEED, 0, 4, 155, true, 0, false, 138, 0, false},
      {"down", MSG_CERT_FINISH_DOWN, 0, 3, 0, true, 0, false, 175, 0, false},
      {"no tarvox", MSG_CERT_FINISH_NO_TARVOX, 0, 1, 191, true, 0, false, 171, 0, false},
      {"no tarvox ok", MSG_CERT_FINISH_NO_TARVOX_OK, 0, 1, 191, true, 7, false, 173, 0, false},
      {"no tarvox need cert", MSG_CERT_FINISH_NO_TARVOX_NEED_CERT, 0, 0, 191, true, 0, false, 171,
       0, false},
      {"no tarvox error", MSG_CERT_FINISH_NO_TARVOX_ERROR, 0, 1, 191, true, 0, false, 175, 0, false},
      {"timeout", MSG_CERT_FINISH_TIMEOUT, 0, 2, 155, true, 0, false, 170, 0, false},
      {"check timeout", MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT, 0, 2, 155, true, 0, false, 170, 0,
       false},
      {"fail", MSG_CERT_FINISH_FAIL, 0, 3, 155, true, 0, false, 165, 0, false},
      {"logout fail", MSG_LOGOUT_FINISH_FAIL, 0, 0, 154, true, 0, false, 176, 0, false},
      {"hb timeout", MSG_HB_CERT_CHECK_TIMEOUT, 0, 0, 0, true, 0, false, 170, 0, false},
      {"internet fail", MSG_CHECK_INTERNET_FAIL, 0, 0, 155, true, 0, false, 0, 0, false},
      {"connect fail", MSG_CONNECT_TARVOX_FAIL, 0, 0, 0, true, 0, false, 0, 240, false},
      {"connect ing", MSG_CONNECT_TARVOX_ING, 0, 0, 0, true, 0, false, 241, 0, false},
      {"fail detail", MSG_CERT_FINISH_FAIL_DETAIL, 0, 3, 155, true, 0, false, 0, 0, false},
      {"address", MSG_CERT_OUTPUT_ADDRESS, 0, 0, 0, false, 0, false, 0, 0, false},
      {"bind fail", MSG_CERT_BIND_MAC_FAIL, 0, 0, 0, false, 0, false, 0, 0, false},
      {"version fail, periodic", MSG_VERSION_CHECK_FAIL, 0, 0, 0, false, 0, false, 0, 0, false},
      {"version newest, periodic", MSG_VERSION_CHECK_NEWEST, 0, 0, 0, false, 0, false, 0, 0,
       false},
      {"check account", MSG_CHECK_ACCOUNT, 0, 0, 0, false, 0, false, 0, 0, false},
  };
  // Results that leave the button as it was.
  const std::set<uint32_t> buttonUntouched = {
      MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY,       MSG_CERT_CHALLENGE,
      MSG_HB_CERT_CHECK_TIMEOUT, MSG_CERT_OUTPUT_ADDRESS, MSG_CERT_BIND_MAC_FAIL,
      MSG_VERSION_CHECK_FAIL,    MSG_VERSION_CHECK_NEWEST, MSG_CHECK_ACCOUNT};
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 4; ++i) QueueMessageBoxAnswer(kIdOk);
    dlg->process().setState(static_cast<EngineState>(c.stateBefore));
    Find<CRButton>(dlg.get(), kIdcAuth)->setEnabled(!c.enabled);
    dlg->OnUserMessage(c.code, c.param);
    if (c.button != 0) {
      EXPECT_EQ(ButtonText(*dlg), Text(c.button));
    }
    if (buttonUntouched.count(c.code) == 0) {
      EXPECT_EQ(ButtonEnabled(*dlg), c.enabled);
    }
    EXPECT_EQ(dlg->process().getState(), static_cast<EngineState>(c.state));
    EXPECT_EQ(StatusViewShown(*dlg), c.statusView);
    if (c.statusLine != 0) {
      EXPECT_EQ(dlg->statusText(), Text(c.statusLine));
    }
    const std::vector<QString> asked = AskedTexts();
    if (c.box != 0) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0], Text(c.box));
    } else {
      EXPECT_TRUE(asked.empty());
    }
    EXPECT_EQ(dlg->IsTimerActive(kTimerOnlineClock), c.clockRuns);
    ClearMessageBoxAnswers();
  }
  // The address lines and the binding refusal went to the pane only.
  EXPECT_TRUE(dlg->outputText().contains(QStringLiteral("本机MAC:  02-54-56-00-00-01")))
      << dlg->outputText().toStdString();
  EXPECT_TRUE(dlg->outputText().contains(Text(208)));
  // Two successes and then the refusal were written to the authentication log.
  const auto entries = dlg->authLog().NewestFirst();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0].find("认证成功"), std::string::npos) << entries[0];
  EXPECT_NE(entries[1].find("认证成功"), std::string::npos) << entries[1];
  EXPECT_NE(entries[2].find("认证成功"), std::string::npos) << entries[2];

  // The server's texts come as boxes: the limit and the failure tip.
  for (int i = 0; i < 2; ++i) QueueMessageBoxAnswer(kIdOk);
  dlg->OnUserMessage(MSG_CERT_FINISH_SUCCEED_LIMIT, 0);
  dlg->OnUserMessage(MSG_CERT_FINISH_FAIL_TIP, 0);
  EXPECT_EQ(AskedTexts().size(), 2u);
  dlg->Shutdown();
}

TEST(MainWindowResults, OnlineResultsClockAndFirstVersionCheck) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->show();
  EXPECT_EQ(dlg->versionChecksStarted(), 0);

  // A fresh login: the clock starts from zero and shows the counter itself.
  dlg->process().SetOnlineTime(77);
  dlg->OnUserMessage(MSG_CERT_FINISH_SUCCEED, 0);
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("00 : 00 : 00"));
  EXPECT_TRUE(dlg->IsTimerActive(kTimerHeartbeat));
  EXPECT_NE(dlg->authLog().NewestFirst().at(0).find(": 0 认证成功"), std::string::npos);
  dlg->OnTimer(kTimerOnlineClock);
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("00 : 00 : 01"));
  dlg->process().SetOnlineTime(3599);
  dlg->OnTimer(kTimerOnlineClock);
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("01 : 00 : 00"));
  EXPECT_EQ(dlg->versionChecksStarted(), 1);

  // A session found already authenticated keeps counting.
  dlg->OnUserMessage(MSG_CERT_FINISH_OK, 0);
  dlg->OnTimer(kTimerOnlineClock);
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("01 : 00 : 01"));
  EXPECT_EQ(dlg->versionChecksStarted(), 1);  // only the first online result

  // Logout stops and resets the clock.
  dlg->OnUserMessage(MSG_LOGOUT_FINISH_SUCCEED, 0);
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("00 : 00 : 00"));
  EXPECT_FALSE(dlg->IsTimerActive(kTimerHeartbeat));
  EXPECT_FALSE(dlg->IsTimerActive(kTimerOnlineClock));

  // With auto-minimise the success hides the window to the tray.
  EXPECT_TRUE(dlg->isVisible());
  dlg->process().SetAutoMin(1);
  dlg->OnUserMessage(MSG_CERT_FINISH_SUCCEED, 0);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->versionChecksStarted(), 1);
  // The periodic tick starts one more.
  dlg->OnTimer(kTimerVersionCheck);
  EXPECT_EQ(dlg->versionChecksStarted(), 2);
  dlg->Shutdown();
}

TEST(MainWindowResults, PutOfflineWhileOnlineVersusIdle) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->OnUserMessage(MSG_CERT_FINISH_SUCCEED, 0);
  ASSERT_TRUE(dlg->IsTimerActive(kTimerOnlineClock));
  // The engine's offline prompt may ask; it is told no.
  for (int i = 0; i < 4; ++i) QueueMessageBoxAnswer(kIdCancel);
  dlg->OnUserMessage(MSG_HB_CERT_CHECK_NEED_CERT, 0);
  EXPECT_EQ(dlg->process().getState(), EngineState::Idle);
  EXPECT_EQ(ButtonText(*dlg), Text(155));
  EXPECT_EQ(dlg->statusText(), Text(181));
  EXPECT_FALSE(dlg->IsTimerActive(kTimerOnlineClock));
  EXPECT_FALSE(StatusViewShown(*dlg));

  // Idle: only the button is reset; nothing about being put offline.
  dlg->OnUserMessage(MSG_CERT_FINISH_TIMEOUT, 0);
  ASSERT_EQ(dlg->statusText(), Text(170));
  dlg->OnUserMessage(MSG_HB_CERT_CHECK_NEED_CERT, 0);
  EXPECT_EQ(dlg->statusText(), Text(170));
  EXPECT_EQ(ButtonText(*dlg), Text(155));
  EXPECT_TRUE(ButtonEnabled(*dlg));
  ClearMessageBoxAnswers();
  dlg->Shutdown();
}

TEST(MainWindowResults, ResetAfterAnAddressChangeLeavesTheSession) {
  WindowRig rig;
  auto dlg = StartedOnline(rig);
  ASSERT_TRUE(dlg);
  dlg->OnTimer(kTimerOnlineClock);
  dlg->OnUserMessage(MSG_CERT_RESET, 0);
  EXPECT_EQ(dlg->process().getState(), EngineState::Idle);
  EXPECT_EQ(dlg->process().Snapshot().netType, NetKind::Unknown);
  EXPECT_EQ(dlg->process().Snapshot().onlineTime, 0);
  EXPECT_EQ(ButtonText(*dlg), Text(191));
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("00 : 00 : 00"));
  EXPECT_EQ(dlg->statusText(), Text(175));
  EXPECT_FALSE(dlg->IsTimerActive(kTimerOnlineClock));
  EXPECT_FALSE(StatusViewShown(*dlg));
  dlg->Shutdown();
}

TEST(MainWindowResults, MacBindingBoxStartsALoginOnlyWhenOkWasPressed) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);

  // Left alone, the box closes itself after 3 s and nothing starts.
  int before = dlg->resultsHandled();
  dlg->OnUserMessage(MSG_CERT_BIND_MAC_SUCCEED, 0);
  CRMessageBox* box = OpenBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->request().caption, Text(107));
  EXPECT_EQ(box->request().text, QStringLiteral("请稍等待一会儿，会尝试自动重新认证。。。"));
  EXPECT_TRUE(QTest::qWaitFor([] { return OpenBox() == nullptr; }, 10000));
  QTest::qWait(500);
  EXPECT_EQ(dlg->resultsHandled(), before + 1);

  // OK starts the login again: the engine reports its beginning.
  dlg->OnUserMessage(MSG_CERT_BIND_MAC_SUCCEED, 0);
  box = OpenBox();
  ASSERT_NE(box, nullptr);
  before = dlg->resultsHandled();
  box->button(kMbButtonOk)->click();
  EXPECT_TRUE(WindowRig::WaitSettled(*dlg));
  EXPECT_GT(dlg->resultsHandled(), before);
  dlg->Shutdown();
}

const char kWiredJson[] =
    R"js({"adapters": [{"interface": "eth0", "description": "Sim Gigabit (Ethernet)",)js"
    R"js("mac": "02:54:56:00:00:02", "dhcp": true, "ip": "10.30.0.5", "mask": "255.255.255.0",)js"
    R"js("gateway": "10.30.0.1", "dns": "10.30.0.1"}]})js";

TEST(MainWindowButton, UnknownNetworkOnWiredShowsThePlugInHint) {
  WindowRig rig(kWiredJson);
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  ASSERT_EQ(dlg->adapterType(), 2);
  dlg->process().setNetType(NetKind::Unknown);
  const int results = dlg->resultsHandled();
  QueueMessageBoxAnswer(kIdOk);
  dlg->OnOK();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->resultsHandled() > results; }, 10000));
  const std::vector<QString> asked = AskedTexts();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], Text(240));
  EXPECT_EQ(rig.log().find("Process startCert"), rig.log().rfind("Process startCert"));
  dlg->Shutdown();
}

TEST(MainWindowButton, PressOnlineLogsOutAndAppliesChangedSettings) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  ASSERT_TRUE(dlg->IsTimerActive(kTimerMemoryTrim));
  // The settings dialog saved a memory-trim period of 0.
  test::WriteAll(rig.dir().file("Config.ini"), "[Parameters]\nDebugLevel=7\nExtraFlag=15001\n");
  dlg->SetSettingsChanged();
  dlg->process().setNetType(NetKind::Gateway);
  dlg->process().setState(EngineState::Online);
  dlg->OnOK();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg->IsTimerActive(kTimerMemoryTrim); }, 10000));
  EXPECT_NE(rig.log().find("Process endCert()"), std::string::npos);
  dlg->Shutdown();
}

// Two adapters of the simulated platform; the gateway of the first given.
std::string TwoAdaptersJson(const std::string& gateway, const std::string& dns = "10.20.0.1") {
  return R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js"
         R"js("mac": "02:54:56:00:00:01", "ip": "10.20.0.5", "mask": "255.255.255.0",)js"
         R"js("gateway": ")js" +
         gateway + R"js(", "dns": ")js" + dns +
         R"js("}, {"interface": "sim1", "description": "Sim Gigabit (Ethernet)",)js"
         R"js("mac": "02:54:56:00:00:02", "ip": "10.40.0.5", "mask": "255.255.255.0",)js"
         R"js("gateway": "10.40.0.1", "dns": "10.40.0.1"}]})js";
}

// Rewrites the platform file and waits until the listener has seen it.
void ChangeAddresses(WindowRig& rig, CTarvoxAssistDlg& dlg, const std::string& json) {
  test::WriteAll(rig.dir().file("platform.json"), json);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.addressChanged(); }, 10000));
}

// Ticks the address check and waits until the re-check it started is done.
void TickAndWait(WindowRig& rig, CTarvoxAssistDlg& dlg, size_t recheck) {
  dlg.OnTimer(kTimerAddrChange);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Count(rig.log(), "TarvoxAssistDlg::OK3") >= recheck && !dlg.addressChanged(); },
      10000));
  QTest::qWait(300);
}

TEST(MainWindowAddressWatch, SameAddressesQuietNewGatewayResets) {
  WindowRig rig(TwoAdaptersJson("10.20.0.1"));
  auto dlg = StartedOnline(rig);
  ASSERT_TRUE(dlg);
  ASSERT_EQ(dlg->process().getState(), EngineState::Online);

  // Two notifications before the tick: one quiet re-check.
  test::WriteAll(rig.dir().file("platform.json"), TwoAdaptersJson("10.20.0.1"));
  ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.1"));
  QTest::qWait(1000);  // both reported before the tick
  TickAndWait(rig, *dlg, 1);
  dlg->OnTimer(kTimerAddrChange);
  QTest::qWait(300);
  EXPECT_EQ(Count(rig.log(), "TarvoxAssistDlg::OK3"), 1u);
  EXPECT_NE(rig.log().find("getAddress ip/gateway not changed."), std::string::npos);
  EXPECT_EQ(dlg->process().getState(), EngineState::Online);
  EXPECT_EQ(ButtonText(*dlg), Text(154));

  // A new gateway: the gateway is asked again and the window resets.
  ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.254"));
  TickAndWait(rig, *dlg, 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ButtonText(*dlg) == Text(191); }, 10000));
  EXPECT_NE(rig.log().find("old_gateway=10.20.0.1,new_gateway=10.20.0.254"), std::string::npos);
  EXPECT_EQ(dlg->process().Snapshot().netType, NetKind::Unknown);
  dlg->Shutdown();
}

TEST(MainWindowAddressWatch, NewDnsAloneCountsAndIdleStartsALogin) {
  WindowRig rig(TwoAdaptersJson("10.20.0.1"));
  auto dlg = StartedOnline(rig);
  ASSERT_TRUE(dlg);
  ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.1", "10.20.0.53"));
  TickAndWait(rig, *dlg, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ButtonText(*dlg) == Text(191); }, 10000));
  EXPECT_NE(rig.log().find("old_dns=10.20.0.1,new_dns=10.20.0.53"), std::string::npos);

  // Idle: the re-check starts a login on the adapter.
  WindowRig::WaitSettled(*dlg);
  const size_t logins = Count(rig.log(), "Process startCert");
  ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.1"));
  TickAndWait(rig, *dlg, 2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Count(rig.log(), "Process startCert") > logins; },
                              10000));
  dlg->Shutdown();
}

// The address check rests until the listener reports a change, then comes
// by itself.
TEST(MainWindowAddressWatch, AChangeWakesTheCheckByItself) {
  WindowRig rig(TwoAdaptersJson("10.20.0.1"));
  auto dlg = StartedOnline(rig);
  ASSERT_TRUE(dlg);
  ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.1", "10.20.0.53"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Count(rig.log(), "TarvoxAssistDlg::OK3") >= 1; },
                              kPeriodAddrChangeMs * 4));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ButtonText(*dlg) == Text(191); }, 10000));
  dlg->Shutdown();
}

TEST(MainWindowAddressWatch, RefreshButtonAsksTheGatewayEvenWhenNothingChanged) {
  WindowRig rig(TwoAdaptersJson("10.20.0.1"));
  auto dlg = StartedOnline(rig);
  ASSERT_TRUE(dlg);
  dlg->controller().RecheckAddresses(true);
  QTest::qWait(300);
  const std::string log = rig.log();
  EXPECT_NE(log.find("getAddress ip/gateway not changed."), std::string::npos);
  EXPECT_NE(log.find("old_gateway=10.20.0.1,new_gateway=10.20.0.1"), std::string::npos);
  // Unchanged addresses: no reset of the window.
  EXPECT_EQ(dlg->process().getState(), EngineState::Online);
  EXPECT_EQ(ButtonText(*dlg), Text(154));
  dlg->Shutdown();
}

TEST(MainWindowAddressWatch, SleepHoldsTheChecksUntilResume) {
  WindowRig rig(TwoAdaptersJson("10.20.0.1"));
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  rig.platform().EmitPowerEvent(PowerEvent::Suspend);
  EXPECT_TRUE(dlg->sleeping());
  ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.1"));
  dlg->OnTimer(kTimerAddrChange);
  dlg->OnTimer(kTimerGameConfig);
  QTest::qWait(300);
  EXPECT_EQ(Count(rig.log(), "TarvoxAssistDlg::OK3"), 0u);
  EXPECT_EQ(Count(rig.log(), "CheckAddrChange System is Sleeping."), 2u);
  EXPECT_TRUE(dlg->addressChanged());

  // The resume takes up what changed during the sleep by itself, once.
  rig.platform().EmitPowerEvent(PowerEvent::Resume);
  EXPECT_FALSE(dlg->sleeping());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Count(rig.log(), "TarvoxAssistDlg::OK3") >= 1 && !dlg->addressChanged(); },
      10000));
  QTest::qWait(300);
  EXPECT_EQ(Count(rig.log(), "TarvoxAssistDlg::OK3"), 1u);
  dlg->Shutdown();
}

// A window that has rested longer than the address check's period takes a
// change at once instead of starting the period anew: a user who has just
// joined the network is online one login later, not one period later.
TEST(MainWindowAddressWatch, ARestedCheckTakesAChangeAtOnce) {
  WindowRig rig(TwoAdaptersJson("10.20.0.1"));
  auto dlg = StartedOnline(rig);
  ASSERT_TRUE(dlg);
  QTest::qWait(kPeriodAddrChangeMs + 500);
  ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.1", "10.20.0.53"));
  // Only posted events from here on, no timer: the re-check must come from
  // the listener's wake-up itself.
  for (int i = 0; i < 500 && Count(rig.log(), "TarvoxAssistDlg::OK3") < 1; ++i) {
    QCoreApplication::sendPostedEvents();
    QThread::msleep(20);
  }
  ASSERT_EQ(Count(rig.log(), "TarvoxAssistDlg::OK3"), 1u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ButtonText(*dlg) == Text(191); }, 10000));
  // The check ticks on while the change is being handled, and only once.
  EXPECT_TRUE(dlg->IsTimerActive(kTimerAddrChange));
  QTest::qWait(300);
  EXPECT_EQ(Count(rig.log(), "TarvoxAssistDlg::OK3"), 1u);
  dlg->Shutdown();
}

// Pumps only posted events (no timer) until `done` or a few seconds pass.
template <typename Done>
void PumpPostedEvents(Done done) {
  for (int i = 0; i < 150 && !done(); ++i) {
    QCoreApplication::sendPostedEvents();
    QThread::msleep(20);
  }
}

// A re-check that found no adapter or no address holds back nothing: the
// address that comes back (the Wi-Fi after a sleep) is checked at once. One
// that found addresses to work on keeps the period before the next.
TEST(MainWindowAddressWatch, AnEmptyRecheckLetsTheReturningAddressThroughAtOnce) {
  struct Case {
    const char* name;
    std::string first;  // the addresses the first re-check finds
    const char* seen;   // what it logs
    bool atOnce;        // the address that comes back is checked at once
  };
  const Case cases[] = {
      {"no adapter", R"({"adapters": []})", "Can't Find Adpater.", true},
      {"adapter without address",
       R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js"
       R"js("mac": "02:54:56:00:00:01"}]})js",
       "getAddress failed.", true},
      {"new DNS server", TwoAdaptersJson("10.20.0.1", "10.20.0.53"), "new_dns=10.20.0.53", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowRig rig(TwoAdaptersJson("10.20.0.1"));
    auto dlg = StartedOnline(rig);
    ASSERT_TRUE(dlg);
    ChangeAddresses(rig, *dlg, c.first);
    TickAndWait(rig, *dlg, 1);
    ASSERT_NE(rig.log().find(c.seen), std::string::npos);

    ChangeAddresses(rig, *dlg, TwoAdaptersJson("10.20.0.1"));
    PumpPostedEvents([&] { return Count(rig.log(), "TarvoxAssistDlg::OK3") >= 2; });
    if (c.atOnce) {
      ASSERT_EQ(Count(rig.log(), "TarvoxAssistDlg::OK3"), 2u);
      // The window was reset by the empty re-check: this one logs in.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return Count(rig.log(), "CTarvoxAssistDlg::OnOK3: end startCert.") >= 1; },
          10000));
    } else {
      EXPECT_EQ(Count(rig.log(), "TarvoxAssistDlg::OK3"), 1u);
      EXPECT_TRUE(dlg->addressChanged());
      EXPECT_TRUE(dlg->IsTimerActive(kTimerAddrChange));
    }
    dlg->Shutdown();
  }
}

TEST(MainWindowAdapters, ChangingTheAdapterOnlineEndsTheSessionWithReasonTwo) {
  WindowRig rig(TwoAdaptersJson("10.20.0.1"));
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->process().setNetType(NetKind::Gateway);
  dlg->process().setState(EngineState::Online);
  auto* list = Find<QComboBox>(dlg.get(), kIdcAdapter);
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(1), QStringLiteral("有线:Sim Gigabit (Ethernet)"));
  const size_t sequences = Count(rig.log(), "TarvoxAssistDlg::OK2");
  list->setCurrentIndex(1);
  emit list->activated(1);
  EXPECT_NE(rig.log().find("OnSelchangeAdapter: endCert(2)"), std::string::npos);
  // The sequence that follows finds the logout unfinished and asks again.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Count(rig.log(), "TarvoxAssistDlg::OK2") > sequences; }, 10000));
  WindowRig::WaitSettled(*dlg);

  // Idle: the new adapter gets a login of its own.
  dlg->process().setState(EngineState::Idle);
  const size_t logins = Count(rig.log(), "Process startCert");
  list->setCurrentIndex(1);
  emit list->activated(1);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Count(rig.log(), "Process startCert") > logins; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->adapterType() == 2; }, 10000));
  dlg->Shutdown();
}

// The tray menu offers the game line whenever its controls are shown, also
// while the window (and with it the game button) is hidden in the tray.
TEST(MainWindowTray, TheGameLineItemFollowsTheControlsNotTheButton) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->show();
  dlg->ToTray(TrayMove::Hide);
  auto gameItemEnabled = [&] {
    dlg->PrepareTrayMenu();
    for (QAction* a : dlg->trayMenu()->actions())
      if (a->data().toInt() == kCmdGameLine) return a->isEnabled();
    ADD_FAILURE() << "no game-line item";
    return false;
  };
  struct Case {
    const char* name;
    uint32_t code;
    bool enabled;
  };
  const Case cases[] = {
      {"wired controls shown", MSG_GAME_SHOW_WIRED, true},
      {"controls hidden", MSG_GAME_HIDE, false},
      {"enter shown", MSG_GAME_SHOW_ENTER, true},
      {"network forgotten", MSG_CERT_FINISH_NO_ADDR, false},
      {"leave shown", MSG_GAME_SHOW_LEAVE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dlg->OnUserMessage(c.code, 0);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(gameItemEnabled(), c.enabled);
  }
  dlg->Shutdown();
}

TEST(MainWindowTimers, MemoryTrimOnlyMinimisedAndSettled) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->show();
  dlg->OnTimer(kTimerMemoryTrim);
  EXPECT_EQ(rig.platform().trimCount(), 0);  // on screen
  dlg->ToTray(TrayMove::Hide);
  dlg->OnTimer(kTimerMemoryTrim);
  EXPECT_EQ(rig.platform().trimCount(), 1);
  dlg->process().setState(EngineState::SendingAccount);  // a login under way
  dlg->OnTimer(kTimerMemoryTrim);
  EXPECT_EQ(rig.platform().trimCount(), 1);
  dlg->process().setState(EngineState::Online);
  dlg->OnTimer(kTimerMemoryTrim);
  EXPECT_EQ(rig.platform().trimCount(), 2);
  dlg->Shutdown();
}

// The timers of whole minutes come with the state check's tick: the version
// check with every fifth one.
TEST(MainWindowTimers, WholeMinuteTimersComeWithTheStateCheck) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  const int versionChecks = dlg->versionChecksStarted();
  for (int minute = 1; minute <= 10; ++minute) {
    dlg->OnTimer(kTimerAuthCheck);
    EXPECT_EQ(dlg->versionChecksStarted(), versionChecks + minute / 5) << minute;
  }
  EXPECT_TRUE(dlg->IsTimerActive(kTimerVersionCheck));
  dlg->KillTimer(kTimerVersionCheck);
  EXPECT_FALSE(dlg->IsTimerActive(kTimerVersionCheck));
  for (int minute = 1; minute <= 5; ++minute) dlg->OnTimer(kTimerAuthCheck);
  EXPECT_EQ(dlg->versionChecksStarted(), versionChecks + 2);
  dlg->Shutdown();
}

// Nobody sees the clock of a minimised window, so it does not tick; shown
// again, it tells the time that passed meanwhile.
TEST(MainWindowTimers, OnlineClockCatchesUpWhenShownAgain) {
  WindowRig rig;
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->show();
  dlg->OnUserMessage(MSG_CERT_FINISH_SUCCEED, 0);
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("00 : 00 : 00"));
  dlg->showMinimized();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->isMinimized(); }, 5000));
  QTest::qWait(2200);
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("00 : 00 : 00"));
  EXPECT_TRUE(dlg->IsTimerActive(kTimerOnlineClock));
  dlg->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isMinimized(); }, 5000));
  EXPECT_EQ(ClockText(*dlg), QStringLiteral("00 : 00 : 02"));
  // On screen it ticks by itself again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return ClockText(*dlg) == QStringLiteral("00 : 00 : 03"); },
                              5000));
  dlg->Shutdown();
}

TEST(MainWindowTimers, LowDiskWarnsOnceUntilAnsweredThenShowsTheWindow) {
  std::string json = test::OneAdapterJson();
  json.insert(json.size() - 1, R"(, "freeDiskBytes": 943718400)");  // 900 MB
  WindowRig rig(json);
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->ToTray(TrayMove::Hide);
  dlg->OnTimer(kTimerDiskSpace);
  ASSERT_TRUE(QTest::qWaitFor([] { return OpenBox() != nullptr; }, 5000));
  EXPECT_EQ(OpenBox()->request().text, QStringLiteral("该程序所在磁盘空间不足，请及时清理！！！"));
  dlg->OnTimer(kTimerDiskSpace);
  QTest::qWait(100);
  EXPECT_EQ(OpenBoxes(), 1);
  OpenBox()->button(kMbButtonOk)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->diskWarningOpen(); }, 5000));
  EXPECT_TRUE(dlg->isVisible());
  // The next tick warns again.
  QueueMessageBoxAnswer(kIdOk);
  dlg->OnTimer(kTimerDiskSpace);
  EXPECT_EQ(AskedTexts().size(), 1u);
  dlg->Shutdown();
}

TEST(MainWindowTimers, EnoughDiskNoWarning) {
  std::string json = test::OneAdapterJson();
  json.insert(json.size() - 1, R"(, "freeDiskBytes": 1073741824)");
  WindowRig rig(json);
  auto dlg = rig.Started();
  ASSERT_TRUE(dlg);
  dlg->OnTimer(kTimerDiskSpace);
  QTest::qWait(100);
  EXPECT_EQ(OpenBoxes(), 0);
  EXPECT_FALSE(dlg->diskWarningOpen());
  dlg->Shutdown();
}

}  // namespace
}  // namespace tarvox
