/*
 * Turns an engine notification code into a SessionEvent, meaning the lines for the output pane
 * plus an Outcome, and updates the shared CProcess along the way: its engine state, certification
 * flags, online time and network type. Handle switches on the code. lParam matters only for the
 * network-type and no-address cases. Several cases read a LoginSnapshot for the MAC, the addresses
 * or the server's result text. The failure-tip case builds its text with FailureTip. An unknown
 * code yields an empty event with Outcome::None.
 */
#include "engine/session.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "core/stringtable.h"

namespace tarvox {
namespace {

std::string Ipv4Line(StringId id, uint32_t networkOrder) {
  unsigned char b[4];
  std::memcpy(b, &networkOrder, 4);
  return FormatString(id, b[0], b[1], b[2], b[3]);
}

// Keeps only ASCII digits, so "12-34" and "1234" compare equal; two strings without digits both
// reduce to empty and so match.
std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

}  // namespace

// With the type Unknown, the next StartOrStopLogin takes the ConnectAttempt branch instead of
// logging in.
void Session::ForgetNetwork() { m_process.setNetType(NetKind::Unknown); }

std::string Session::FailureTip(const LoginSnapshot& s, bool portalNet,
                                const std::string& operatorNumber) {
  std::string msg = s.resultMsg;
  auto append = [&](const char* label, const std::string& phone) {
    if (phone.empty()) return;
    // On a portal network the operator's own number is no help to show.
    if (portalNet && (phone == operatorNumber || Digits(phone) == Digits(operatorNumber))) return;
    msg += std::string("\n") + label + phone;
  };
  append("开通业务:", s.contactPhone);
  append("投诉建议:", s.suggestPhone);
  // Only the server text and phone lines are capped at 1023 bytes, so the code prefix added below
  // can take the result past that length.
  if (msg.size() > 1023) msg.resize(1023);
  // A nonzero code is prefixed as unsigned; for example, code 3 gives "3: " followed by the text.
  if (s.resultCode != 0) return std::to_string(static_cast<unsigned>(s.resultCode)) + ": " + msg;
  return msg;
}

SessionEvent Session::Handle(uint32_t code, intptr_t lParam) {
  SessionEvent e;
  auto out = [&e](StringId id) { e.lines.push_back(LoadStringById(id)); };
  // outer is true for the full-Internet finishes and false for the two intranet-only ones.
  auto online = [&](bool outer) {
    m_process.SetCertOk(true, outer);
    m_process.setState(EngineState::Online);
  };
  switch (code) {
    case MSG_CERT_BEGIN:
      m_process.setState(EngineState::Idle);
      out(StringId::LoggingIn);
      break;
    case MSG_CERT_END:
      out(StringId::LoggingOut);
      break;
    case MSG_CERT_OUTPUT_ADDRESS: {
      const LoginSnapshot s = m_process.Snapshot();
      e.lines.push_back(FormatString(StringId::LineMac, s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4],
                                         s.mac[5]));
      e.lines.push_back(Ipv4Line(StringId::LineIp, s.address.ip));
      e.lines.push_back(Ipv4Line(StringId::LineMask, s.address.mask));
      e.lines.push_back(Ipv4Line(StringId::LineGateway, s.address.gateway));
      e.lines.push_back(Ipv4Line(StringId::LineDns, s.address.dns));
      break;
    }
    case MSG_CERT_OUTPUT_NET_TYPE:
      // Any lParam other than 1 or 2 adds no line.
      if (lParam == 1) out(StringId::GatewayNetwork);
      if (lParam == 2) out(StringId::PortalNetwork);
      break;
    case MSG_CERT_IDENTITY:
      out(StringId::IdentityCheckStarted);
      break;
    case MSG_CERT_CHALLENGE:
      out(StringId::IdentityChecked);
      break;
    case MSG_CERT_ACCOUNT_INVALID:
      m_process.setState(EngineState::Idle);
      out(StringId::FillAccountAndAdapter);
      e.outcome = Outcome::Refused;
      break;
    case MSG_CERT_FINISH_NO_ADDR:
      // A nonzero lParam adds the no-address line ahead of the not-Tarvox one.
      if (lParam != 0) out(StringId::NoAddress);
      ForgetNetwork();
      out(StringId::NotTarvox);
      e.outcome = Outcome::NoAddress;
      break;
    case MSG_CERT_BIND_MAC_SUCCEED:
      out(StringId::MacBound);
      break;
    case MSG_CERT_BIND_MAC_FAIL: {
      out(StringId::MacBindFailed);
      const std::string msg = m_process.Snapshot().resultMsg;
      if (!msg.empty()) e.lines.push_back(msg);
      e.outcome = Outcome::Refused;
      break;
    }
    case MSG_CERT_FINISH_OK:
    case MSG_CERT_FINISH_OK_BY_INTERNET:
      online(true);
      out(StringId::Connected);
      e.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED:
      online(true);
      // Only the two SUCCEED cases reset the online time; the FINISH_OK pair leaves it as it is.
      m_process.SetOnlineTime(0);
      out(StringId::LoginSucceeded);
      out(StringId::OnlineNow);
      e.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED_NO_NET:
      online(false);
      m_process.SetOnlineTime(0);
      out(StringId::LoginSucceededIntranet);
      e.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_NO_NET:
      online(false);
      out(StringId::IntranetOnly);
      e.outcome = Outcome::Online;
      break;
    // These two only relay the server text; state and outcome stay unchanged.
    case MSG_CERT_FINISH_SUCCEED_LIMIT:
    case MSG_CERT_FINISH_SUCCEED_WILL_STOP:
      e.lines.push_back(m_process.Snapshot().resultMsg);
      break;
    case MSG_CERT_FINISH_DOWN:
    case MSG_CERT_FINISH_DOWN_BY_INTERNET:
      out(StringId::NoInternet);
      m_process.setState(EngineState::Idle);
      e.outcome = Outcome::Down;
      break;
    case MSG_CERT_FINISH_NO_TARVOX:
      ForgetNetwork();
      m_process.setState(EngineState::Idle);
      out(StringId::NotTarvox);
      e.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_NO_TARVOX_OK:
      // OtherInternet does not count as a session in the login controller, so the next button
      // press looks for a Tarvox network.
      m_process.setState(EngineState::OtherInternet);
      ForgetNetwork();
      out(StringId::Connected);
      e.outcome = Outcome::NoTarvox;
      break;
    // Unlike its siblings, this case leaves the engine state untouched.
    case MSG_CERT_FINISH_NO_TARVOX_NEED_CERT:
      out(StringId::NeedLoginAgain);
      ForgetNetwork();
      out(StringId::NotTarvox);
      e.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_NO_TARVOX_ERROR:
      ForgetNetwork();
      out(StringId::NoInternet);
      m_process.setState(EngineState::Idle);
      e.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_TIMEOUT:
    case MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT:
      out(StringId::ReplyTimeout);
      m_process.setState(EngineState::Idle);
      e.outcome = Outcome::Failed;
      break;
    case MSG_CERT_FINISH_FAIL:
      out(StringId::LoginFailed);
      m_process.setState(EngineState::Idle);
      e.outcome = Outcome::Failed;
      break;
    // Differs from the plain failure by adding the server text and reporting Refused rather than
    // Failed.
    case MSG_CERT_FINISH_FAIL_DETAIL:
      out(StringId::LoginFailed);
      m_process.setState(EngineState::Idle);
      e.lines.push_back(m_process.Snapshot().resultMsg);
      e.outcome = Outcome::Refused;
      break;
    case MSG_CERT_FINISH_FAIL_TIP: {
      const LoginSnapshot s = m_process.Snapshot();
      // Whether the hosts mark a portal network decides if the operator's own number is left out
      // of the tip.
      e.lines.push_back(FailureTip(s, IsPortalNet(m_process.Hosts()), m_deploy.operatorNumber));
      e.outcome = Outcome::Refused;
      break;
    }
    case MSG_LOGOUT_FINISH_SUCCEED:
      out(StringId::LoggedOut);
      out(StringId::ConnectedNeedsLogin);
      m_process.setState(EngineState::Idle);
      m_process.SetOnlineTime(0);
      // Clears both certification flags, the reverse of what online() sets.
      m_process.SetCertOk(false, false);
      e.outcome = Outcome::LoggedOut;
      break;
    case MSG_LOGOUT_FINISH_FAIL:
      out(StringId::LogoutFailed);
      e.outcome = Outcome::LogoutFailed;
      break;
    // Reports only; state and outcome are unchanged.
    case MSG_HB_CERT_CHECK_TIMEOUT:
      out(StringId::ReplyTimeout);
      break;
    case MSG_HB_CERT_CHECK_NEED_CERT:
      // The put-offline line appears only if the session was Online before the reset.
      if (m_process.getState() == EngineState::Online) out(StringId::PutOffline);
      m_process.setState(EngineState::Idle);
      e.outcome = Outcome::NeedCert;
      break;
    // Adds no line; the outcome alone tells the caller.
    case MSG_CHECK_INTERNET_FAIL:
      m_process.setState(EngineState::Idle);
      e.outcome = Outcome::Failed;
      break;
    default:
      break;
  }
  return e;
}

}  // namespace tarvox
