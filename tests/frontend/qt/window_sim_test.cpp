// The whole client against tarvox-sim on the test's own loopback addresses:
// the window's first automatic login ends online, the button logs out again.
// Both views are rendered to PNG files beside the kit's.
#include <gtest/gtest.h>

#include <QDir>

#include "core/base64.h"
#include "core/md5.h"
#include "engine/login/netglue.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/update/updatewindows.h"
#include "frontend/qt/window_test_util.h"
#include "support/updatekey.h"
#include "support/simnet.h"

namespace tarvox {
namespace {

using test::Find;
using test::Text;

void Save(QWidget* widget, const char* name) {
  const QString dir = QStringLiteral(TARVOX_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(dir));
  ASSERT_TRUE(widget->grab().save(dir + QLatin1Char('/') + QLatin1String(name)));
}

// Alice's remembered login, the real HTTP side and probes, the simulated
// network's deployment; the window started and shown.
std::unique_ptr<CTarvoxAssistDlg> StartOnSim(test::WindowRig& rig, test::SimNetwork& sim,
                                             NetTransport& http, NetProbes& probes) {
  rig.store().Store("alice", "s3cret");
  rig.services.http = &http;
  rig.services.probes = &probes;
  rig.services.deploy = sim.Deploy();
  rig.services.actionSpacing = std::chrono::milliseconds(100);
  SetDeploySettings(rig.services.deploy);
  auto dlg = rig.Make();
  EXPECT_TRUE(dlg->OnInitDialog());
  dlg->show();
  return dlg;
}

TEST(WindowAgainstSim, FirstAutomaticLoginEndsOnlineAndTheButtonLogsOut) {
  test::SimNetwork sim(test::SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
               "\"}}}");
  test::WindowRig rig(test::OneAdapterJson(sim.terminalIp(), sim.host("gateway")),
                      "[Parameters]\nDebugLevel=7\nLatestUsername=alice\n");
  NetTransport http;
  NetProbes probes;
  auto dlg = StartOnSim(rig, sim, http, probes);
  auto* button = Find<CRButton>(dlg.get(), kIdcAuth);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dlg->process().getState() == EngineState::Online && button->text() == Text(154); }, 30000))
      << dlg->outputText().toStdString();

  // The status view: online time and full access, the account fields gone.
  EXPECT_FALSE(Find<QLabel>(dlg.get(), kIdcLabelOnline)->isHidden());
  EXPECT_FALSE(Find<QLabel>(dlg.get(), kIdcScopeOuter)->isHidden());
  EXPECT_TRUE(Find<QLabel>(dlg.get(), kIdcScopeInner)->isHidden());
  EXPECT_TRUE(Find<QLineEdit>(dlg.get(), kIdcAccount)->isHidden());
  EXPECT_TRUE(dlg->outputText().contains(Text(134))) << dlg->outputText().toStdString();
  EXPECT_EQ(dlg->trayIconId(), kIconMain);
  EXPECT_EQ(dlg->trayTip(), Text(129));
  EXPECT_TRUE(dlg->IsTimerActive(kTimerOnlineClock));
  // The clock shows the counter itself.
  dlg->OnTimer(kTimerOnlineClock);
  EXPECT_EQ(Find<QLabel>(dlg.get(), kIdcOnlineTime)->text().toStdString(),
            FormatOnlineClock(dlg->process().Snapshot().onlineTime));
  const auto newest = dlg->authLog().NewestFirst();
  ASSERT_FALSE(newest.empty());
  EXPECT_NE(newest[0].find(": 0 认证成功"), std::string::npos);
  // The gateway and the account are known now: the shop links carry them.
  auto* recharge = Find<CHyperLink>(dlg.get(), kIdcRecharge);
  EXPECT_TRUE(recharge->url().contains(QStringLiteral("gw_id=TVGW-0001&name=alice")))
      << recharge->url().toStdString();
  Find<CRButton>(dlg.get(), kIdcOutputToggle)->click();
  Save(dlg.get(), "main_window_status.png");
  Find<CRButton>(dlg.get(), kIdcOutputToggle)->click();

  // The button ends the session and brings back the login view.
  button->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dlg->process().getState() == EngineState::Idle && button->text() == Text(155); }, 30000))
      << dlg->outputText().toStdString();
  EXPECT_FALSE(Find<QLineEdit>(dlg.get(), kIdcAccount)->isHidden());
  EXPECT_TRUE(Find<QLabel>(dlg.get(), kIdcLabelOnline)->isHidden());
  EXPECT_TRUE(dlg->outputText().contains(Text(187)));
  Save(dlg.get(), "main_window_login.png");

  // An address re-check that resets the window forgets the gateway.
  EXPECT_EQ(dlg->process().Snapshot().gatewayId, "TVGW-0001");
  dlg->OnUserMessage(MSG_CERT_RESET, 0);
  EXPECT_EQ(dlg->process().Snapshot().gatewayId, "");
  EXPECT_EQ(button->text(), Text(191));

  dlg->Shutdown();
  EXPECT_EQ(sim.FlaggedProblems(), "");
  EXPECT_EQ(rig.log().find("s3cret"), std::string::npos);
  EXPECT_EQ(sim.Requests("cloud.authChallege").size(), 1u);
}

