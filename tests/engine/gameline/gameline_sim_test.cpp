// The game line against the simulated site: the configuration and account
// requests as the service checks them, the controls each reply asks for,
// and the switch between the lines.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/md5.h"
#include "engine/gameline/gameline.h"
#include "platform/adapters.h"
#include "platform/sim/simwlan.h"
#include "support/simrig.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;

// A scripted wireless side for GameLine. It reports whatever SSID the test puts in ssid and
// records every ConnectSsid call, failing each one with connectError when that is set.
class FakeWifi : public GameLineWifi {
 public:
  std::string CurrentSsid() override {
    std::scoped_lock lock(m_mutex);
    return ssid;
  }
  // Succeeds exactly when connectError is empty. error is overwritten on every call, so a success
  // leaves it empty, and the call is recorded even when it fails.
  bool ConnectSsid(const std::string& wanted, const std::string& avoided,
                   std::string& error) override {
    std::scoped_lock lock(m_mutex);
    connects.emplace_back(wanted, avoided);
    error = connectError;
    return connectError.empty();
  }
  std::mutex m_mutex;
  std::string ssid;
  std::string connectError;
  // Each call is stored as (wanted SSID, avoided SSID) in call order. Entering the game line asks
  // for the game SSID with nothing avoided; leaving asks for the common SSID and avoids the game
  // one.
  std::vector<std::pair<std::string, std::string>> connects;
};

// Two exits, each with an id and a display name, in the form game_filter lists them; the parsed
// GameConfig keeps them in this order.
constexpr char kTwoExits[] =
    R"([{"id": "ct", "name": "电信出口"}, {"id": "cu", "name": "联通出口"}])";

// Builds the simulated site's scenario: the game configuration plus one account, alice, with her
// type and three expiry dates. The raw string ends by closing the game object, so `more` lands
// among the top-level members and must begin with a comma.
std::string GameScenario(const std::string& config, const std::string& more = "") {
  return std::string(R"({"game": {"config": )") + config +
         R"(, "accounts": {"alice": {"account_type": "包月用户", "wireless_expire_time": "2027-01-01",
            "wired_expire_time": "2027-02-01", "game_expire_time": "2027-03-01"}}})" +
         more + "}";
}

// An enabled configuration whose common SSID is empty; the configuration test shows GameLine then
// takes "Tarvox". The game SSID and the exit list can be replaced per test.
std::string EnabledConfig(const std::string& gameSsid = "Tarvox-Game",
                          const std::string& filters = kTwoExits) {
  return std::string(R"({"common_ssid_name": "", "game_enable": 1, "game_ssid_name": ")") +
         gameSsid + R"(", "game_help_url": "http://help.example/game", "game_filter": )" + filters +
         "}";
}

// A SimRig with a GameLine wired to the rig's own engine and sink. The lambdas read adapterType
// and now, and store the wired mode the line picks, so a test can change them between calls.
struct GameRig : test::SimRig {
  explicit GameRig(const std::string& scenario, const std::string& kind = "gateway",
                   GameLineWifi* otherWifi = nullptr)
      : test::SimRig(Options(scenario, kind)) {
    GameLine::Services gs;
    gs.process = process.get();
    gs.sink = &sink;
    // FakeWifi, unless the test passes its own, as the simulated Wi-Fi test does.
    gs.wifi = otherWifi ? otherWifi : &wifi;
    gs.adapterType = [this] { return adapterType.load(); };
    gs.storeWiredAuthMode = [this](int mode) { storedWiredMode.store(mode); };
    // A fixed clock: the signed parameters carry timestamp=now, so the expected strings can be
    // built from rig.now.
    gs.clock = [this] { return now; };
    game = std::make_unique<GameLine>(gs);
  }
  static SimNetwork::Options Options(const std::string& scenario, const std::string& kind) {
    SimNetwork::Options o;
    o.scenario = scenario;
    o.kind = kind;
    // Only the "gateway" kind runs the network with a gateway; "portal" gives a portal network.
    o.gateway = kind == "gateway";
    return o;
  }
  // Logs in, so the engine knows the gateway (or portal) and the account.
  void Login() {
    ui.pass = "s3cret";
    process->startCert(true);
    ASSERT_TRUE(sink.WaitFor(MSG_CERT_FINISH_SUCCEED, 10s));
    ASSERT_TRUE(sink.WaitSettled(10s));
    // Forced Online once the login settles. The sink is cleared so that later code lists hold only
    // the game line's own messages.
    process->setState(EngineState::Online);
    sink.Clear();
  }
  // Clears the sink, runs one configuration check that must succeed, and returns the codes it
  // posted, in order. An empty list means nothing was posted.
  std::vector<uint32_t> ConfigCodes() {
    sink.Clear();
    EXPECT_TRUE(game->CheckGameConfig());
    return sink.Codes();
  }
  // The decrypted parameter string of the last request to `endpoint`.
  std::string LastParams(const char* endpoint, bool* signOk = nullptr) {
    const auto records = sim.Requests(endpoint);
    if (records.empty()) return "<none>";
    const JsonNode info = records.back().get().Member("game");
    if (signOk) *signOk = info.Member("sign_ok").IsTrue();
    return SimNetwork::Member(info, "decrypted");
  }

