#include "engine/session.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "core/stringtable.h"

namespace tarvox {
namespace {

std::string Ipv4Line(int id, uint32_t networkOrder) {
  unsigned char b[4];
  std::memcpy(b, &networkOrder, 4);
  return FormatStringById(id, b[0], b[1], b[2], b[3]);
}

std::string Digits(const std::string& s) {
  std::string d;
  for (char c : s)
    if (c >= '0' && c <= '9') d += c;
  return d;
}

}  // namespace

void Session::ForgetNetwork() { m_process.setNetType(0); }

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
  if (msg.size() > 1023) msg.resize(1023);
  if (s.resultCode != 0) return std::to_string(static_cast<unsigned>(s.resultCode)) + ": " + msg;
  return msg;
}

SessionEvent Session::Handle(uint32_t code, intptr_t lParam) {
  SessionEvent e;
  auto out = [&e](int id) { e.lines.push_back(LoadStringById(id)); };
  auto online = [&](bool outer) {
    m_process.SetCertOk(true, outer);
    m_process.setState(4);
  };
  switch (code) {
    case MSG_CERT_BEGIN:
      m_process.setState(0);
      out(195);
      break;
    case MSG_CERT_END:
      out(196);
      break;
    case MSG_CERT_OUTPUT_ADDRESS: {
      const LoginSnapshot s = m_process.Snapshot();
      e.lines.push_back(FormatStringById(145, s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4],
                                         s.mac[5]));
      e.lines.push_back(Ipv4Line(146, s.address.ip));
      e.lines.push_back(Ipv4Line(148, s.address.mask));
      e.lines.push_back(Ipv4Line(149, s.address.gateway));
      e.lines.push_back(Ipv4Line(150, s.address.dns));
      break;
    }
    case MSG_CERT_OUTPUT_NET_TYPE:
      if (lParam == 1) out(3319);
      if (lParam == 2) out(3318);
      break;
    case MSG_CERT_IDENTITY:
      out(177);
      break;
    case MSG_CERT_CHALLENGE:
      out(178);
      break;
    case MSG_CERT_ACCOUNT_INVALID:
      m_process.setState(0);
      out(141);
      e.outcome = Outcome::Refused;
      break;
    case MSG_CERT_FINISH_NO_ADDR:
      if (lParam != 0) out(142);
      ForgetNetwork();
      out(171);
      e.outcome = Outcome::NoAddress;
      break;
    case MSG_CERT_BIND_MAC_SUCCEED:
      out(207);
      break;
    case MSG_CERT_BIND_MAC_FAIL: {
      out(208);
      const std::string msg = m_process.Snapshot().resultMsg;
      if (!msg.empty()) e.lines.push_back(msg);
      e.outcome = Outcome::Refused;
      break;
    }
    case MSG_CERT_FINISH_OK:
    case MSG_CERT_FINISH_OK_BY_INTERNET:
      online(true);
      out(173);
      e.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED:
      online(true);
      m_process.SetOnlineTime(0);
      out(179);
      out(134);
      e.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED_NO_NET:
      online(false);
      m_process.SetOnlineTime(0);
      out(3335);
      e.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_NO_NET:
      online(false);
      out(3334);
      e.outcome = Outcome::Online;
      break;
    case MSG_CERT_FINISH_SUCCEED_LIMIT:
    case MSG_CERT_FINISH_SUCCEED_WILL_STOP:
      e.lines.push_back(m_process.Snapshot().resultMsg);
      break;
    case MSG_CERT_FINISH_DOWN:
    case MSG_CERT_FINISH_DOWN_BY_INTERNET:
      out(175);
      m_process.setState(0);
      e.outcome = Outcome::Down;
      break;
    case MSG_CERT_FINISH_NO_TARVOX:
      ForgetNetwork();
      m_process.setState(0);
      out(171);
      e.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_NO_TARVOX_OK:
      m_process.setState(7);
      ForgetNetwork();
      out(173);
      e.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_NO_TARVOX_NEED_CERT:
      out(174);
      ForgetNetwork();
      out(171);
      e.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_NO_TARVOX_ERROR:
      ForgetNetwork();
      out(175);
      m_process.setState(0);
      e.outcome = Outcome::NoTarvox;
      break;
    case MSG_CERT_FINISH_TIMEOUT:
    case MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT:
      out(170);
      m_process.setState(0);
      e.outcome = Outcome::Failed;
      break;
    case MSG_CERT_FINISH_FAIL:
      out(165);
      m_process.setState(0);
      e.outcome = Outcome::Failed;
      break;
    case MSG_CERT_FINISH_FAIL_DETAIL:
      out(165);
      m_process.setState(0);
      e.lines.push_back(m_process.Snapshot().resultMsg);
      e.outcome = Outcome::Refused;
      break;
    case MSG_CERT_FINISH_FAIL_TIP: {
      const LoginSnapshot s = m_process.Snapshot();
      e.lines.push_back(FailureTip(s, IsPortalNet(m_process.Hosts()), m_deploy.operatorNumber));
      e.outcome = Outcome::Refused;
      break;
    }
    case MSG_LOGOUT_FINISH_SUCCEED:
      out(187);
      out(138);
      m_process.setState(0);
      m_process.SetOnlineTime(0);
      m_process.SetCertOk(false, false);
      e.outcome = Outcome::LoggedOut;
      break;
    case MSG_LOGOUT_FINISH_FAIL:
      out(176);
      e.outcome = Outcome::LogoutFailed;
      break;
    case MSG_HB_CERT_CHECK_TIMEOUT:
      out(170);
      break;
    case MSG_HB_CERT_CHECK_NEED_CERT:
      if (m_process.getState() == 4) out(181);
      m_process.setState(0);
      e.outcome = Outcome::NeedCert;
      break;
    case MSG_CHECK_INTERNET_FAIL:
      m_process.setState(0);
      e.outcome = Outcome::Failed;
      break;
    default:
      break;
  }
  return e;
}

}  // namespace tarvox