// A wireless adapter that is not associated: the button moves it to the
// Tarvox hotspot in range, the association brings the site's addresses, and
// the address watch logs in on them.
TEST(WindowAgainstSim, ButtonMovesAWirelessAdapterToTarvoxAndTheNewAddressLogsIn) {
  test::SimNetwork sim(test::SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
               "\"}}}");
  const std::string gateway = sim.host("gateway");
  test::WindowRig rig(
      std::string(R"js({"adapters": [{"interface": "wlan0", "description": "Sim Wi-Fi (Wireless)",
        "mac": "02:54:56:00:00:01", "dhcp": true, "wlan": {"networks": [
          {"ssid": "Home", "bss": [{"bssid": "02:11:22:00:00:01", "mhz": 2412, "quality": 90}]},
          {"ssid": "Tarvox", "bss": [{"bssid": "02:5A:1C:00:00:07", "mhz": 5180, "quality": 60,
            "adapter": {"ip": ")js") +
          sim.terminalIp() + R"js(", "mask": "255.255.255.0", "gateway": ")js" + gateway +
          R"js(", "dns": ")js" + gateway + R"js("}}]}]}}]})js",
      "[Parameters]\nDebugLevel=7\nLatestUsername=alice\n");
  NetTransport http;
  NetProbes probes;
  auto dlg = StartOnSim(rig, sim, http, probes);
  auto* button = Find<CRButton>(dlg.get(), kIdcAuth);
  ASSERT_EQ(dlg->adapterType(), 1);
  // No address yet: the automatic login finds no Tarvox network.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->text() == Text(191); }, 30000))
      << dlg->outputText().toStdString();
  ASSERT_EQ(dlg->process().Snapshot().netType, NetKind::Unknown);

  button->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dlg->outputText().contains(Text(241)); }, 30000))
      << dlg->outputText().toStdString();
  const std::string air = rig.dir().file("platform.json");
  EXPECT_NE(test::ReadAll(air).find("connects"), std::string::npos);

  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dlg->process().getState() == EngineState::Online && button->text() == Text(154); },
      30000))
      << dlg->outputText().toStdString();
  dlg->Shutdown();
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// The version checks the window starts: after the first login, from the menu
// and on the periodic tick, which installs a signed package without asking.
TEST(WindowAgainstSim, VersionChecksAfterLoginFromTheMenuAndInTheBackground) {
  test::SimNetwork::Options o;
  o.update = true;
  test::SimNetwork sim(o);
  ASSERT_TRUE(sim.ok());
  sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
               "\"}}}");
  test::WindowRig rig(test::OneAdapterJson(sim.terminalIp(), sim.host("gateway")),
                      "[Parameters]\nDebugLevel=7\nLatestUsername=alice\n");
  rig.store().Store("alice", "s3cret");
  test::TestSigningKey key;
  ASSERT_TRUE(key.ok());
  NetTransport http;
  NetProbes probes;
  rig.services.http = &http;
  rig.services.probes = &probes;
  rig.services.deploy = sim.Deploy();
  rig.services.deploy.updatePublicKey = key.PublicKeyBase64();
  rig.services.actionSpacing = std::chrono::milliseconds(100);
  SetDeploySettings(rig.services.deploy);
  UpdateGuard::ResetForTests();
  ClearMessageBoxAnswers();
  TakeAnsweredQuestions();

  auto dlg = rig.Make();
  ASSERT_TRUE(dlg->OnInitDialog());
  dlg->show();
  // Online for the first time: one check, with the gateway's values.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sim.Requests("mobile.queryLatest").empty(); }, 30000))
      << dlg->outputText().toStdString();
  const auto first = sim.Requests("mobile.queryLatest");
  const JsonNode q = first[0].get().Member("version_query");
  EXPECT_EQ(test::SimNetwork::Member(q, "gatewayId"), "TVGW-0001");
  EXPECT_EQ(test::SimNetwork::Member(q, "sn"), "SN-0001");
  dlg->updates().WaitForChecks();
  QTest::qWait(50);
  EXPECT_TRUE(TakeAnsweredQuestions().empty()) << "an automatic check shows nothing";

  // From the menu the answer is shown.
  QueueMessageBoxAnswer(kIdOk);
  dlg->OnCommand(kCmdCheckUpdate);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !TakeAnsweredQuestions().empty(); }, 30000));

  // The periodic tick finds a newer signed package: it is downloaded and
  // verified without a question, then the user is asked; nothing privileged
  // starts unasked.
  const std::string package(30000, 'n');
  sim.SetState(R"({"downloads": {"/pkg/T.deb": {"b64": ")" + Base64Encode(package) +
               R"("}, "/pkg/T.deb.manifest": {"b64": ")" +
               Base64Encode(key.Manifest("1.1.5", "deb", "T.deb", package)) +
               R"("}}, "version": {"versionName": "1.1.5", "downloadUrl": "http://)" +
               sim.address("download") + R"(/pkg/T.deb", "md5": ")" +
               Md5Hex(Md5Digest(package)) + R"(", "versionFileSize": 30000}})");
  QueueMessageBoxAnswer(kIdNo);
  dlg->OnTimer(kTimerVersionCheck);
  std::vector<MessageBoxRequest> asked;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (auto& a : TakeAnsweredQuestions()) asked.push_back(a);
        return !asked.empty();
      },
      60000));
  EXPECT_NE(asked[0].text.toStdString().find("1.1.5"), std::string::npos);
  EXPECT_TRUE(rig.platform().startedPrograms().empty());
  // Once per run: the next tick asks nothing.
  const size_t queries = sim.Requests("mobile.queryLatest").size();
  dlg->OnTimer(kTimerVersionCheck);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return sim.Requests("mobile.queryLatest").size() > queries; }, 30000));
  dlg->updates().WaitForChecks();
  QTest::qWait(200);
  EXPECT_TRUE(TakeAnsweredQuestions().empty());
  EXPECT_TRUE(rig.platform().startedPrograms().empty());
  dlg->Shutdown();
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

}  // namespace
}  // namespace tarvox