  // The game line reads the engine's adapter kind, as the front ends wire it.
  void UseTheEnginesAdapterKind() {
    // The same services as the constructor, but without adapterType. The new GameLine replaces the
    // old one and has no kind of its own to read.
    GameLine::Services gs;
    gs.process = process.get();
    gs.sink = &sink;
    gs.wifi = &wifi;
    gs.storeWiredAuthMode = [this](int mode) { storedWiredMode.store(mode); };
    gs.clock = [this] { return now; };
    game = std::make_unique<GameLine>(gs);
  }

  FakeWifi wifi;
  // 2 is the wired kind here: the first test sees terminal_network_type=2. Tests store 1 for
  // wireless.
  std::atomic<int> adapterType{2};
  // Stays 0 until a wired switch stores a mode through the line.
  std::atomic<int> storedWiredMode{0};
  std::time_t now = std::time(nullptr);
  std::unique_ptr<GameLine> game;
};

// Everything before "&sign=", or "" when there is none: "a=1&sign=xyz" gives "a=1".
std::string SignPart(const std::string& params) {
  const size_t at = params.find("&sign=");
  return at == std::string::npos ? "" : params.substr(0, at);
}

TEST(GameLineSimTest, ConfigurationIsSignedProtectedAndTakesTheCommonDefault) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  // The first reply posts the exit list and then, on this wired adapter, the wired control.
  EXPECT_EQ(rig.ConfigCodes(),
            (std::vector<uint32_t>{MSG_INIT_GAME_FILTER_LIST, MSG_GAME_SHOW_WIRED}));
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  bool signOk = false;
  const std::string params = rig.LastParams("game.getGameConfig", &signOk);
  EXPECT_TRUE(signOk);
  EXPECT_EQ(SignPart(params), "gw_id=TVGW-0001&terminal_ip=" + rig.sim.terminalIp() +
                                  "&terminal_mac=02:54:56:00:00:01&terminal_network_type=2"
                                  "&terminal_os_type=3&timestamp=" +
                                  std::to_string(rig.now));
  // After the signed part come only "&sign=" (6 characters) and a 32-character signature; no key
  // parameter is sent.
  EXPECT_EQ(params.size(), SignPart(params).size() + 6 + 32) << params;
  EXPECT_EQ(params.find("key="), std::string::npos);
  const auto records = rig.sim.Requests("game.getGameConfig");
  EXPECT_EQ(SimNetwork::Member(records.back().get(), "path"), "/cmps/admin.php/game/getGameConfig");

  const GameConfig c = rig.game->Config();
  EXPECT_EQ(c.commonSsid, "Tarvox");
  EXPECT_EQ(c.gameSsid, "Tarvox-Game");
  EXPECT_EQ(c.helpUrl, "http://help.example/game");
  EXPECT_EQ(c.filters, (std::vector<GameExit>{{"ct", "电信出口"}, {"cu", "联通出口"}}));

  // The same answer again changes nothing and posts nothing.
  EXPECT_EQ(rig.ConfigCodes(), std::vector<uint32_t>{});
}

