// When the controller starts, ends and re-checks a login, and when
// tarvox-cli's watch logs in again: decided without a window.
#include "engine/session/logincontroller.h"

#include <gtest/gtest.h>

#include <condition_variable>

#include "core/deploy.h"
#include "engine/login/actions.h"
#include "engine/wifi/besthotspot.h"
#include "platform/sim/simplatform.h"
#include "support/engine_fakes.h"
#include "support/logcapture.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::Ip;
using namespace std::chrono_literals;

// The name the process is pointed at; Adapter() gives the fake address table an entry with this
// name.
constexpr char kAdapter[] = "{6F1C2A3B-0000-4000-8000-0000000000C1}";

AdapterAddress Adapter(const char* gateway = "10.20.0.1") {
  AdapterAddress a;
  a.name = kAdapter;
  a.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  a.ip = Ip("10.20.0.5");
  a.mask = Ip("255.255.255.0");
  a.gateway = Ip(gateway);
  a.dns = Ip("10.20.0.1");
  return a;
}

// Stands in for the window: each answer the controller asks for comes from an atomic the test
// sets, and each call it makes is counted, because calls can come from the controller's worker
// threads; Warn appends under a mutex for the same reason.
class FakeFrontEnd : public LoginFrontEnd {
 public:
  // False plays a form with no adapter chosen: a button press then warns, but an automatic login
  // does not.
  bool HandSelectionsToEngine() override { return adapterChosen.load(); }
  void SaveSelections() override { ++saves; }
  bool ReloadAdapters() override {
    // onReload runs before the answer is given, so a test can make an address change land in the
    // middle of a re-check.
    if (onReload) onReload();
    return adaptersPresent.load();
  }
  void ApplyChangedSettings() override { ++settingsApplied; }
  int AdapterType() override { return adapterType.load(); }
  void LocateAccessPoint() override { ++locates; }
  void Warn(StringId text) override {
    std::scoped_lock lock(m_mutex);
    warnings.push_back(text);
  }
  std::vector<StringId> Warnings() {
    std::scoped_lock lock(m_mutex);
    return warnings;
  }
  std::atomic<bool> adapterChosen{true};
  std::atomic<bool> adaptersPresent{true};
  std::atomic<int> saves{0};
  std::atomic<int> settingsApplied{0};
  std::atomic<int> adapterType{0};
  std::atomic<int> locates{0};
  std::function<void()> onReload;  // set before any re-check runs

 private:
  std::mutex m_mutex;
  std::vector<StringId> warnings;
};

// Reports a change each time Change() is called, until cancelled.
class FakeWatch : public AddressWatch {
 public:
  // Blocks until a Change() is pending or Cancel() has been called; each pending change is handed
  // out once, and a cancel wins over any pending changes.
  WatchResult WaitForChange() override {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_pending > 0 || m_cancelled; });
    if (m_cancelled) return WatchResult::Cancelled;
    --m_pending;
    return WatchResult::Changed;
  }
  // The cancelled flag is never cleared, so every later wait returns Cancelled at once.
  void Cancel() override {
    std::scoped_lock lock(m_mutex);
    m_cancelled = true;
    m_cv.notify_all();
  }
  void Change() {
    std::scoped_lock lock(m_mutex);
    ++m_pending;
    m_cv.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_pending = 0;
  bool m_cancelled = false;
};

// Couples a CProcess that records the actions it is asked for instead of running them with fake
// addresses and probes, a sink that records posts, the fake front end, and a LoginController over
// all of them.
struct ControllerRig {
  ControllerRig() {
    addresses.Set({Adapter()});
    CProcess::Options o;
    o.recordActionsOnly = true;
    process = std::make_unique<CProcess>(
        CProcess::Services{nullptr, &addresses, &probes, &sink, nullptr}, o);
    process->SetAdapterName(kAdapter);
    controller = std::make_unique<LoginController>(*process, sink, frontEnd);
  }
  // The destructor body runs before the members are destroyed, so Shutdown is called while the
  // process, sink and front end still exist.
  ~ControllerRig() { controller->Shutdown(); }

