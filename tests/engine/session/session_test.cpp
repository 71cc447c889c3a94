// What each result means: the engine changes, the texts and what a front end
// shows, decided once in the session and checked here without a window.
#include "engine/session/session.h"

#include <gtest/gtest.h>

#include "engine/login/actions.h"
#include "support/engine_fakes.h"

namespace tarvox {
namespace {

using test::Ip;

// Looks up the text for a string id, so expected transcripts and boxes compare the real strings
// the front end would show rather than the ids.
std::string T(StringId id) { return LoadStringById(id); }

// FailureTip puts "code: " before the message only for a nonzero code. The second argument leaves
// out the contact phone line. A suggest phone equal to the third argument is dropped even when the
// flag is false: in the first call the contact line stays although it equals the operator number.
TEST(FailureTipTest, PhonesAndOperatorNumber) {
  LoginSnapshot s;
  s.resultCode = 12;
  s.resultMsg = "套餐已到期";
  s.contactPhone = "400-000-0000";
  s.suggestPhone = "13900000000";
  EXPECT_EQ(Session::FailureTip(s, false, "400-000-0000"),
            "12: 套餐已到期\n开通业务:400-000-0000\n投诉建议:13900000000");
  EXPECT_EQ(Session::FailureTip(s, true, "400-000-0000"), "12: 套餐已到期\n投诉建议:13900000000");
  // With the flag set, the contact phone is dropped whatever its form. The suggest phone now
  // equals the operator number exactly, so both lines vanish and only "12: 套餐已到期" remains.
  s.contactPhone = "4000000000";  // the plain form of the same number
  s.suggestPhone = "400-000-0000";
  EXPECT_EQ(Session::FailureTip(s, true, "400-000-0000"), "12: 套餐已到期");
  s.resultCode = 0;
  s.contactPhone.clear();
  s.suggestPhone.clear();
  // Code 0 and no phones: no prefix and no extra lines, so the tip is the bare message.
  EXPECT_EQ(Session::FailureTip(s, false, "400-000-0000"), "套餐已到期");
}

// An engine on one fully configured adapter, recording what it posts.
struct SessionRig {
  // Builds one adapter with MAC, IP, mask and gateway but no DNS. That is why the address output
  // later prints the preferred DNS as 0.0.0.0.
  SessionRig() {
    AdapterAddress a;
    a.name = "{6F1C2A3B-0000-4000-8000-0000000000A3}";
    a.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
    a.ip = Ip("10.20.0.5");
    a.mask = Ip("255.255.255.0");
    a.gateway = Ip("10.20.0.1");
    addresses.Set({a});
    CProcess::Options o;
    // Actions are recorded rather than carried out; OnGateway discards them through
    // TakeRecordedActions.
    o.recordActionsOnly = true;
    o.deploy.loginServer = "login.example";
    o.deploy.statSignKey = "k";
    // Only the address source and the recording sink are supplied; the other three services are
    // null.
    process = std::make_unique<CProcess>(
        CProcess::Services{nullptr, &addresses, nullptr, &sink, nullptr}, o);
    // The adapter must be named before getAddress, so that the snapshot holds this adapter's MAC
    // and addresses before the Session reads them.
    process->SetAdapterName(a.name);
    process->getAddress();
    // The Session works on this same process, so the states and snapshots read back through
    // rig.process are the ones Handle changed.
    session = std::make_unique<Session>(*process, o.deploy);
  }
  // The gateway has named itself: a gateway network with id GW-1.
  void OnGateway() {
    // The net type is set before the callback, so the reply is read as coming from a gateway
    // network.
    process->setNetType(NetKind::Gateway);
    // The gateway data is JSON carried as an escaped string inside the outer reply's data field.
    // The raw literal keeps the backslashes, so the outer parse turns them into quotes. GW-1 and
    // the phones 123 and 456 are what later tests expect in links and tips.
    const std::string data =
        R"({\"auth_state\":1,\"gw_id\":\"GW-1\",\"access_type\":\"1\",\"station_sn\":\"SN1\",)"
        R"(\"client_mac\":\"00:1a:2b:3c:4d:5e\",\"online_time\":42,\"logout_reason\":8,)"
        R"(\"contact_phone\":\"123\",\"suggest_phone\":\"456\"})";
    // A periodic state reply with HTTP status 200 and resultCode 0 stores the gateway's id, phones
    // and other fields in the process.
    process->CheckAuthStateCallBack(
        CProcess::StateRequest::Periodic,
        {false, 0, "", 200, "", "", "{\"resultCode\":0,\"data\":\"" + data + "\"}"});
    // Clearing the sink and the recorded actions lets each test start from empty records after the
    // setup callback.
    sink.Clear();
    process->TakeRecordedActions();
  }