// One adapter kind for the login and the game line: the kind the gateway
// names when the adapter's description tells none, else the description's.
TEST(GameLineSimTest, TheRequestsCarryTheEnginesAdapterKind) {
  struct Case {
    const char* name;
    int local;  // from the adapter's description
    const char* sent;
  };
  // The site's gateway names access type 1. A description that names no kind (0) therefore yields
  // 1, while a description's own kind wins over the gateway's.
  const Case cases[] = {{"named by the gateway (wireless)", 0, "&terminal_network_type=1&"},
                        {"wired by the description", 2, "&terminal_network_type=2&"},
                        {"wireless by the description", 1, "&terminal_network_type=1&"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameRig rig(GameScenario(EnabledConfig()));
    ASSERT_TRUE(rig.sim.ok());
    rig.UseTheEnginesAdapterKind();
    // Set before the login, since the login is where the engine settles its adapter kind.
    rig.process->SetAdapterTypeFromLocal(c.local);
    rig.Login();  // the site's gateway names access_type 1
    rig.ConfigCodes();
    EXPECT_NE(rig.LastParams("game.getGameConfig").find(c.sent), std::string::npos)
        << rig.LastParams("game.getGameConfig");
  }
}

TEST(GameLineSimTest, ExitListIsRebuiltOnlyWhenTheExitsChange) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  rig.ConfigCodes();
  // SetState changes only the members it names. The exits stay as they were, so only the wired
  // control is posted again.
  rig.sim.SetState(R"({"game": {"config": {"game_ssid_name": "Tarvox-Play"}}})");
  EXPECT_EQ(rig.ConfigCodes(), std::vector<uint32_t>{MSG_GAME_SHOW_WIRED});
  // A new exit list rebuilds the list before the control is shown.
  rig.sim.SetState(R"({"game": {"config": {"game_filter": [{"id": "ct", "name": "电信"}]}}})");
  EXPECT_EQ(rig.ConfigCodes(),
            (std::vector<uint32_t>{MSG_INIT_GAME_FILTER_LIST, MSG_GAME_SHOW_WIRED}));
}

TEST(GameLineSimTest, WirelessCodesFollowTheCurrentSsid) {
  struct Case {
    const char* gameSsid;
    const char* current;
    uint32_t code;
  };
  // The current SSID is on the game line when it contains the game SSID anywhere. An empty game
  // SSID hides the controls whatever the current SSID.
  const Case cases[] = {
      {"Tarvox-Game", "Tarvox-Game", MSG_GAME_SHOW_LEAVE},
      {"Tarvox-Game", "5G-Tarvox-Game-2", MSG_GAME_SHOW_LEAVE},  // contained anywhere
      {"Tarvox-Game", "Tarvox", MSG_GAME_SHOW_ENTER},
      {"Tarvox-Game", "", MSG_GAME_SHOW_ENTER},
      {"", "Tarvox-Game", MSG_GAME_HIDE},  // no game SSID, nothing to switch to
  };
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  rig.adapterType.store(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gameSsid) + " in " + c.current);
    // Forgetting the last configuration makes each reply count as new, so it posts codes even when
    // the game SSID repeats from the case before.
    rig.game->ForgetConfig();
    rig.wifi.ssid = c.current;
    rig.sim.SetState(std::string(R"({"game": {"config": {"game_ssid_name": ")") + c.gameSsid +
                     "\"}}}");
    const auto codes = rig.ConfigCodes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), c.code);
    rig.sink.Clear();
    // A shown control is posted again, followed by MSG_GAME_OUTPUT_SSID; a hidden one is posted
    // alone.
    rig.game->CheckGameControl();
    const auto control = rig.sink.Codes();
    if (c.code == MSG_GAME_HIDE) {
      EXPECT_EQ(control, std::vector<uint32_t>{MSG_GAME_HIDE});
    } else {
      EXPECT_EQ(control, (std::vector<uint32_t>{c.code, MSG_GAME_OUTPUT_SSID}));
    }
  }
}