  test::RecordingSink sink;
  test::FakeAddresses addresses;
  test::FakeProbes probes;
  FakeFrontEnd frontEnd;
  std::unique_ptr<CProcess> process;
  std::unique_ptr<LoginController> controller;
};

// posts are the message codes sent to the sink, actions are what the process recorded, and warned
// is whether the front end got one warning.
struct ButtonCase {
  const char* name;
  NetKind net;
  EngineState state;
  bool adapterChosen;
  std::vector<uint32_t> posts;
  std::vector<uint32_t> actions;
  bool warned;
};

TEST(LoginControllerButton, StateAndNetworkDecideWhatAPressDoes) {
  // A press logs in when idle, and logs out when online or mid-login (SendingAccount, here on a
  // portal); on an unknown network or another network's Internet it reports a failed connect, and
  // with no adapter chosen it only warns and posts nothing.
  const ButtonCase cases[] = {
      {"no network known",
       NetKind::Unknown,
       EngineState::Idle,
       true,
       {MSG_CONNECT_TARVOX_FAIL},
       {},
       false},
      {"idle on a gateway",
       NetKind::Gateway,
       EngineState::Idle,
       true,
       {MSG_CERT_OUTPUT_ADDRESS, MSG_CERT_BEGIN},
       {ACTION_CERT},
       false},
      {"idle, no adapter chosen", NetKind::Gateway, EngineState::Idle, false, {}, {}, true},
      {"another network's Internet",
       NetKind::Gateway,
       EngineState::OtherInternet,
       true,
       {MSG_CONNECT_TARVOX_FAIL},
       {},
       false},
      {"online",
       NetKind::Gateway,
       EngineState::Online,
       true,
       {MSG_CERT_END},
       {ACTION_OFFLINE},
       false},
      {"logging in",
       NetKind::Portal,
       EngineState::SendingAccount,
       true,
       {MSG_CERT_END},
       {ACTION_OFFLINE},
       false},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig;
    rig.process->setNetType(c.net);
    rig.process->setState(c.state);
    rig.frontEnd.adapterChosen = c.adapterChosen;
    // The sink is cleared after setup, so only the press's own posts are compared.
    rig.sink.Clear();
    rig.controller->StartOrStopLogin();
    EXPECT_EQ(rig.sink.Codes(), c.posts);
    EXPECT_EQ(rig.process->TakeRecordedActions(), c.actions);
    EXPECT_EQ(rig.frontEnd.Warnings().size(), c.warned ? 1u : 0u);
  }
}

