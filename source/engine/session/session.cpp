/*
 * Turns each result code from the engine into one Answer: Handle switches on the code, makes the
 * engine changes through m_process and the game line, and fills the answer with texts, view and
 * button settings, and timer and follow-up requests. Small helpers such as SetState, SetCertOk and
 * ForgetNetwork pair each engine write with its record in Answer::changes. Within a case the order
 * of calls matters, because CaptureLinks, RefreshTray and StatusView read the engine's values at
 * the moment they run. Codes Handle does not list go to HandleGameLine, and a code neither knows
 * leaves the answer marked unknown.
 */
#include "engine/session/session.h"

#include <cstring>

#include "core/catalogue.h"
#include "core/log.h"
#include "engine/login/actions.h"

namespace tarvox {
namespace {

constexpr char kBindMacWaitText[] =
    TARVOX_TEXT("Engine", "请稍等待一会儿，会尝试自动重新认证。。。");
constexpr int kBindMacBoxMs = 3000;
// Recorded as the auth log text for both fresh-login successes, always with code 0.
constexpr char kAuthSucceeded[] = "认证成功";

std::string Ipv4Line(StringId id, uint32_t networkOrder) {
  unsigned char b[4];
  std::memcpy(b, &networkOrder, 4);
  return FormatString(id, b[0], b[1], b[2], b[3]);
}

// Keeps only ASCII digits, so "400-123 4567" and "4001234567" compare equal when FailureTip checks
// a phone against the operator's number.
std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

}  // namespace

std::vector<std::string> Answer::Transcript() const {
  std::vector<std::string> out;
  // An optional compared with false holds only when it contains false, so an unset enabled state
  // adds nothing; MSG_CERT_BEGIN sets LoggingIn with false, and that text leads its transcript.
  if (buttonText && buttonEnabled == false) out.push_back(LoadStringById(*buttonText));
  if (box) {
    bool said = false;
    // The box is skipped only when some line has exactly its text, as in
    // MSG_CERT_FINISH_SUCCEED_LIMIT, where the server's message is both a pane line and the box.
    for (const AnswerLine& l : lines) said = said || l.text == box->text;
    if (!said) out.push_back(box->text);
  }
  for (const AnswerLine& l : lines) out.push_back(l.text);
  return out;
}

std::string Session::FailureTip(const LoginSnapshot& s, bool portalNet,
                                const std::string& operatorNumber) {
  std::string msg = s.resultMsg;
  auto append = [&](const char* label, const std::string& phone) {
    if (phone.empty()) return;
    // On a portal network the operator's own number is no help to show.
    if (portalNet && (phone == operatorNumber || Digits(phone) == Digits(operatorNumber))) return;
    msg += std::string("\n") + CatalogText("Engine", label) + phone;
  };
  append(TARVOX_TEXT("Engine", "开通业务:"), s.contactPhone);
  append(TARVOX_TEXT("Engine", "投诉建议:"), s.suggestPhone);
  // The cap counts bytes and applies before the code prefix, so with resultCode 7 the result is
  // "7: " plus at most 1023 bytes.
  if (msg.size() > 1023) msg.resize(1023);
  if (s.resultCode != 0) return std::to_string(static_cast<unsigned>(s.resultCode)) + ": " + msg;
  return msg;
}

// Reads a fresh snapshot, so the tray look follows whatever state and network kind the engine
// holds at this call.
void Session::RefreshTray(Answer& a) {
  const LoginSnapshot s = m_process.Snapshot();
  a.tray = TrayLookFor(s.state, IsKnown(s.netType));
}

// Setting idle or online resets the form and the tray icon.
void Session::SetState(Answer& a, EngineState state) {
  m_process.setState(state);
  a.changes.state = state;
  // Other states, such as OtherInternet, leave view and tray alone; callers entering them set
  // those themselves.
  if (state == EngineState::Idle || state == EngineState::Online) {
    a.view = View::Login;
    RefreshTray(a);
  }
}

// No gateway, station or game configuration without the network that sent
// them.
void Session::EndAttempt(Answer& a, EngineState state, StringId next, Outcome outcome) {
  SetState(a, state);
  // Every caller passes Idle, so SetState has already shown the login form and refreshed the tray;
  // callers add only their status lines or box.
  a.buttonText = next;
  a.buttonEnabled = true;
  a.outcome = outcome;
}

void Session::ForgetNetwork(Answer& a) {
  // After this RefreshTray and CaptureLinks see an unknown network kind, which is why callers
  // capture links first.
  m_process.setNetType(NetKind::Unknown);
  m_process.ForgetGateway();
  if (m_gameLine) m_gameLine->ForgetConfig();
  a.changes.forgotNetwork = true;
}

void Session::CaptureLinks(Answer& a) { a.links = CurrentLinks(m_process, m_deploy); }

LinkInputs Session::CurrentLinks(const CProcess& process, const DeploySettings& deploy) {
  const HostState hosts = process.Hosts();
  const LoginSnapshot s = process.Snapshot();
  LinkInputs in;
  in.loginHost = LoginHost(hosts);
  in.portalNet = IsPortalNet(hosts);
  in.gatewayId = s.gatewayId;
  in.netType = s.netType;
  in.portalNasName = s.portal.nasName;
  in.terminalIp = s.address.ip;
  in.statSignKey = deploy.statSignKey;
  in.gameHelpUrl = deploy.gameHelpPage;
  return in;
}

void Session::SetCertOk(Answer& a, bool certOk, bool outerNetOk) {
  m_process.SetCertOk(certOk, outerNetOk);
  a.changes.certOk = certOk;
  a.changes.outerNetOk = outerNetOk;
}

void Session::ResetOnlineTime(Answer& a) {
  m_process.SetOnlineTime(0);
  a.changes.onlineTimeReset = true;
}

void Session::StatusView(Answer& a) {
  a.view = View::Status;
  // Reads outerNetOk after the callers' SetCertOk, so the status view shows the access scope just
  // granted: true after MSG_CERT_FINISH_OK, false after MSG_CERT_FINISH_NO_NET.
  a.statusOuter = m_process.Snapshot().outerNetOk;
}

// The first time online in a run checks for a new version; online on a
// Tarvox network also asks for the game configuration.
void Session::AfterOnline(Answer& a) {
  const EngineState state = m_process.getState();
  // Callers run this after SetState(Online), so the state read back decides; any other state asks
  // for nothing.
  if (state != EngineState::Online && state != EngineState::OtherInternet) return;
  // m_firstOnline is never cleared here, so the version check starts once per Session object;
  // clearing the manual flag makes that automatic check's failure only logged.
  if (!m_firstOnline) {
    m_firstOnline = true;
    m_manualVersionCheck.store(false);
    a.startVersionCheck = true;
  }
  // OtherInternet gets the version check but no game configuration or account query.
  if (state == EngineState::Online) {
    a.gameConfigNeeded = true;
    a.checkGameAccount = true;
  }
}

void Session::ShowGameControls(Answer& a, StringId text) {
  GameControlsAnswer g;
  g.shown = true;
  g.buttonText = text;
  // Without a game line helpUrl stays empty, which leaves the link's target as it was.
  if (m_gameLine) g.helpUrl = m_gameLine->Config().helpUrl;
  a.gameControls = g;
}

// The game line's results; false for a code that is none of them.
bool Session::HandleGameLine(uint32_t code, Answer& a) {
  const auto wiredText = [this] {
    // Evaluated when called, so it reflects the wired mode at that point; mode 1 gives the enter
    // text, any other value the leave text.
    return m_process.WiredAuthMode() == 1 ? StringId::GameLineEnter : StringId::GameLineLeave;
  };
  const auto box = [&a](std::string text, BoxStyle style) {
    a.box = AnswerBox{std::move(text), style};
  };
  switch (code) {
    case MSG_GAME_SHOW_ENTER:
    case MSG_GAME_SHOW_LEAVE: {
      // ENTER sets mode 1 and LEAVE mode 2; the engine, the change record and the button text all
      // follow that one value.
      const int mode = code == MSG_GAME_SHOW_ENTER ? 1 : 2;
      m_process.SetWirelessAuthMode(mode);
      a.changes.wirelessLineMode = mode;
      ShowGameControls(a, mode == 1 ? StringId::GameLineEnter : StringId::GameLineLeave);
      return true;
    }
    case MSG_GAME_SHOW_WIRED:
      ShowGameControls(a, wiredText());
      return true;
    case MSG_GAME_HIDE:
      a.gameControls = GameControlsAnswer{};
      return true;
    case MSG_GAME_WIRED_SWITCH_SUCCEED: {
      a.handler = "OnMessageGameWiredSwitchSucceed";
      a.gameButtonText = wiredText();
      const EngineState state = m_process.getState();
      // Only while no session runs does the wired switch toggle between service list and exits;
      // otherwise serviceListShown stays unset and the lists are kept.
      if (state == EngineState::Idle || state == EngineState::OtherInternet)
        a.serviceListShown = m_process.WiredAuthMode() == 1;
      a.gameButtonEnabled = true;
      box(LoadStringById(StringId::GameLineWiredHint), BoxStyle::Warning);
      return true;
    }
    case MSG_GAME_WIRELESS_ACCE_FAIL:
    case MSG_GAME_WIRELESS_EXIT_FAIL: {
      a.handler = code == MSG_GAME_WIRELESS_ACCE_FAIL ? "OnMessageGameWirelessAcceFail"
                                                      : "OnMessageGameWirelessExitFail";
      a.gameButtonEnabled = true;
      // An empty error, or no game line, still re-enables the button but shows no box.
      const std::string error = m_gameLine ? m_gameLine->SwitchError() : std::string();
      if (!error.empty()) box(error, BoxStyle::Warning);
      return true;
    }
    case MSG_GAME_WIRELESS_ACCE_SUCCEED:
      a.handler = "OnMessageGameWirelessAcceSucceed";
      a.gameButtonEnabled = true;
      box(LoadStringById(StringId::GameLineEntered), BoxStyle::Warning);
      return true;
    case MSG_GAME_WIRELESS_EXIT_SUCCEED:
      a.handler = "OnMessageGameWirelessExitSucceed";
      a.gameButtonEnabled = true;
      box(LoadStringById(StringId::GameLineLeft), BoxStyle::Plain);
      return true;
    case MSG_GAME_OUTPUT_SSID: {
      a.handler = "OnMessageGameOutputSsid";
      // CheckGameControl has just queried the SSID into the status record.
      const std::string ssid = m_gameLine ? m_gameLine->RecordedSsid() : std::string();
      if (!ssid.empty())
        a.lines.push_back({FormatString(StringId::GameLineSsid, ssid.c_str()), LineTarget::Pane});
      return true;
    }
    default:
      return false;
  }
}

Answer Session::Handle(uint32_t code, intptr_t lParam) {
  Answer a;
  // Lines keep the order of these calls; status lines go to the status line and the pane, pane
  // lines to the pane only.
  auto status = [&a](StringId id) { a.lines.push_back({LoadStringById(id), LineTarget::Status}); };
  auto statusText = [&a](std::string text) { a.lines.push_back({std::move(text), LineTarget::Status}); };
  auto pane = [&a](std::string text) { a.lines.push_back({std::move(text), LineTarget::Pane}); };
  auto button = [&a](StringId id) { a.buttonText = id; };
  auto enable = [&a] { a.buttonEnabled = true; };
  // With after set, the note goes to the log after the answer's output lines instead of before
  // them.
  auto note = [&a](int level, std::string text, bool after = false) {
    a.notes.push_back({level, std::move(text), after});
  };
  switch (code) {
    case MSG_CERT_BEGIN:
      a.handler = "OnMessageCertBegin";
      note(kLogInfo, "begin off editControl.");
      // Going Idle shows the login form; the disabled button then carries the progress text a
      // transcript prints.
      SetState(a, EngineState::Idle);
      a.inputs = Switch::Off;
      button(StringId::LoggingIn);
      a.buttonEnabled = false;
      break;
    case MSG_CERT_END:
      a.handler = "OnMessageCertEnd";
      a.inputs = Switch::On;
      button(StringId::LoggingOut);
      a.buttonEnabled = false;
      break;
    case MSG_CERT_OUTPUT_ADDRESS: {
      a.handler = "OnMessageCertOutputAddress";
      // One snapshot feeds all five lines, so MAC and addresses come from the same moment.
      const LoginSnapshot s = m_process.Snapshot();
      pane(FormatString(StringId::LineMac, s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4],
                        s.mac[5]));
      pane(Ipv4Line(StringId::LineIp, s.address.ip));
      pane(Ipv4Line(StringId::LineMask, s.address.mask));
      pane(Ipv4Line(StringId::LineGateway, s.address.gateway));
      pane(Ipv4Line(StringId::LineDns, s.address.dns));
      break;
    }
    case MSG_CERT_OUTPUT_NET_TYPE:
      a.handler = "OnMessageCertOutputNetType";
      if (lParam == ToInt(NetKind::Gateway)) status(StringId::GatewayNetwork);
      if (lParam == ToInt(NetKind::Portal)) status(StringId::PortalNetwork);
      break;
    case MSG_CERT_IDENTITY:
      a.handler = "OnMessageCertIdentity";
      status(StringId::IdentityCheckStarted);
      break;
    case MSG_CERT_CHALLENGE:
      a.handler = "OnMessageCertChallenge";
      status(StringId::IdentityChecked);
      break;
    case MSG_CERT_ACCOUNT_INVALID:
      a.handler = "OnMessageCertAccountInvalid";
      a.statusRow = Switch::On;
      CaptureLinks(a);
      note(kLogError, "GetAccount failed.");
      a.box = AnswerBox{LoadStringById(StringId::FillAccountAndAdapter), BoxStyle::Warning};
      EndAttempt(a, EngineState::Idle, StringId::Login, Outcome::Refused);
      break;
    case MSG_CERT_FINISH_NO_ADDR:
      a.handler = "OnMessageCertFinishNoAddr";
      a.statusRow = Switch::On;
      // Only a login the user started is worth a box.
      if (lParam != 0) a.box = AnswerBox{LoadStringById(StringId::NoAddress), BoxStyle::Warning};
      // Links are captured before ForgetNetwork so they still carry the dropped network's values;
      // the engine state is left unchanged, unlike MSG_CERT_FINISH_NO_TARVOX.
      CaptureLinks(a);
      ForgetNetwork(a);
      button(StringId::ConnectTarvox);
      status(StringId::NotTarvox);
      enable();
      a.outcome = Outcome::NoAddress;
      break;
    case MSG_CERT_BIND_MAC_SUCCEED:
      a.handler = "OnMessageCertBindMacSucceed";
      pane(LoadStringById(StringId::MacBound));
      // Pressing OK within the three seconds restarts the login chain; letting the box close runs
      // nothing.
      a.timedPrompt = TimedPrompt{StringId::CaptionTip, CatalogText("Engine", kBindMacWaitText),
                                  kBindMacBoxMs, FollowUp::Login};
      break;
    case MSG_CERT_BIND_MAC_FAIL: {
      a.handler = "OnMessageCertBindMacFail";
      a.statusRow = Switch::On;
      pane(LoadStringById(StringId::MacBindFailed));
      std::string msg = m_process.Snapshot().resultMsg;
      // An empty server message leaves only the pane line; the engine state stays as it was.
      if (!msg.empty()) statusText(std::move(msg));
      a.outcome = Outcome::Refused;
      break;
    }
    case MSG_CERT_FINISH_OK:
    case MSG_CERT_FINISH_OK_BY_INTERNET:
      a.handler = "OnMessageCertFinishOk";
      // Set before StatusView, which reads outerNetOk, so the status view shows full access.
      SetCertOk(a, true, true);
      a.statusRow = Switch::Off;
      CaptureLinks(a);
      SetState(a, EngineState::Online);
      StatusView(a);
      RefreshTray(a);
      a.onlineStart = true;
      status(StringId::Connected);
      button(StringId::Logout);
      enable();
      a.heartbeatOnce = true;
      AfterOnline(a);
      a.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED:
      a.handler = "OnMessageCertFinishSucceed";
      SetState(a, EngineState::Online);
      // Unlike MSG_CERT_FINISH_OK, this is a fresh login: online time restarts from zero, the
      // clock shows zero and the success goes to the auth log.
      ResetOnlineTime(a);
      SetCertOk(a, true, true);
      a.statusRow = Switch::Off;
      StatusView(a);
      RefreshTray(a);
      a.onlineStart = true;
      status(StringId::LoginSucceeded);
      a.authLog = AuthLogEntry{0, kAuthSucceeded};
      button(StringId::Logout);
      a.zeroClock = true;
      status(StringId::OnlineNow);
      CaptureLinks(a);
      enable();
      a.heartbeatOnce = true;
      // Hides the window to the tray only when AutoMin() is exactly 1.
      a.toTray = m_process.AutoMin() == 1;
      AfterOnline(a);
      a.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED_NO_NET:
      a.handler = "OnMessageCertFinishSucceedNoNet";
      SetState(a, EngineState::Online);
      ResetOnlineTime(a);
      // Intranet only: the status view shows limited access, and with no AfterOnline call no
      // version check starts for this result.
      SetCertOk(a, true, false);
      StatusView(a);
      a.onlineStart = true;
      status(StringId::LoginSucceededIntranet);
      a.authLog = AuthLogEntry{0, kAuthSucceeded};
      button(StringId::Logout);
      a.zeroClock = true;
      CaptureLinks(a);
      enable();
      a.heartbeatOnce = true;
      // Reads the state back after SetState(Online), so the game configuration and account query
      // follow whatever the engine now holds.
      a.gameConfigNeeded = m_process.getState() == EngineState::Online;
      a.checkGameAccount = a.gameConfigNeeded;
      a.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_NO_NET:
      a.handler = "OnMessageCertFinishNoNet";
      SetCertOk(a, true, false);
      CaptureLinks(a);
      SetState(a, EngineState::Online);
      StatusView(a);
      a.onlineStart = true;
      status(StringId::IntranetOnly);
      button(StringId::Logout);
      enable();
      a.heartbeatOnce = true;
      a.gameConfigNeeded = m_process.getState() == EngineState::Online;
      a.checkGameAccount = a.gameConfigNeeded;
      a.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED_LIMIT:
    case MSG_CERT_FINISH_SUCCEED_WILL_STOP: {
      a.handler = "OnMessageCertFinishSucceedLimit";
      // The message is both a pane line and a plain box, and Transcript prints it once; neither
      // state nor button changes.
      const std::string msg = m_process.Snapshot().resultMsg;
      pane(msg);
      a.box = AnswerBox{msg, BoxStyle::Plain};
      break;
    }
    case MSG_CERT_FINISH_DOWN:
    case MSG_CERT_FINISH_DOWN_BY_INTERNET:
      a.handler = "OnMessageCertFinishDown";
      a.statusRow = Switch::On;
      status(StringId::NoInternet);
      SetState(a, EngineState::Idle);
      enable();
      a.outcome = Outcome::Down;
      break;
    case MSG_CERT_FINISH_NO_TARVOX:
      a.handler = "OnMessageCertFinishNoTarvox";
      a.statusRow = Switch::On;
      CaptureLinks(a);
      ForgetNetwork(a);
      status(StringId::NotTarvox);
      EndAttempt(a, EngineState::Idle, StringId::ConnectTarvox, Outcome::NoTarvox);
      break;
    case MSG_CERT_FINISH_NO_TARVOX_OK:
      a.handler = "OnMessageCertFinishNoTarvoxOk";
      a.statusRow = Switch::On;
      CaptureLinks(a);
      // SetState does not touch view or tray for OtherInternet, so the view is set here and the
      // tray refreshed after ForgetNetwork, with an unknown network kind.
      SetState(a, EngineState::OtherInternet);
      a.view = View::Login;
      button(StringId::ConnectTarvox);
      ForgetNetwork(a);
      status(StringId::Connected);
      enable();
      RefreshTray(a);
      a.flushDns = true;
      a.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_NO_TARVOX_NEED_CERT:
      a.handler = "OnMessageCertFinishNoTarvoxNeedCert";
      a.statusRow = Switch::On;
      CaptureLinks(a);
      status(StringId::NeedLoginAgain);
      button(StringId::ConnectTarvox);
      ForgetNetwork(a);
      a.inputs = Switch::On;
      status(StringId::NotTarvox);
      enable();
      a.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_NO_TARVOX_ERROR:
      a.handler = "OnMessageCertFinishNoTarvoxError";
      a.statusRow = Switch::On;
      // No CaptureLinks here, so this answer carries no account links.
      ForgetNetwork(a);
      status(StringId::NoInternet);
      EndAttempt(a, EngineState::Idle, StringId::ConnectTarvox, Outcome::NoTarvox);
      break;
    case MSG_CERT_FINISH_TIMEOUT:
    case MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT:
      // The state query's time-out is handled, and logged, as the login's.
      a.handler = "OnMessageCertFinishTimeout";
      a.statusRow = Switch::On;
      a.inputs = Switch::On;
      status(StringId::ReplyTimeout);
      EndAttempt(a, EngineState::Idle, StringId::Login, Outcome::Failed);
      break;
    case MSG_CERT_FINISH_FAIL:
      a.handler = "OnMessageCertFinishFail";
      status(StringId::LoginFailed);
      a.gameConfigNeeded = true;
      a.statusRow = Switch::On;
      EndAttempt(a, EngineState::Idle, StringId::Login, Outcome::Failed);
      break;
    case MSG_CERT_FINISH_FAIL_DETAIL: {
      a.handler = "OnMessageCertFinishFailDetail";
      status(StringId::LoginFailed);
      EndAttempt(a, EngineState::Idle, StringId::Login, Outcome::Refused);
      // The snapshot is read after EndAttempt; its message follows the generic failure line, and
      // code and message go to the auth log.
      const LoginSnapshot s = m_process.Snapshot();
      statusText(s.resultMsg);
      a.authLog = AuthLogEntry{s.resultCode, s.resultMsg};
      a.gameConfigNeeded = true;
      a.statusRow = Switch::On;
      break;
    }
    case MSG_CERT_FINISH_FAIL_TIP:
      a.handler = "OnMessageCertFinishFailTip";
      // Only a box with the tip; the portal check uses the engine's current hosts and the state is
      // left as it is.
      a.box = AnswerBox{FailureTip(m_process.Snapshot(), IsPortalNet(m_process.Hosts()),
                                   m_deploy.operatorNumber),
                        BoxStyle::Warning};
      a.outcome = Outcome::Refused;
      break;
    case MSG_LOGOUT_FINISH_SUCCEED:
      a.handler = "OnMessageLogoutFinishSucceed";
      a.stopClock = true;
      a.zeroClock = true;
      status(StringId::LoggedOut);
      status(StringId::ConnectedNeedsLogin);
      button(StringId::Login);
      enable();
      // This tray look still shows the state before logout; SetState(Idle) below refreshes the
      // tray again and replaces it.
      RefreshTray(a);
      SetState(a, EngineState::Idle);
      ResetOnlineTime(a);
      SetCertOk(a, false, false);
      a.gameConfigNeeded = true;
      a.outcome = Outcome::LoggedOut;
      break;
    case MSG_LOGOUT_FINISH_FAIL:
      a.handler = "OnMessageLogoutFinishFail";
      status(StringId::LogoutFailed);
      button(StringId::Logout);
      enable();
      a.outcome = Outcome::LogoutFailed;
      break;
    case MSG_HB_CERT_CHECK_TIMEOUT:
      a.handler = "OnMessageHbCertCheckTimeout";
      note(kLogInfo, "BEFORE OUTPUT IDS_WAIT_ERROR");
      status(StringId::ReplyTimeout);
      note(kLogInfo, "END OUTPUT IDS_WAIT_ERROR", true);
      break;
    case MSG_HB_CERT_CHECK_NEED_CERT: {
      a.handler = "OnMessageHbCertCheckNeedCert";
      // Only a session that was online was put offline; otherwise there is
      // nothing to tell and nothing to ask.
      const bool wasOnline = m_process.getState() == EngineState::Online;
      SetState(a, EngineState::Idle);
      button(StringId::Login);
      if (wasOnline) {
        a.stopClock = true;
        status(StringId::PutOffline);
        // Run at once by the front end: it asks whether to log in again.
        a.followUp = FollowUp::OfflinePrompt;
      }
      enable();
      a.outcome = Outcome::NeedCert;
      break;
    }
    case MSG_CHECK_INTERNET_FAIL:
      a.handler = "OnMessageCheckInternetFail";
      EndAttempt(a, EngineState::Idle, StringId::Login, Outcome::Failed);
      break;
    case MSG_CHECK_ACCOUNT:
      a.handler = "OnMessageCheckAccount";
      a.checkGameAccount = true;
      break;
    case MSG_CONNECT_TARVOX_FAIL:
      a.handler = "OnMessageConnectTarvoxFail";
      a.box = AnswerBox{LoadStringById(StringId::PlugInTarvox), BoxStyle::Warning};
      enable();
      break;
    case MSG_CONNECT_TARVOX_ING:
      a.handler = "OnMessageConnectTarvoxIng";
      status(StringId::SwitchingToTarvox);
      enable();
      break;
    case MSG_CERT_RESET:
      // The addresses changed under the session: it is gone.
      SetState(a, EngineState::Idle);
      a.stopClock = true;
      ResetOnlineTime(a);
      a.zeroClock = true;
      SetCertOk(a, false, false);
      button(StringId::ConnectTarvox);
      ForgetNetwork(a);
      status(StringId::NoInternet);
      break;
    case MSG_VERSION_CHECK_FAIL:
      a.handler = "OnMessageVersionCheckFail";
      // Only a check the user asked for shows its failure as a box and pane line; an automatic one
      // is only logged.
      if (m_manualVersionCheck.load()) {
        a.box = AnswerBox{LoadStringById(StringId::VersionCheckFailed), BoxStyle::Warning};
        pane(LoadStringById(StringId::VersionCheckFailed));
      } else {
        note(kLogWarn, LoadStringForLog(StringId::VersionCheckFailed));
      }
      break;
    case MSG_VERSION_CHECK_NEWEST:
      a.handler = "OnMessageVersionCheckNewest";
      if (m_manualVersionCheck.load())
        a.box = AnswerBox{LoadStringById(StringId::VersionNewest), BoxStyle::Plain};
      break;
    case MSG_INIT_GAME_FILTER_LIST:
      a.rebuildGameFilterList = true;
      break;
    default:
      // A code the game line doesn't know either leaves known false and handler null, so the front
      // end logs and ignores it.
      a.known = HandleGameLine(code, a);
      break;
  }
  return a;
}

}  // namespace tarvox