TEST(GameLineSimTest, DisabledOrWithoutExitsHidesTheControls) {
  const std::string configs[] = {
      R"({"game_enable": 0})", R"({"game_filter": []})",
      R"({"game_filter": null})",  // no list at all: no exits
  };
  for (const std::string& change : configs) {
    SCOPED_TRACE(change);
    GameRig rig(GameScenario(EnabledConfig()));
    ASSERT_TRUE(rig.sim.ok());
    rig.Login();
    // Each rig starts from the enabled configuration, so the wired control is shown before the
    // change.
    EXPECT_EQ(rig.ConfigCodes().back(), MSG_GAME_SHOW_WIRED);
    rig.sim.SetState(R"({"game": {"config": )" + change + "}}");
    EXPECT_EQ(rig.ConfigCodes(), std::vector<uint32_t>{MSG_GAME_HIDE});
    rig.sink.Clear();
    rig.game->CheckGameControl();
    EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_GAME_HIDE});
    EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  }
}

TEST(GameLineSimTest, GoodReplyAfterABadOneShowsTheControlsAgain) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  rig.ConfigCodes();
  rig.sim.SetState(
      R"({"faults": {"game.getGameConfig": {"mode": "missing", "member": "game_enable", "count": 1}}})");
  EXPECT_EQ(rig.ConfigCodes(), std::vector<uint32_t>{MSG_GAME_HIDE});
  // The configuration itself did not change, but the controls are hidden.
  EXPECT_EQ(rig.ConfigCodes(), std::vector<uint32_t>{MSG_GAME_SHOW_WIRED});
  // Once the controls are shown again, an unchanged reply posts nothing.
  EXPECT_EQ(rig.ConfigCodes(), std::vector<uint32_t>{});
}

TEST(GameLineSimTest, FailuresOfTheServiceEndQuietly) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  rig.ConfigCodes();
  // A refusal, a status other than 200 and an unreadable body.
  rig.sim.SetState(R"({"faults": {"game.getGameConfig": {"mode": "status", "status": 500}}})");
  rig.sink.Clear();
  // A status other than 200 fails the check without posting anything, so the controls stay as they
  // were.
  EXPECT_FALSE(rig.game->CheckGameConfig());
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{});
  rig.sim.SetState(R"({"faults": {"game.getGameConfig": {"mode": "bad_data"}}})");
  // An unreadable body still counts as a reply: the check succeeds and hides the controls.
  EXPECT_EQ(rig.ConfigCodes(), std::vector<uint32_t>{MSG_GAME_HIDE});
  rig.sim.SetState(R"({"faults": {"game.getGameConfig": {"mode": "close"}}})");
  rig.sink.Clear();
  // A closed connection fails quietly, the same way as the bad status.
  EXPECT_FALSE(rig.game->CheckGameConfig());
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{});
}

TEST(GameLineSimTest, MoreThanFourExitsAreCutAtFour) {
  const std::string six = R"([{"id":"1","name":"a"},{"id":"2","name":"b"},{"id":"3","name":"c"},)"
                          R"({"id":"4","name":"d"},{"id":"5","name":"e"},{"id":"6","name":"f"}])";
  GameRig rig(GameScenario(EnabledConfig("Tarvox-Game", six)));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  EXPECT_EQ(rig.ConfigCodes().back(), MSG_GAME_SHOW_WIRED);
  const GameConfig c = rig.game->Config();
  // Only the first four exits are kept, in the site's order.
  ASSERT_EQ(c.filters.size(), 4u);
  EXPECT_EQ(c.filters.back().id, "4");
}

TEST(GameLineSimTest, NothingIsAskedWithoutAGatewayOrAMac) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  // No login yet: no gateway id on a gateway network.
  EXPECT_FALSE(rig.game->CheckGameConfig());
  // The account request is held back in the same way as the configuration request.
  EXPECT_FALSE(rig.game->CheckGameAccount());
  EXPECT_TRUE(rig.sim.Requests("game.getGameConfig").empty());
  EXPECT_TRUE(rig.sim.Requests("game.getGameAccount").empty());
}