// The simulated air around wlan0: one open Tarvox hotspot, not associated.
std::string SimAir(const char* extra) {
  // extra goes inside the wlan object right after profiles, so a member such as refuseConnect must
  // start with a comma.
  return std::string(R"j({"adapters": [{"interface": "wlan0", "description": "Sim (Wireless)",
      "wlan": {"networks": [{"ssid": "Tarvox", "bss": [{"bssid": "02:5A:1C:00:00:07", "mhz": 5180,
      "quality": 70}]}], "profiles": [])j") +
         extra + "}}]}";
}

TEST(LoginControllerButton, ConnectAttemptMovesAWirelessAdapterToTheBestHotspot) {
  struct Case {
    const char* name;
    int adapterType;
    const char* wlanExtra;
    std::string top;  // before "adapters"
    uint32_t post;
    bool connects;
  };
  const Case cases[] = {
      {"wireless", 1, "", "", MSG_CONNECT_TARVOX_ING, true},
      {"wired", 2, "", "", MSG_CONNECT_TARVOX_FAIL, false},
      {"the service refuses", 1, R"(, "refuseConnect": true)", "", MSG_CONNECT_TARVOX_FAIL, false},
      {"no wireless service", 1, "", R"("wlanService": false, )", MSG_CONNECT_TARVOX_FAIL, false},
  };
  // Default deploy settings for every case; each case gets its own simulator file and rig.
  SetDeploySettings(DeploySettings{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("sim.json");
    std::string json = SimAir(c.wlanExtra);
    // Inserting at 1 puts c.top right after the opening brace, before "adapters", so it needs its
    // own trailing comma.
    json.insert(1, c.top);
    test::WriteAll(path, json);
    SimPlatform sim(path);
    ControllerRig rig;
    rig.process->SetAdapterName(AdapterGuidName("wlan0"));
    rig.frontEnd.adapterType = c.adapterType;
    rig.controller->SetWlan(&sim.Wlan());
    rig.controller->StartOrStopLogin();
    // Only the wireless type (1) with a willing wireless service posts the connecting code; the
    // wired, refused and no-service cases post the failed-connect code.
    EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{c.post});
    // A connect attempt shows up as a "connects" member in the simulator file, and its target
    // shows up as the hotspot's BSSID there.
    const bool connected = test::ReadAll(path).find("\"connects\"") != std::string::npos;
    EXPECT_EQ(connected, c.connects);
    if (c.connects) {
      EXPECT_NE(test::ReadAll(path).find("02:5A:1C:00:00:07"), std::string::npos);
    }
  }
  // Resets process-wide state that the cases may leave behind, so later tests are not affected.
  ResetWlanServiceUnavailable();
}

TEST(LoginControllerRecheck, AWirelessAdapterHasItsHotspotJudgedWithoutMoving) {
  SetDeploySettings(DeploySettings{});
  test::TempDir dir;
  const std::string path = dir.file("sim.json");
  test::WriteAll(path, SimAir(""));
  SimPlatform sim(path);
  ControllerRig rig;
  rig.process->SetAdapterName(AdapterGuidName("wlan0"));
  rig.controller->SetWlan(&sim.Wlan());
  // The status record is process-wide, so it is reset here and bestFound reflects only these
  // re-checks.
  ResetWlanStatusRecord();
  rig.frontEnd.adapterType = 2;
  rig.controller->RecheckAddresses(false);
  // The wired type (2) skips the hotspot judgement.
  EXPECT_FALSE(GetWlanStatusRecord().bestFound);

  rig.frontEnd.adapterType = 1;
  rig.controller->RecheckAddresses(false);
  EXPECT_TRUE(GetWlanStatusRecord().bestFound);
  // The wireless re-check judged the best hotspot without making any connect.
  EXPECT_EQ(test::ReadAll(path).find("\"connects\""), std::string::npos);
}

TEST(LoginControllerButton, LogoutAppliesSettingsSavedDuringTheSession) {
  ControllerRig rig;
  rig.process->setNetType(NetKind::Gateway);
  rig.process->setState(EngineState::Online);
  rig.controller->StartOrStopLogin();
  // A logout with no settings changed applies nothing.
  EXPECT_EQ(rig.frontEnd.settingsApplied.load(), 0);
  rig.controller->SetSettingsChanged();
  rig.controller->StartOrStopLogin();
  // The changed flag is used up by the logout that applied it.
  EXPECT_EQ(rig.frontEnd.settingsApplied.load(), 1);
  rig.controller->StartOrStopLogin();
  EXPECT_EQ(rig.frontEnd.settingsApplied.load(), 1);  // once
}

TEST(LoginControllerAutoLogin, IdleLogsInQuietlyASessionIsEndedFirst) {
  ControllerRig rig;
  rig.frontEnd.adapterChosen = false;
  // Idle with no adapter chosen: the automatic login does nothing.
  rig.controller->LoginOrLogout(false);
  // The automatic login warns nobody about the form.
  EXPECT_TRUE(rig.frontEnd.Warnings().empty());
  EXPECT_TRUE(rig.sink.Codes().empty());

  rig.frontEnd.adapterChosen = true;
  rig.controller->LoginOrLogout(false);
  EXPECT_EQ(rig.sink.Posts(), (std::vector<std::pair<uint32_t, intptr_t>>{
                                  {MSG_CERT_OUTPUT_ADDRESS, 0}, {MSG_CERT_BEGIN, 0}}));
  // A login that starts also saves the front end's selections, once.
  EXPECT_EQ(rig.frontEnd.saves.load(), 1);

  rig.sink.Clear();
  rig.process->setState(EngineState::Online);
  // With the engine online, passing true ends the session, which posts MSG_CERT_END.
  rig.controller->LoginOrLogout(true);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_CERT_END});
}