  // The sink and addresses are declared before the process that is given pointers to them. Session
  // is declared after process, so it is destroyed first while the process it uses still exists.
  test::RecordingSink sink;
  test::FakeAddresses addresses;
  std::unique_ptr<CProcess> process;
  std::unique_ptr<Session> session;
};

// One row per result: the state it finds, and what the answer must hold.
// Unset optionals are not checked.
struct Row {
  // The row's name, passed to SCOPED_TRACE so a failure names the result it came from.
  const char* name;
  uint32_t code;
  // Passed as Handle's second argument, e.g. 1 for a gateway and 2 for a portal net type, or the
  // failure code 12.
  intptr_t param = 0;
  // The engine state set just before Handle; most rows start from Idle.
  EngineState before = EngineState::Idle;
  Outcome outcome = Outcome::None;
  std::optional<EngineState> after = std::nullopt;
  std::optional<StringId> button = std::nullopt;
  std::optional<bool> enabled = std::nullopt;
  std::optional<View> view = std::nullopt;
  // Always compared in full, so an empty list means the answer must write no transcript line at
  // all.
  std::vector<std::string> transcript = {};
  std::optional<StringId> box = std::nullopt;
  // Always checked: true expects forgotNetwork and a net type reset to Unknown, false expects the
  // net type to stay Gateway.
  bool forgets = false;
  FollowUp followUp = FollowUp::None;
  // Both clock flags are always compared, so a row that leaves them false asserts that the clock
  // is untouched.
  bool clockStarts = false;
  bool clockStops = false;
};

TEST(SessionTable, EveryResultHasOneAnswer) {
  using S = StringId;
  // Each row pairs one result code and starting state with the answer fields it must produce.
  // Omitted optionals are skipped in the check.
  const Row rows[] = {
      {.name = "begin", .code = MSG_CERT_BEGIN, .before = EngineState::Online,
       .after = EngineState::Idle, .button = S::LoggingIn, .enabled = false, .view = View::Login,
       .transcript = {T(S::LoggingIn)}},
      {.name = "end", .code = MSG_CERT_END, .before = EngineState::Online,
       .after = EngineState::Online, .button = S::LoggingOut, .enabled = false,
       .view = View::Keep, .transcript = {T(S::LoggingOut)}},
      {.name = "gateway network", .code = MSG_CERT_OUTPUT_NET_TYPE, .param = 1,
       .transcript = {T(S::GatewayNetwork)}},
      {.name = "portal network", .code = MSG_CERT_OUTPUT_NET_TYPE, .param = 2,
       .transcript = {T(S::PortalNetwork)}},
      {.name = "identity", .code = MSG_CERT_IDENTITY, .transcript = {T(S::IdentityCheckStarted)}},
      {.name = "challenge", .code = MSG_CERT_CHALLENGE, .transcript = {T(S::IdentityChecked)}},
      {.name = "no account", .code = MSG_CERT_ACCOUNT_INVALID,
       .before = EngineState::SendingAccount, .outcome = Outcome::Refused,
       .after = EngineState::Idle, .button = S::Login, .enabled = true, .view = View::Login,
       .transcript = {T(S::FillAccountAndAdapter)}, .box = S::FillAccountAndAdapter},
      {.name = "no address, user", .code = MSG_CERT_FINISH_NO_ADDR, .param = 1,
       .outcome = Outcome::NoAddress, .button = S::ConnectTarvox, .enabled = true,
       .transcript = {T(S::NoAddress), T(S::NotTarvox)}, .box = S::NoAddress, .forgets = true},
      {.name = "no address, automatic", .code = MSG_CERT_FINISH_NO_ADDR,
       .outcome = Outcome::NoAddress, .button = S::ConnectTarvox, .enabled = true,
       .transcript = {T(S::NotTarvox)}, .forgets = true},
      {.name = "bound", .code = MSG_CERT_BIND_MAC_SUCCEED, .transcript = {T(S::MacBound)}},
      {.name = "ok", .code = MSG_CERT_FINISH_OK, .before = EngineState::SendingPassword,
       .outcome = Outcome::Online, .after = EngineState::Online, .button = S::Logout,
       .enabled = true, .view = View::Status, .transcript = {T(S::Connected)},
       .clockStarts = true},
      {.name = "ok by internet", .code = MSG_CERT_FINISH_OK_BY_INTERNET,
       .outcome = Outcome::Online, .after = EngineState::Online, .button = S::Logout,
       .view = View::Status, .transcript = {T(S::Connected)}, .clockStarts = true},
      {.name = "succeed", .code = MSG_CERT_FINISH_SUCCEED, .outcome = Outcome::Online,
       .after = EngineState::Online, .button = S::Logout, .enabled = true, .view = View::Status,
       .transcript = {T(S::LoginSucceeded), T(S::OnlineNow)}, .clockStarts = true},
      {.name = "succeed, intranet", .code = MSG_CERT_FINISH_SUCCEED_NO_NET,
       .outcome = Outcome::Online, .after = EngineState::Online, .button = S::Logout,
       .view = View::Status, .transcript = {T(S::LoginSucceededIntranet)}, .clockStarts = true},
      {.name = "intranet", .code = MSG_CERT_FINISH_NO_NET, .outcome = Outcome::Online,
       .after = EngineState::Online, .button = S::Logout, .view = View::Status,
       .transcript = {T(S::IntranetOnly)}, .clockStarts = true},
      {.name = "down", .code = MSG_CERT_FINISH_DOWN, .before = EngineState::Online,
       .outcome = Outcome::Down, .after = EngineState::Idle, .enabled = true,
       .view = View::Login, .transcript = {T(S::NoInternet)}},
      {.name = "down by internet", .code = MSG_CERT_FINISH_DOWN_BY_INTERNET,
       .outcome = Outcome::Down, .after = EngineState::Idle, .transcript = {T(S::NoInternet)}},
      {.name = "no tarvox", .code = MSG_CERT_FINISH_NO_TARVOX, .before = EngineState::FindingServer,
       .outcome = Outcome::NoTarvox, .after = EngineState::Idle, .button = S::ConnectTarvox,
       .enabled = true, .view = View::Login, .transcript = {T(S::NotTarvox)}, .forgets = true},
      {.name = "other internet", .code = MSG_CERT_FINISH_NO_TARVOX_OK,
       .outcome = Outcome::NoTarvox, .after = EngineState::OtherInternet,
       .button = S::ConnectTarvox, .enabled = true, .view = View::Login,
       .transcript = {T(S::Connected)}, .forgets = true},
      {.name = "foreign login page", .code = MSG_CERT_FINISH_NO_TARVOX_NEED_CERT,
       .outcome = Outcome::NoTarvox, .button = S::ConnectTarvox, .enabled = true,
       .transcript = {T(S::NeedLoginAgain), T(S::NotTarvox)}, .forgets = true},
      {.name = "probe status", .code = MSG_CERT_FINISH_NO_TARVOX_ERROR,
       .outcome = Outcome::NoTarvox, .after = EngineState::Idle, .button = S::ConnectTarvox,
       .transcript = {T(S::NoInternet)}, .forgets = true},
      {.name = "timeout", .code = MSG_CERT_FINISH_TIMEOUT, .before = EngineState::SendingAccount,
       .outcome = Outcome::Failed, .after = EngineState::Idle, .button = S::Login,
       .enabled = true, .transcript = {T(S::ReplyTimeout)}},
      {.name = "state query timeout", .code = MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT,
       .outcome = Outcome::Failed, .after = EngineState::Idle, .button = S::Login,
       .transcript = {T(S::ReplyTimeout)}},
      {.name = "fail", .code = MSG_CERT_FINISH_FAIL, .outcome = Outcome::Failed,
       .after = EngineState::Idle, .button = S::Login, .enabled = true,
       .transcript = {T(S::LoginFailed)}},
      {.name = "refused", .code = MSG_CERT_FINISH_FAIL_DETAIL, .param = 12,
       .outcome = Outcome::Refused, .after = EngineState::Idle, .button = S::Login,
       .transcript = {T(S::LoginFailed), ""}},
      {.name = "logged out", .code = MSG_LOGOUT_FINISH_SUCCEED, .before = EngineState::Online,
       .outcome = Outcome::LoggedOut, .after = EngineState::Idle, .button = S::Login,
       .enabled = true, .view = View::Login,
       .transcript = {T(S::LoggedOut), T(S::ConnectedNeedsLogin)}, .clockStops = true},
      {.name = "logout failed", .code = MSG_LOGOUT_FINISH_FAIL, .before = EngineState::Online,
       .outcome = Outcome::LogoutFailed, .after = EngineState::Online, .button = S::Logout,
       .enabled = true, .view = View::Keep, .transcript = {T(S::LogoutFailed)}},
      {.name = "periodic timeout", .code = MSG_HB_CERT_CHECK_TIMEOUT,
       .before = EngineState::Online, .after = EngineState::Online,
       .transcript = {T(S::ReplyTimeout)}},
      {.name = "put offline", .code = MSG_HB_CERT_CHECK_NEED_CERT, .before = EngineState::Online,
       .outcome = Outcome::NeedCert, .after = EngineState::Idle, .button = S::Login,
       .enabled = true, .transcript = {T(S::PutOffline)}, .followUp = FollowUp::OfflinePrompt,
       .clockStops = true},
      {.name = "offline while idle", .code = MSG_HB_CERT_CHECK_NEED_CERT,
       .outcome = Outcome::NeedCert, .after = EngineState::Idle, .button = S::Login,
       .enabled = true, .transcript = {}},
      {.name = "probe failed", .code = MSG_CHECK_INTERNET_FAIL,
       .before = EngineState::FindingServer, .outcome = Outcome::Failed,
       .after = EngineState::Idle, .button = S::Login, .enabled = true, .transcript = {}},
      {.name = "no hotspot", .code = MSG_CONNECT_TARVOX_FAIL, .enabled = true,
       .transcript = {T(S::PlugInTarvox)}, .box = S::PlugInTarvox},
      {.name = "switching", .code = MSG_CONNECT_TARVOX_ING, .enabled = true,
       .transcript = {T(S::SwitchingToTarvox)}},
      {.name = "addresses moved", .code = MSG_CERT_RESET, .before = EngineState::Online,
       .after = EngineState::Idle, .button = S::ConnectTarvox, .view = View::Login,
       .transcript = {T(S::NoInternet)}, .forgets = true, .clockStops = true},
      {.name = "account checked", .code = MSG_CHECK_ACCOUNT, .before = EngineState::Online,
       .after = EngineState::Online, .transcript = {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A fresh rig per row keeps states, flags and snapshots from leaking from one row into the
    // next.
    SessionRig rig;
    // Starting every row on a gateway network is what makes a forgotten network visible as Unknown
    // in the net type check.
    rig.process->setNetType(NetKind::Gateway);
    rig.process->setState(r.before);
    const Answer a = rig.session->Handle(r.code, r.param);
    // Every code in the table must be recognised; unknown codes are covered separately.
    EXPECT_TRUE(a.known);
    EXPECT_EQ(a.outcome, r.outcome);
    if (r.after) {
      EXPECT_EQ(rig.process->getState(), *r.after);
    }
    if (r.button) {
      EXPECT_EQ(a.buttonText, r.button);
    }
    if (r.enabled) {
      EXPECT_EQ(a.buttonEnabled, r.enabled);
    }
    if (r.view) {
      EXPECT_EQ(a.view, *r.view);
    }
    // For "refused", the transcript is LoginFailed followed by an empty string, because this rig
    // never received a server message. With a step-one refusal the second line is the server's
    // text.
    EXPECT_EQ(a.Transcript(), r.transcript);
    // Box presence must match both ways, so an unexpected box fails a row that names none.
    EXPECT_EQ(a.box.has_value(), r.box.has_value());
    if (r.box && a.box) {
      EXPECT_EQ(a.box->text, T(*r.box));
    }
    EXPECT_EQ(a.changes.forgotNetwork, r.forgets);
    // Forgetting must reach the engine itself, not just be reported in the answer.
    EXPECT_EQ(rig.process->Snapshot().netType, r.forgets ? NetKind::Unknown : NetKind::Gateway);
    EXPECT_EQ(a.followUp, r.followUp);
    EXPECT_EQ(a.onlineStart, r.clockStarts);
    EXPECT_EQ(a.stopClock, r.clockStops);
    // Idle and online reset the form and the tray.
    const bool resets = a.changes.state == EngineState::Idle ||
                        a.changes.state == EngineState::Online;
    // The rule is keyed on the state the answer reports, not on the row's expected state.
    if (resets) {
      EXPECT_NE(a.view, View::Keep);
      EXPECT_TRUE(a.tray.has_value());
    }
  }
}

TEST(SessionTable, UnknownCodesAreNoResults) {
  SessionRig rig;
  // An adapter-invalid code and an arbitrary number both come back with known false, so the front
  // end can tell they are not session results.
  EXPECT_FALSE(rig.session->Handle(MSG_CERT_ADAPTER_INVALID, 0).known);
  EXPECT_FALSE(rig.session->Handle(4242, 0).known);
}

TEST(SessionAnswers, AddressLinesGoToThePaneOnly) {
  SessionRig rig;
  const Answer a = rig.session->Handle(MSG_CERT_OUTPUT_ADDRESS, 1);
  EXPECT_EQ(a.lines, (std::vector<AnswerLine>{{"** 本机MAC:  00-1a-2b-3c-4d-5e", LineTarget::Pane},
                                              {"** 本机IP:   10.20.0.5", LineTarget::Pane},
                                              {"** 子网掩码: 255.255.255.0", LineTarget::Pane},
                                              {"** 默认网关; 10.20.0.1", LineTarget::Pane},
                                              {"** 首选DNS:  0.0.0.0", LineTarget::Pane}}));
}

TEST(SessionAnswers, SuccessSetsTheEngineAndLogsTheLogin) {
  SessionRig rig;
  // Starting from an online time of 77, the success must zero both the snapshot's time and the
  // shown clock.
  rig.process->SetOnlineTime(77);
  rig.process->SetAutoMin(1);
  const Answer a = rig.session->Handle(MSG_CERT_FINISH_SUCCEED, 0);
  const LoginSnapshot s = rig.process->Snapshot();
  EXPECT_EQ(s.onlineTime, 0);
  EXPECT_TRUE(s.certOk);
  EXPECT_TRUE(s.outerNetOk);
  EXPECT_TRUE(a.statusOuter);
  EXPECT_TRUE(a.zeroClock);
  EXPECT_TRUE(a.toTray);
  ASSERT_TRUE(a.authLog.has_value());
  EXPECT_EQ(a.authLog->code, 0);
  EXPECT_EQ(a.authLog->text, "认证成功");
  EXPECT_EQ(a.tray->icon, kIconMain);
  // Only the first time online in a run checks for a new version.
  EXPECT_TRUE(a.startVersionCheck);
  // The second and third calls run on the same session, so they see that the first success already
  // happened.
  EXPECT_FALSE(rig.session->Handle(MSG_CERT_FINISH_OK, 0).startVersionCheck);
  // An already authenticated session keeps its clock.
  EXPECT_FALSE(rig.session->Handle(MSG_CERT_FINISH_OK, 0).zeroClock);

  // Intranet only: the status view says so.
  const Answer intranet = rig.session->Handle(MSG_CERT_FINISH_SUCCEED_NO_NET, 0);
  EXPECT_FALSE(intranet.statusOuter);
  EXPECT_FALSE(rig.process->Snapshot().outerNetOk);
  EXPECT_FALSE(intranet.toTray);

  // Logging out clears certOk and switches the tray icon to the offline one.
  const Answer out = rig.session->Handle(MSG_LOGOUT_FINISH_SUCCEED, 0);
  EXPECT_FALSE(rig.process->Snapshot().certOk);
  EXPECT_EQ(out.tray->icon, kIconOffline);
}

TEST(SessionAnswers, RefusalShowsTheServerTextAndLogsItsCode) {
  SessionRig rig;
  // The gateway setup supplies the phones 123 and 456 that the tip below must carry.
  rig.OnGateway();
  // The cloud refuses the account in its first step.
  rig.process->AuthCallBackStep1(
      {false, 0, "", 200, "", "", R"({"resultCode":12,"resultMsg":"套餐已到期","data":""})"});
  // The failure detail lines go to the status target, not the pane. The auth log takes its code
  // and text from the server's refusal stored by step one.
  const Answer detail = rig.session->Handle(MSG_CERT_FINISH_FAIL_DETAIL, 12);
  EXPECT_EQ(detail.lines, (std::vector<AnswerLine>{{T(StringId::LoginFailed), LineTarget::Status},
                                                   {"套餐已到期", LineTarget::Status}}));
  ASSERT_TRUE(detail.authLog.has_value());
  EXPECT_EQ(detail.authLog->code, 12);
  EXPECT_EQ(detail.authLog->text, "套餐已到期");

  // The tip carries the gateway's phone numbers in a box.
  const Answer tip = rig.session->Handle(MSG_CERT_FINISH_FAIL_TIP, 12);
  ASSERT_TRUE(tip.box.has_value());
  EXPECT_EQ(tip.box->style, BoxStyle::Warning);
  // The contact phone is shown here, as in FailureTip with the flag false: "12: " prefix, server
  // message, then both gateway phones.
  EXPECT_EQ(tip.box->text, "12: 套餐已到期\n开通业务:123\n投诉建议:456");
  // The transcript holds the box text once, so the tip is not also written as a separate line.
  EXPECT_EQ(tip.Transcript(), std::vector<std::string>{tip.box->text});
}

TEST(SessionAnswers, NoticesAreShownOnceInTheTranscript) {
  SessionRig rig;
  // Param 30 comes with a limit notice. Its box text is also the only pane line, yet the
  // transcript counts it once.
  const Answer a = rig.session->Handle(MSG_CERT_FINISH_SUCCEED_LIMIT, 30);
  ASSERT_TRUE(a.box.has_value());
  EXPECT_EQ(a.lines, (std::vector<AnswerLine>{{a.box->text, LineTarget::Pane}}));
  EXPECT_EQ(a.Transcript().size(), 1u);
}

TEST(SessionAnswers, LinksAndTrayAreTakenBeforeTheNetworkIsForgotten) {
  SessionRig rig;
  rig.OnGateway();
  // The links still name the gateway that was there; the engine forgot it.
  const Answer noTarvox = rig.session->Handle(MSG_CERT_FINISH_NO_TARVOX, 0);
  // The links are built from the gateway data as it was before Handle forgot the network, so they
  // still name GW-1 while the snapshot's id is already empty.
  ASSERT_TRUE(noTarvox.links.has_value());
  EXPECT_EQ(noTarvox.links->gatewayId, "GW-1");
  EXPECT_EQ(noTarvox.links->netType, NetKind::Gateway);
  EXPECT_EQ(rig.process->Snapshot().gatewayId, "");
  // Idle without a known network: the tray says disconnected.
  EXPECT_EQ(noTarvox.tray->tip, StringId::TrayDisconnected);

  // After an address change the tray still speaks of the network it left.
  rig.OnGateway();
  rig.process->setState(EngineState::Online);
  const Answer reset = rig.session->Handle(MSG_CERT_RESET, 0);
  // The tray speaks of the network just left (not authenticated) rather than disconnected, because
  // it is taken before the reset forgets the network.
  EXPECT_EQ(reset.tray->tip, StringId::TrayNotAuthenticated);
  EXPECT_EQ(rig.process->Snapshot().netType, NetKind::Unknown);
  // An address change also zeroes both the shown clock and the engine's online time.
  EXPECT_TRUE(reset.zeroClock);
  EXPECT_EQ(rig.process->Snapshot().onlineTime, 0);
}

TEST(SessionAnswers, MacBindingOffersALoginThatOnlyOkStarts) {
  SessionRig rig;
  const Answer a = rig.session->Handle(MSG_CERT_BIND_MAC_SUCCEED, 0);
  // The bind success offers a prompt that closes by itself after 3000 ms.
  ASSERT_TRUE(a.timedPrompt.has_value());
  EXPECT_EQ(a.timedPrompt->caption, StringId::CaptionTip);
  EXPECT_EQ(a.timedPrompt->text, "请稍等待一会儿，会尝试自动重新认证。。。");
  EXPECT_EQ(a.timedPrompt->closeAfterMs, 3000);
  // Login follows only from the prompt's Ok; the answer's own followUp stays None, so closing on
  // the timer starts nothing.
  EXPECT_EQ(a.timedPrompt->onOk, FollowUp::Login);
  EXPECT_EQ(a.followUp, FollowUp::None);
}

TEST(SessionAnswers, VersionCheckResultsSpeakOnlyWhenAskedFor) {
  SessionRig rig;
  // An automatic check that fails only adds a note, with no box and no pane line; the
  // newest-version result is silent too.
  Answer a = rig.session->Handle(MSG_VERSION_CHECK_FAIL, 0);
  EXPECT_FALSE(a.box.has_value());
  ASSERT_EQ(a.notes.size(), 1u);
  EXPECT_EQ(a.notes[0].text, T(StringId::VersionCheckFailed));
  EXPECT_FALSE(rig.session->Handle(MSG_VERSION_CHECK_NEWEST, 0).box.has_value());

  // The manual flag stays set on the session, so both calls below are treated as asked for and
  // show boxes.
  rig.session->SetManualVersionCheck(true);
  a = rig.session->Handle(MSG_VERSION_CHECK_FAIL, 0);
  ASSERT_TRUE(a.box.has_value());
  EXPECT_EQ(a.lines, (std::vector<AnswerLine>{{T(StringId::VersionCheckFailed), LineTarget::Pane}}));
  EXPECT_EQ(rig.session->Handle(MSG_VERSION_CHECK_NEWEST, 0).box->text,
            T(StringId::VersionNewest));
}

}  // namespace
}  // namespace tarvox

namespace tarvox {
namespace {

class StaticWifi : public GameLineWifi {
 public:
  // Returns whatever the test put in ssid, starting empty.
  std::string CurrentSsid() override { return ssid; }
  // Every connect attempt fails and writes this error text. It is the only source of the text the
  // exit failure box must show.
  bool ConnectSsid(const std::string&, const std::string&, std::string& error) override {
    error = "连接匹配WiFi信号失败，稍后再尝试";
    return false;
  }
  std::string ssid;
};

// The game line's results, with a game line whose wireless service knows
// the current SSID.
struct GameSessionRig : SessionRig {
  // Gives the game line the rig's process, sink and this wireless stub, plus an adapter type that
  // always reports 1. It is then attached to the session so game codes are answered.
  GameSessionRig() {
    GameLine::Services s;
    s.process = process.get();
    s.sink = &sink;
    s.wifi = &wifi;
    s.adapterType = [] { return 1; };
    game = std::make_unique<GameLine>(s);
    session->SetGameLine(game.get());
  }
  StaticWifi wifi;
  std::unique_ptr<GameLine> game;
};

TEST(SessionGameLine, ShowCodesSetTheButtonAndTheWirelessLineMode) {
  GameSessionRig rig;
  // The leave code shows the game controls with the Leave text and sets wireless mode 2 in both
  // the answer and the process; enter sets mode 1.
  Answer a = rig.session->Handle(MSG_GAME_SHOW_LEAVE, 0);
  ASSERT_TRUE(a.known);
  ASSERT_TRUE(a.gameControls.has_value());
  EXPECT_TRUE(a.gameControls->shown);
  EXPECT_EQ(a.gameControls->buttonText, StringId::GameLineLeave);
  EXPECT_EQ(a.changes.wirelessLineMode, 2);
  EXPECT_EQ(rig.process->WirelessAuthMode(), 2);

  a = rig.session->Handle(MSG_GAME_SHOW_ENTER, 0);
  EXPECT_EQ(a.gameControls->buttonText, StringId::GameLineEnter);
  EXPECT_EQ(rig.process->WirelessAuthMode(), 1);

  // The wired code follows WiredAuthMode and leaves the wireless mode alone.
  rig.process->SetWirelessAuthMode(2);
  rig.process->SetWiredAuthMode(2);
  a = rig.session->Handle(MSG_GAME_SHOW_WIRED, 0);
  EXPECT_EQ(a.gameControls->buttonText, StringId::GameLineLeave);
  EXPECT_FALSE(a.changes.wirelessLineMode.has_value());
  EXPECT_EQ(rig.process->WirelessAuthMode(), 2);

  // The hide code still returns game controls, only with shown false.
  a = rig.session->Handle(MSG_GAME_HIDE, 0);
  ASSERT_TRUE(a.gameControls.has_value());
  EXPECT_FALSE(a.gameControls->shown);
}

TEST(SessionGameLine, SwitchResultsEnableTheButtonAndTellTheUser) {
  GameSessionRig rig;
  // With the wired mode at 2, the wired switch success shows the Leave text and re-enables the
  // button.
  rig.process->SetWiredAuthMode(2);
  Answer a = rig.session->Handle(MSG_GAME_WIRED_SWITCH_SUCCEED, 0);
  EXPECT_EQ(a.gameButtonText, StringId::GameLineLeave);
  EXPECT_EQ(a.gameButtonEnabled, true);
  EXPECT_EQ(a.serviceListShown, false);  // idle: the exit list replaces the services
  EXPECT_EQ(a.box, (AnswerBox{T(StringId::GameLineWiredHint), BoxStyle::Warning}));
  // Once online, the switch success no longer touches the service list, so the field is left
  // unset.
  rig.process->setState(EngineState::Online);
  a = rig.session->Handle(MSG_GAME_WIRED_SWITCH_SUCCEED, 0);
  EXPECT_FALSE(a.serviceListShown.has_value());

  // Entering the game line warns, while leaving it shows a plain box.
  a = rig.session->Handle(MSG_GAME_WIRELESS_ACCE_SUCCEED, 0);
  EXPECT_EQ(a.box, (AnswerBox{T(StringId::GameLineEntered), BoxStyle::Warning}));
  a = rig.session->Handle(MSG_GAME_WIRELESS_EXIT_SUCCEED, 0);
  EXPECT_EQ(a.box, (AnswerBox{T(StringId::GameLineLeft), BoxStyle::Plain}));

  // A failure without a text only enables the button; with one, shows it.
  a = rig.session->Handle(MSG_GAME_WIRELESS_ACCE_FAIL, 0);
  EXPECT_EQ(a.gameButtonEnabled, true);
  EXPECT_FALSE(a.box.has_value());
  // Switching the line calls the stub's ConnectSsid, which fails and leaves its error text for the
  // exit failure to show.
  rig.game->SwitchLine(1);
  a = rig.session->Handle(MSG_GAME_WIRELESS_EXIT_FAIL, 0);
  EXPECT_EQ(a.box, (AnswerBox{"连接匹配WiFi信号失败，稍后再尝试", BoxStyle::Warning}));
}

TEST(SessionGameLine, CurrentSsidIsWrittenToThePaneWhenThereIsOne) {
  GameSessionRig rig;
  // With an empty SSID the code is still known but writes nothing; once an SSID is set, it prints
  // one pane line.
  Answer a = rig.session->Handle(MSG_GAME_OUTPUT_SSID, 0);
  EXPECT_TRUE(a.known);
  EXPECT_TRUE(a.lines.empty());
  rig.wifi.ssid = "Tarvox-Game";
  a = rig.session->Handle(MSG_GAME_OUTPUT_SSID, 0);
  EXPECT_EQ(a.lines, (std::vector<AnswerLine>{{"当前关联SSID: Tarvox-Game", LineTarget::Pane}}));
}

TEST(SessionGameLine, LoginResultsAskForTheAccountAndTheConfiguration) {
  GameSessionRig rig;
  // An account check and a successful login both ask for the game account check. A failed login
  // asks only for the game configuration.
  EXPECT_TRUE(rig.session->Handle(MSG_CHECK_ACCOUNT, 0).checkGameAccount);
  const Answer online = rig.session->Handle(MSG_CERT_FINISH_SUCCEED, 0);
  EXPECT_TRUE(online.checkGameAccount);
  EXPECT_TRUE(online.gameConfigNeeded);
  const Answer failed = rig.session->Handle(MSG_CERT_FINISH_FAIL, 0);
  EXPECT_FALSE(failed.checkGameAccount);
  EXPECT_TRUE(failed.gameConfigNeeded);
}

}  // namespace
}  // namespace tarvox