TEST(GameLineSimTest, AccountRecordIsReplacedOnlyByACompleteReply) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  EXPECT_TRUE(rig.game->CheckGameAccount());
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  bool signOk = false;
  const std::string params = rig.LastParams("game.getGameAccount", &signOk);
  EXPECT_TRUE(signOk);
  // The password is sent as MakeSign of it, not as typed, and the request is signed like the
  // configuration request.
  EXPECT_EQ(SignPart(params),
            "terminal_mac=02:54:56:00:00:01&timestamp=" + std::to_string(rig.now) +
                "&user_name=alice&user_password=" + MakeSign("s3cret"));
  const GameAccount a = rig.process->GameAccountRecord();
  EXPECT_EQ(a.account, "alice");
  EXPECT_EQ(a.accountType, "包月用户");
  EXPECT_EQ(a.wirelessExpiry, "2027-01-01");
  EXPECT_EQ(a.wiredExpiry, "2027-02-01");
  EXPECT_EQ(a.gameExpiry, "2027-03-01");

  // The reply now lacks wired_expire_time. So although alice's game expiry changed, the record
  // stays the one from the complete reply, and the check still reports success.
  rig.sim.SetState(R"({"game": {"accounts": {"alice": {"game_expire_time": "2028-01-01"}}},
      "faults": {"game.getGameAccount": {"mode": "missing", "member": "wired_expire_time"}}})");
  EXPECT_TRUE(rig.game->CheckGameAccount());
  EXPECT_EQ(rig.process->GameAccountRecord(), a);
  // A new network kind forgets it.
  rig.process->setNetType(NetKind::Unknown);
  rig.process->setNetType(NetKind::Portal);
  EXPECT_EQ(rig.process->GameAccountRecord(), GameAccount{});
}

TEST(GameLineSimTest, PortalNetworkAsksThePortalWithItsNasName) {
  GameRig rig(GameScenario(EnabledConfig()), "portal");
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  EXPECT_EQ(rig.ConfigCodes().back(), MSG_GAME_SHOW_WIRED);
  EXPECT_TRUE(rig.game->CheckGameAccount());
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const auto records = rig.sim.Requests("game.getGameConfig");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(SimNetwork::Member(records[0].get(), "path"), "/tportal/appuser/getGameConfig");
  // rfind from position 0 is a starts-with check: on a portal the parameters open with the NAS id
  // in place of a gateway id.
  EXPECT_EQ(rig.LastParams("game.getGameConfig").rfind("nas_id=TVNAS-01&terminal_ip=", 0), 0u);
  const auto account = rig.sim.Requests("game.getGameAccount");
  ASSERT_EQ(account.size(), 1u);
  EXPECT_EQ(SimNetwork::Member(account[0].get(), "path"), "/tportal/appuser/getAccount");
  EXPECT_EQ(rig.process->GameAccountRecord().account, "alice");
}