TEST(LoginControllerRecheck, OnlyMovedAddressesResetTheSession) {
  ControllerRig rig;
  rig.process->setNetType(NetKind::Gateway);
  rig.probes.gatewayOpen = true;
  // Gives the process its first addresses, which serve as the baseline the re-checks below compare
  // with.
  ASSERT_TRUE(rig.process->getAddress());
  rig.process->setState(EngineState::Online);
  // Discards what the setup recorded, so each step below sees only its own actions and posts.
  rig.process->TakeRecordedActions();
  rig.sink.Clear();

  // Nothing moved: quiet.
  rig.controller->RecheckAddresses(false);
  EXPECT_TRUE(rig.sink.Codes().empty());
  EXPECT_TRUE(rig.process->TakeRecordedActions().empty());
  // Asked for (the refresh button): the gateway is asked, the session stays.
  rig.controller->RecheckAddresses(true);
  EXPECT_TRUE(rig.sink.Codes().empty());
  EXPECT_EQ(rig.process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CHECK_HBAUTHSTATE});

  // A new gateway: the gateway is asked and the window resets.
  rig.addresses.Set({Adapter("10.20.0.254")});
  rig.controller->RecheckAddresses(false);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_CERT_RESET});
  EXPECT_EQ(rig.process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CHECK_HBAUTHSTATE});

  // Idle: a login starts on the adapter.
  rig.sink.Clear();
  // The table is unchanged since the last re-check, yet an idle engine still starts a login, and
  // the reset follows the login's posts.
  rig.process->setState(EngineState::Idle);
  rig.controller->RecheckAddresses(false);
  EXPECT_EQ(rig.sink.Codes(),
            (std::vector<uint32_t>{MSG_CERT_OUTPUT_ADDRESS, MSG_CERT_BEGIN, MSG_CERT_RESET}));

  // No adapter at all: only the reset.
  rig.sink.Clear();
  // ReloadAdapters now fails, so the re-check finds no adapter.
  rig.frontEnd.adaptersPresent = false;
  rig.controller->RecheckAddresses(false);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_CERT_RESET});
}

TEST(LoginControllerRecheck, AddressChangesWaitForTheTickAndForTheWakeUp) {
  ControllerRig rig;
  auto watch = std::make_unique<FakeWatch>();
  FakeWatch* w = watch.get();
  std::atomic<int> seen{0};
  rig.controller->WatchAddresses(std::move(watch), [&seen] { ++seen; });
  // With no change seen, the tick starts nothing.
  rig.controller->CheckAddressChange();
  EXPECT_TRUE(rig.sink.Codes().empty());

  rig.controller->SetSleeping(true);
  w->Change();
  // The watch reports on its own thread, so the test polls AddressChanged; the callback fires once
  // for the one change.
  ASSERT_TRUE(test::WaitUntil([&] { return rig.controller->AddressChanged(); }, 10s));
  EXPECT_EQ(seen.load(), 1);
  rig.controller->CheckAddressChange();
  EXPECT_TRUE(rig.controller->AddressChanged());  // asleep: nothing started

  rig.controller->SetSleeping(false);
  // Once awake, the tick hands the change to a worker re-check, and the flag is cleared after that
  // re-check has run.
  rig.controller->CheckAddressChange();
  // The re-check runs on a worker: idle, so it logs in and resets.
  EXPECT_TRUE(rig.sink.WaitFor(MSG_CERT_RESET, 10s).has_value());
  EXPECT_FALSE(rig.controller->AddressChanged());
}