namespace tarvox {
namespace {

using test::Find;
using test::Text;

// One wired adapter of the simulated platform on the simulated site.
std::string WiredAdapterJson(const test::SimNetwork& sim) {
  return R"js({"adapters": [{"interface": "sim0", "description": "Sim Ethernet (Ethernet)",)js"
         R"js("mac": "02:54:56:00:00:01", "dhcp": true, "ip": ")js" +
         sim.terminalIp() + R"js(", "mask": "255.255.255.0", "gateway": ")js" +
         sim.host("gateway") + R"js(", "dns": ")js" + sim.host("gateway") +
         R"js("}], "system": "Debian GNU/Linux 12 (bookworm), 64-bit"})js";
}

TEST(WindowAgainstSim, GameLineOnAWiredAdapterSwitchesTheAuthenticationMode) {
  test::SimNetwork::Options o;
  o.scenario = R"({"game": {"config": {"game_enable": 1, "game_ssid_name": "Tarvox-Game",
      "game_help_url": "http://help.example/game",
      "game_filter": [{"id": "ct", "name": "电信出口"}, {"id": "cu", "name": "联通出口"}]},
      "accounts": {"alice": {"account_type": "包月", "game_expire_time": "2027-03-01"}}}})";
  test::SimNetwork sim(o);
  ASSERT_TRUE(sim.ok());
  sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
               "\"}}}");
  test::WindowRig rig(WiredAdapterJson(sim), "[Parameters]\nDebugLevel=7\nLatestUsername=alice\n");
  rig.store().Store("alice", "s3cret");
  NetTransport http;
  NetProbes probes;
  rig.services.http = &http;
  rig.services.probes = &probes;
  rig.services.deploy = sim.Deploy();
  SetDeploySettings(rig.services.deploy);

  auto dlg = rig.Make();
  ASSERT_TRUE(dlg->OnInitDialog());
  dlg->show();
  auto* auth = Find<CRButton>(dlg.get(), kIdcAuth);
  auto* game = Find<CRButton>(dlg.get(), kIdcGameLine);
  auto* help = Find<CHyperLink>(dlg.get(), kIdcGameHelp);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dlg->process().getState() == EngineState::Online && auth->text() == Text(154); },
      30000))
      << dlg->outputText().toStdString();
  EXPECT_TRUE(game->isHidden());
  const QRect fullWidth = auth->geometry();

  // The 2 s timer asks for the configuration the login asked for.
  dlg->OnTimer(kTimerGameConfig);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !game->isHidden(); }, 15000));
  EXPECT_EQ(game->text(), Text(StringId::GameLineEnter));
  EXPECT_FALSE(help->isHidden());
  EXPECT_EQ(help->url(), QStringLiteral("http://help.example/game"));
  EXPECT_LT(auth->width(), fullWidth.width());
  auto* exits = Find<QComboBox>(dlg.get(), kIdcGameFilter);
  ASSERT_EQ(exits->count(), 2);
  EXPECT_EQ(exits->itemText(1), QStringLiteral("联通出口"));
  // The login also asked for the account's game-line values.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dlg->process().GameAccountRecord().account == "alice"; }, 15000));
  EXPECT_EQ(dlg->process().GameAccountRecord().gameExpiry, "2027-03-01");

  // Entering the game line on a wired adapter: the mode is stored, the
  // session ends with reason 6, and the user is told to log in again.
  QueueMessageBoxAnswer(kIdOk);
  game->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dlg->process().getState() == EngineState::Idle && auth->text() == Text(155); },
      30000))
      << dlg->outputText().toStdString();
  EXPECT_TRUE(game->isEnabled());
  EXPECT_EQ(game->text(), Text(StringId::GameLineLeave));
  EXPECT_NE(rig.configText().find("WiredAuthMode=2"), std::string::npos) << rig.configText();
  const auto logout = sim.Requests("gateway.userlogout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(test::SimNetwork::FormValue(logout[0].get(), "query_params", "reason"), "6");

  // The next login goes on the game line with the chosen exit.
  exits->setCurrentIndex(1);
  auth->click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return dlg->process().getState() == EngineState::Online && auth->text() == Text(154); },
      30000))
      << dlg->outputText().toStdString();
  const auto challenge = sim.Requests("cloud.authChallege");
  ASSERT_EQ(challenge.size(), 2u);
  const std::string body = test::SimNetwork::Member(challenge[1].get(), "body");
  EXPECT_NE(body.find("&auth_mode=2&filter_id=cu"), std::string::npos) << body;

  // The site switches the game line off: the controls go, the button is whole again.
  sim.SetState(R"({"game": {"config": {"game_enable": 0}}})");
  dlg->OnTimer(kTimerGameConfig);
  ASSERT_TRUE(QTest::qWaitFor([&] { return game->isHidden(); }, 15000));
  EXPECT_TRUE(help->isHidden());
  EXPECT_EQ(auth->geometry(), fullWidth);

  dlg->Shutdown();
  ClearMessageBoxAnswers();
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

}  // namespace
}  // namespace tarvox