TEST(GameLineSimTest, WiredSwitchStoresTheModeAndLogsOutWithReasonSix) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  rig.ConfigCodes();
  rig.sink.Clear();
  // On a wired adapter SwitchLine flips the wired auth mode and hands it to both the store
  // callback and the engine. This call sets 2; the same call later sets 1 again.
  rig.game->SwitchLine(1);
  EXPECT_EQ(rig.storedWiredMode.load(), 2);
  EXPECT_EQ(rig.process->WiredAuthMode(), 2);
  // The engine was online, so it is logged out with reason 6. The switch message comes first and
  // MSG_CERT_END follows.
  ASSERT_TRUE(rig.sink.WaitFor(MSG_LOGOUT_FINISH_SUCCEED, 10s));
  const auto codes = rig.sink.Codes();
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes[0], MSG_GAME_WIRED_SWITCH_SUCCEED);
  EXPECT_EQ(codes[1], MSG_CERT_END);
  const auto logout = rig.sim.Requests("gateway.userlogout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(SimNetwork::FormValue(logout[0].get(), "query_params", "reason"), "6");

  // The next login from this wired adapter is on the game line with the
  // chosen exit.
  rig.process->SetAdapterTypeFromLocal(2);
  rig.process->setState(EngineState::Idle);
  rig.process->SetGameFilter("cu");
  rig.sink.Clear();
  rig.process->startCert(true);
  ASSERT_TRUE(rig.sink.WaitFor(MSG_CERT_FINISH_SUCCEED, 10s));
  const auto challenge = rig.sim.Requests("cloud.authChallege");
  // The first challenge came from Login. The second carries auth mode 2 and the chosen exit, in
  // that order in the body.
  ASSERT_EQ(challenge.size(), 2u);
  EXPECT_EQ(SimNetwork::FormValue(challenge[1].get(), "form", "auth_mode"), "2");
  EXPECT_EQ(SimNetwork::FormValue(challenge[1].get(), "form", "filter_id"), "cu");
  const std::string body = SimNetwork::Member(challenge[1].get(), "body");
  EXPECT_NE(body.find("&auth_mode=2&filter_id=cu"), std::string::npos) << body;
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");

  // Back to the common line; idle, so no logout.
  rig.process->setState(EngineState::Idle);
  rig.sink.Clear();
  rig.game->SwitchLine(1);
  // The same argument now flips the mode back to 1.
  EXPECT_EQ(rig.storedWiredMode.load(), 1);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_GAME_WIRED_SWITCH_SUCCEED});
}

TEST(GameLineSimTest, WirelessSwitchConnectsToTheOtherSsid) {
  GameRig rig(GameScenario(EnabledConfig()));
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  rig.adapterType.store(1);
  rig.ConfigCodes();
  rig.sink.Clear();
  // Argument 1 enters the game line and 2 leaves it, and each posts its own success code.
  rig.game->SwitchLine(1);
  rig.game->SwitchLine(2);
  // From here on every connect fails. The wifi's text becomes SwitchError unchanged and each
  // switch posts its fail code, yet the connect is still attempted and recorded.
  rig.wifi.connectError = "连接匹配WiFi信号失败，稍后再尝试";
  rig.game->SwitchLine(1);
  EXPECT_EQ(rig.game->SwitchError(), "连接匹配WiFi信号失败，稍后再尝试");
  rig.game->SwitchLine(2);
  EXPECT_EQ(rig.sink.Codes(),
            (std::vector<uint32_t>{MSG_GAME_WIRELESS_ACCE_SUCCEED, MSG_GAME_WIRELESS_EXIT_SUCCEED,
                                   MSG_GAME_WIRELESS_ACCE_FAIL, MSG_GAME_WIRELESS_EXIT_FAIL}));
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(rig.wifi.connects, (std::vector<P>{{"Tarvox-Game", ""},
                                               {"Tarvox", "Tarvox-Game"},
                                               {"Tarvox-Game", ""},
                                               {"Tarvox", "Tarvox-Game"}}));
  // The engine stays logged in: a wireless switch is no logout.
  EXPECT_TRUE(rig.sim.Requests("gateway.userlogout").empty());
}