// After a resume the session is asked about at once: a gateway forgets a
// terminal it has not heard from, and the user opening the lid expects to
// be online, not to wait for the next minute's check.
TEST(LoginControllerResume, ASessionIsAskedAboutAtOnce) {
  struct Case {
    const char* name;
    EngineState state;
    bool changedDuringSleep;
    std::vector<AdapterAddress> table;  // after the wake-up
    // What AfterResume should return: in these cases, true exactly when the watch saw a change
    // during sleep.
    bool recheckNow;
    std::vector<uint32_t> actions;  // of the resume and its re-check
    std::vector<uint32_t> posts;
  };
  const Case cases[] = {
      {"online, nothing moved", EngineState::Online, false, {Adapter()}, false,
       {ACTION_CHECK_HBAUTHSTATE}, {}},
      {"online, the network went and came back as it was", EngineState::Online, true,
       {Adapter()}, true, {ACTION_CHECK_HBAUTHSTATE}, {}},
      {"online, back with another gateway", EngineState::Online, true,
       {Adapter("10.20.0.254")}, true, {ACTION_CHECK_HBAUTHSTATE}, {MSG_CERT_RESET}},
      {"online, still away", EngineState::Online, true, {}, true, {}, {MSG_CERT_RESET}},
      {"out of session, nothing moved", EngineState::Idle, false, {Adapter()}, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig;
    rig.process->setNetType(NetKind::Gateway);
    ASSERT_TRUE(rig.process->getAddress());
    rig.probes.gatewayOpen = true;
    rig.process->setState(c.state);
    rig.process->TakeRecordedActions();
    rig.sink.Clear();
    auto watch = std::make_unique<FakeWatch>();
    FakeWatch* w = watch.get();
    rig.controller->WatchAddresses(std::move(watch));
    rig.controller->SetSleeping(true);
    EXPECT_FALSE(rig.controller->AfterResume());  // still asleep: nothing
    if (c.changedDuringSleep) {
      w->Change();
      ASSERT_TRUE(test::WaitUntil([&] { return rig.controller->AddressChanged(); }, 10s));
    }
    rig.addresses.Set(c.table);
    rig.controller->SetSleeping(false);
    // For an online session with no change, AfterResume asks the gateway itself and returns false;
    // after a change it returns true, and the caller's re-check does the asking, or only resets
    // when the adapter is still gone.
    EXPECT_EQ(rig.controller->AfterResume(), c.recheckNow);
    if (c.recheckNow) rig.controller->RecheckAddresses(false);
    EXPECT_EQ(rig.process->TakeRecordedActions(), c.actions);
    EXPECT_EQ(rig.sink.Codes(), c.posts);
    // Only the re-check of the resume asks: a later one that finds the
    // same addresses stays quiet.
    rig.controller->RecheckAddresses(false);
    // Skipped where no session was asked about: idle, or with the adapter still gone.
    if (c.state == EngineState::Online && !c.table.empty()) {
      EXPECT_TRUE(rig.process->TakeRecordedActions().empty());
    }
  }
}

// A re-check that finds no adapter or no usable address says so, and a change
// that came while it looked (after its prelude took the flag) is announced
// again, so the front end need not hold it back for its period.
TEST(LoginControllerRecheck, AnEmptyRecheckTellsOfAChangeThatCameWhileItLooked) {
  struct Case {
    const char* name;
    bool adapters;
    bool chosen;
    EngineState state;
    std::vector<AdapterAddress> table;
    bool empty;
  };
  // Present in the table but with no IP and no gateway, so it has no usable address.
  AdapterAddress unaddressed = Adapter();
  unaddressed.ip = 0;
  unaddressed.gateway = 0;
  const Case cases[] = {
      {"no adapter", false, true, EngineState::Online, {Adapter()}, true},
      {"no usable adapter while out", true, false, EngineState::Idle, {Adapter()}, true},
      {"no address while online", true, true, EngineState::Online, {unaddressed}, true},
      {"adapter gone while online", true, true, EngineState::Online, {}, true},
      {"new gateway while online", true, true, EngineState::Online, {Adapter("10.20.0.254")},
       false},
      {"login while out", true, true, EngineState::Idle, {Adapter()}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerRig rig;
    rig.process->setNetType(NetKind::Gateway);
    ASSERT_TRUE(rig.process->getAddress());
    rig.process->setState(c.state);
    auto watch = std::make_unique<FakeWatch>();
    FakeWatch* w = watch.get();
    std::atomic<int> seen{0};
    rig.controller->WatchAddresses(std::move(watch), [&seen] { ++seen; });
    rig.frontEnd.adaptersPresent = c.adapters;
    rig.frontEnd.adapterChosen = c.chosen;
    rig.addresses.Set(c.table);
    // The change arrives inside ReloadAdapters, after the re-check has taken the earlier flag, and
    // the wait makes sure the controller has seen it before the re-check goes on.
    rig.frontEnd.onReload = [&] {
      w->Change();
      ASSERT_TRUE(test::WaitUntil([&] { return rig.controller->AddressChanged(); }, 10s));
    };
    rig.controller->RecheckAddresses(false);
    EXPECT_EQ(rig.controller->RecheckFoundNothing(), c.empty);
    // The callback fired once for the change itself, and an empty re-check fires it a second time
    // to announce the change again; in every case the flag stays set for the next tick.
    EXPECT_EQ(seen.load(), c.empty ? 2 : 1);
    EXPECT_TRUE(rig.controller->AddressChanged());
  }
}

TEST(LoginControllerFollowUps, AnswersActionsReachTheRightThread) {
  ControllerRig rig;
  rig.controller->RunFollowUp(FollowUp::None);
  rig.controller->RunFollowUp(FollowUp::Login);
  rig.controller->RunFollowUp(FollowUp::OfflinePrompt);
  // None records nothing, Login records ACTION_CERT and OfflinePrompt records
  // ACTION_CHECK_HBKICKREAUTH, in call order.
  EXPECT_EQ(rig.process->TakeRecordedActions(),
            (std::vector<uint32_t>{ACTION_CERT, ACTION_CHECK_HBKICKREAUTH}));
}

TEST(LoginControllerLogout, TheWindowsEndOfSessionCommandLogsOutOnAWorker) {
  ControllerRig rig;
  rig.process->setNetType(NetKind::Gateway);
  rig.process->setState(EngineState::Online);
  rig.controller->SetSettingsChanged();
  // StartLogout returns before the logout is done, so the test waits on the settings count.
  rig.controller->StartLogout(LogoutReason::User);
  // The logout is posted from the worker; the settings apply after it.
  ASSERT_TRUE(test::WaitUntil([&] { return rig.frontEnd.settingsApplied.load() == 1; }, 10s));
  EXPECT_EQ(rig.process->TakeRecordedActions(), (std::vector<uint32_t>{ACTION_OFFLINE}));
  rig.controller->Shutdown();
  // Once the controller has ended, the command starts nothing.
  rig.controller->StartLogout(LogoutReason::User);
  EXPECT_TRUE(rig.process->TakeRecordedActions().empty());
}

TEST(LoginControllerShutdown, NoWorkerStartsAfterTheEnd) {
  ControllerRig rig;
  rig.controller->Shutdown();
  // Shutdown may be called twice, and the press and automatic login made after the first call post
  // nothing.
  rig.controller->PressButton();
  rig.controller->StartAutoLogin(true);
  rig.controller->Shutdown();
  EXPECT_TRUE(rig.sink.Codes().empty());
}

// ---- tarvox-cli's watch ----

using Clock = WatchPlan::Clock;

TEST(WatchPlanTest, FailedLoginsWaitLongerEachTimeUpToTheLongestPause) {
  const Clock::time_point t0{};
  // From these tests: the check interval is 60s, the first pause after a failure is 5s, the
  // longest pause is 300s, and the last field says whether to log in again.
  WatchPlan plan({60s, 5s, 300s, true}, t0);
  // Expected pause after each failure in a row.
  const std::chrono::seconds pauses[] = {5s, 10s, 20s, 40s, 80s, 160s, 300s, 300s};
  Clock::time_point now = t0;
  for (const auto pause : pauses) {
    SCOPED_TRACE(pause.count());
    plan.OnOutcome(Outcome::Failed, now);
    ASSERT_TRUE(plan.LoginDue().has_value());
    EXPECT_EQ(*plan.LoginDue() - now, pause);
    now = *plan.LoginDue();
    // Waking at the due time starts the login and clears the due time until the next outcome.
    EXPECT_TRUE(plan.OnWake(now).login);
    EXPECT_FALSE(plan.LoginDue().has_value());
  }
  // Online again: the next failure starts from the first pause.
  plan.OnOutcome(Outcome::Online, now);
  EXPECT_TRUE(plan.Online());
  plan.OnOutcome(Outcome::NeedCert, now);
  EXPECT_EQ(*plan.LoginDue() - now, 5s);
}

TEST(WatchPlanTest, OutcomesThatCallForALoginAgain) {
  const struct {
    Outcome outcome;
    bool relogin;
  } cases[] = {
      {Outcome::NeedCert, true}, {Outcome::NoTarvox, true},   {Outcome::Failed, true},
      {Outcome::Down, true},     {Outcome::NoAddress, true},  {Outcome::Refused, true},
      {Outcome::None, false},    {Outcome::LoggedOut, false}, {Outcome::LogoutFailed, false},
  };
  // Every failing outcome plans a login; None and the two logout outcomes plan none, and with
  // relogin off no outcome plans one.
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    WatchPlan plan({60s, 5s, 300s, true}, Clock::time_point{});
    plan.OnOutcome(c.outcome, Clock::time_point{});
    EXPECT_EQ(plan.LoginDue().has_value(), c.relogin);
    // Told not to log in again, nothing ever is.
    WatchPlan never({60s, 5s, 300s, false}, Clock::time_point{});
    never.OnOutcome(c.outcome, Clock::time_point{});
    EXPECT_FALSE(never.LoginDue().has_value());
  }
}

TEST(WatchPlanTest, AFailureTheEngineMayStillFollowUpWaitsForItToSettle) {
  const Clock::time_point t0{};
  WatchPlan plan({60s, 5s, 300s, true}, t0);
  // A probe was queued after "no Tarvox network": no login is planned yet.
  plan.OnOutcome(Outcome::NoTarvox, t0, true);
  EXPECT_FALSE(plan.LoginDue().has_value());
  plan.OnSettled(t0 + 2s);
  // The pause runs from the settle time, not from the failure: 2s + 5s = 7s.
  EXPECT_EQ(plan.LoginDue(), t0 + 7s);

  // The follow-up found the login after all: settling plans nothing.
  WatchPlan found({60s, 5s, 300s, true}, t0);
  found.OnOutcome(Outcome::NoTarvox, t0, true);
  found.OnOutcome(Outcome::Online, t0 + 1s);
  found.OnSettled(t0 + 2s);
  EXPECT_FALSE(found.LoginDue().has_value());
  EXPECT_TRUE(found.Online());
  // A settle without a failure before it plans nothing either.
  found.OnSettled(t0 + 3s);
  EXPECT_FALSE(found.LoginDue().has_value());
}

TEST(WatchPlanTest, ChecksOnlineEveryIntervalAndAtOnceAfterAnAddressChange) {
  const Clock::time_point t0{};
  WatchPlan plan({60s, 5s, 300s, true}, t0);
  // The first wake comes one interval after the start.
  EXPECT_EQ(plan.NextWake(), t0 + 60s);
  // Not online yet: the minute passes without a check.
  EXPECT_FALSE(plan.OnWake(t0 + 60s).check.has_value());
  plan.OnOutcome(Outcome::Online, t0 + 61s);
  const WatchPlan::Step step = plan.OnWake(t0 + 120s);
  EXPECT_EQ(step.check, CheckCause::Timer);
  EXPECT_FALSE(step.login);
  // The next wake counts from this wake: 120s + 60s.
  EXPECT_EQ(plan.NextWake(), t0 + 180s);
  // While online, an address change asks for an immediate check instead of a login.
  EXPECT_EQ(plan.OnAddressChange(t0 + 130s).check, CheckCause::AddressChange);

  // Offline: an address change logs in at once.
  plan.OnOutcome(Outcome::NoTarvox, t0 + 140s);
  // After the failure at 140s a login was due at 145s, and the wake at 145s took it, so nothing is
  // due now.
  plan.OnWake(t0 + 145s);
  EXPECT_FALSE(plan.LoginDue().has_value());
  EXPECT_FALSE(plan.OnAddressChange(t0 + 150s).check.has_value());
  EXPECT_EQ(plan.LoginDue(), t0 + 150s);
  // The address change plans a login at that very moment and pulls the next wake forward to it.
  EXPECT_EQ(plan.NextWake(), t0 + 150s);
}

TEST(WatchPlanTest, AnAddressChangeEndsThePauseAfterFailedLogins) {
  const Clock::time_point t0{};
  WatchPlan plan({60s, 5s, 300s, true}, t0);
  // Started before the adapter had an address: the login failed and the
  // next one waits out the pause, longer after every failure.
  plan.OnOutcome(Outcome::NoAddress, t0);
  EXPECT_TRUE(plan.OnWake(t0 + 5s).login);
  plan.OnOutcome(Outcome::NoAddress, t0 + 5s);
  // Second failure in a row: the pause is 10s, so the login is due at 5s + 10s = 15s.
  EXPECT_EQ(plan.LoginDue(), t0 + 15s);
  // DHCP gives the address in the middle of the pause: log in now.
  EXPECT_FALSE(plan.OnAddressChange(t0 + 7s).check.has_value());
  EXPECT_EQ(plan.LoginDue(), t0 + 7s);
  EXPECT_EQ(plan.NextWake(), t0 + 7s);
  EXPECT_TRUE(plan.OnWake(t0 + 7s).login);
  // The same when the failure is still waiting for the engine to settle.
  plan.OnOutcome(Outcome::Failed, t0 + 8s, true);
  plan.OnAddressChange(t0 + 9s);
  // The pending settle is skipped and the login is due at the moment of the change.
  EXPECT_EQ(plan.LoginDue(), t0 + 9s);
}


TEST(LoginControllerGameLine, SequencesCheckTheControlsAndTheTimerAsksOnce) {
  test::LogCapture log;
  ControllerRig rig;
  GameLine::Services gs;
  gs.process = rig.process.get();
  gs.sink = &rig.sink;
  // The game line reads the adapter type through the rig's front end.
  gs.adapterType = [&rig] { return rig.frontEnd.adapterType.load(); };
  GameLine game(gs);
  rig.controller->SetGameLine(&game);

  // Every sequence shows the controls the configuration allows: none yet.
  rig.controller->StartOrStopLogin();
  const auto codes = rig.sink.Codes();
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), MSG_GAME_HIDE);
  // With no configuration yet, a game button press is refused as unsupported.
  EXPECT_EQ(rig.controller->PressGameButton(1), StringId::GameLineUnsupported);

  // The timer asks only when asked for, once, and not while asleep.
  const auto asked = [&log] {
    const std::string text = log.text();
    size_t n = 0;
    for (size_t at = text.find("CheckGameConfig: "); at != std::string::npos;
         at = text.find("CheckGameConfig: ", at + 1))
      ++n;
    return n;
  };
  // Nothing has been asked for yet, so this tick asks nothing.
  rig.controller->GameConfigTick();
  rig.controller->SetGameConfigNeeded();
  rig.controller->SetSleeping(true);
  // Asleep, so the request stays pending.
  rig.controller->GameConfigTick();
  EXPECT_TRUE(rig.controller->GameConfigNeeded());
  rig.controller->SetSleeping(false);
  rig.controller->GameConfigTick();
  EXPECT_FALSE(rig.controller->GameConfigNeeded());
  // Already done, so this tick asks nothing, which makes one request in all.
  rig.controller->GameConfigTick();
  rig.controller->Shutdown();
  EXPECT_EQ(asked(), 1u) << log.text();
}

TEST(LoginControllerGameLine, WirelessRecheckAsksWhereTheAccessPointIs) {
  ControllerRig rig;
  rig.frontEnd.adapterType.store(2);
  rig.controller->RecheckAddresses(false);
  // Only the wireless type (1) makes a re-check locate the access point; the wired type (2) does
  // not.
  EXPECT_EQ(rig.frontEnd.locates.load(), 0);
  rig.frontEnd.adapterType.store(1);
  rig.controller->RecheckAddresses(false);
  EXPECT_EQ(rig.frontEnd.locates.load(), 1);
}

}  // namespace
}  // namespace tarvox