TEST(GameLineSimTest, SimulatedWifiDecidesTheCodesAndCarriesTheSwitch) {
  test::TempDir dir;
  const std::string file = dir.file("platform.json");
  // The simulated Wi-Fi is connected to a 5 GHz hotspot whose SSID contains the game SSID, with
  // one open hotspot each for the common and game SSIDs in range. SimWlan records the connections
  // it makes back into this file.
  test::WriteAll(file,
                 R"js({"adapters": [{"interface": "wlan0", "description": "Sim Wi-Fi (Wireless)",
      "mac": "02:54:56:00:00:01",
      "wlan": {"current": {"ssid": "5G-Tarvox-Game-2", "bssid": "02:5A:1C:00:00:01", "quality": 60,
                           "mhz": 5180},
               "networks": [
                 {"ssid": "Tarvox", "security": "open",
                  "bss": [{"bssid": "02:5A:1C:00:00:02", "mhz": 2412, "quality": 70}]},
                 {"ssid": "Tarvox-Game", "security": "open",
                  "bss": [{"bssid": "02:5A:1C:00:00:03", "mhz": 5180, "quality": 80}]}]}}]})js");
  SimWlan wlan(file);
  // The real WlanGameLineWifi over the simulated WLAN, bound to wlan0, which the rig uses in place
  // of FakeWifi.
  WlanGameLineWifi wifi(wlan, [] { return AdapterGuidName("wlan0"); });
  GameRig rig(GameScenario(EnabledConfig()), "gateway", &wifi);
  ASSERT_TRUE(rig.sim.ok());
  rig.Login();
  rig.adapterType.store(1);
  // The current SSID holds the game SSID inside it: on the game line.
  EXPECT_EQ(rig.ConfigCodes().back(), MSG_GAME_SHOW_LEAVE);

  rig.sink.Clear();
  rig.game->SwitchLine(2);
  // Leaving connects to the common SSID, so the next control check offers to enter.
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_GAME_WIRELESS_EXIT_SUCCEED});
  EXPECT_EQ(wifi.CurrentSsid(), "Tarvox");
  rig.sink.Clear();
  rig.game->CheckGameControl();
  EXPECT_EQ(rig.sink.Codes(), (std::vector<uint32_t>{MSG_GAME_SHOW_ENTER, MSG_GAME_OUTPUT_SSID}));

  rig.sink.Clear();
  rig.game->SwitchLine(1);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_GAME_WIRELESS_ACCE_SUCCEED});
  EXPECT_EQ(wifi.CurrentSsid(), "Tarvox-Game");
  rig.sink.Clear();
  rig.game->CheckGameControl();
  EXPECT_EQ(rig.sink.Codes(), (std::vector<uint32_t>{MSG_GAME_SHOW_LEAVE, MSG_GAME_OUTPUT_SSID}));
  // The switches went to the hotspots of the wanted SSIDs.
  const std::string after = test::ReadAll(file);
  // Each search starts after the previous match. The recorded connections must therefore name the
  // common hotspot and then the game one, both after the "connects" key.
  const size_t connects = after.find("\"connects\"");
  ASSERT_NE(connects, std::string::npos);
  const size_t common = after.find("02:5A:1C:00:00:02", connects);
  EXPECT_NE(common, std::string::npos);
  EXPECT_NE(after.find("02:5A:1C:00:00:03", common), std::string::npos);

  // A game SSID that no hotspot in range carries: the switch fails with
  // the failing step's text.
  rig.sim.SetState(R"({"game": {"config": {"game_ssid_name": "Nowhere"}}})");
  // Fetching the configuration again picks up the new game SSID before the switch.
  rig.ConfigCodes();
  rig.sink.Clear();
  rig.game->SwitchLine(1);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_GAME_WIRELESS_ACCE_FAIL});
  EXPECT_FALSE(rig.game->SwitchError().empty());
}

TEST(GameSwitchRefusalTest, TheButtonChecksWhatTheLineNeeds) {
  GameConfig off;
  GameConfig on;
  on.gameEnable = 1;
  on.filters = {{"ct", "x"}};
  // Copied before the SSID is set, so noSsid has the flag and an exit but no game SSID.
  GameConfig noSsid = on;
  on.gameSsid = "Tarvox-Game";
  // The second argument is the adapter kind (2 wired, 1 wireless, as in the rig) and the third is
  // the line wanted. On wired, an enabled configuration with exits is enough; wireless also needs
  // a game SSID.
  EXPECT_EQ(GameSwitchRefusal(off, 2, 1), StringId::GameLineUnsupported);
  EXPECT_EQ(GameSwitchRefusal(on, 2, 1), std::nullopt);
  EXPECT_EQ(GameSwitchRefusal(off, 1, 1), StringId::GameLineUnsupported);
  EXPECT_EQ(GameSwitchRefusal(noSsid, 1, 1), StringId::GameLineUnset);
  EXPECT_EQ(GameSwitchRefusal(on, 1, 1), std::nullopt);
  // Leaving the game line is always allowed.
  EXPECT_EQ(GameSwitchRefusal(off, 1, 2), std::nullopt);
}

}  // namespace
}  // namespace tarvox
