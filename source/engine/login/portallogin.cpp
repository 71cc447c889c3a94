// Portal networks: the Internet checks, the state queries, login, logout and
// MAC rebinding through the portal server's signed and protected interface.
#include <ctime>

#include "core/aes.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/json.h"
#include "core/log.h"
#include "core/sign.h"
#include "core/stringtable.h"
#include "engine/login/process.h"
#include "engine/login/replies.h"

namespace tarvox {
namespace {

// User agent sent only on the portal Internet check.
constexpr char kPortalUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko";

// Current time, used as the timestamp field of the signed bodies; PortalAuthLogin leaves the field
// out when this yields "0".
std::string Now() { return FormatTimestamp(std::time(nullptr)); }

}  // namespace

// Shared sender of the portal interface. It logs the readable parameters, protects them with the
// deployment's portal data key and posts them to the portal NAS host path. It then blocks in
// RunRequest until the completion has been handled. When the body cannot be made or the address
// exceeds kUrlMax, complete is called here with a failed result and false is returned.
bool CProcess::SendPortalRequest(const char* path, const RequestShape& shape,
                                 const std::string& params, const std::string& logText,
                                 const char* asyncName,
                                 const std::function<void(const ExchangeResult&)>& complete) {
  // logText is the form of the parameters meant for logs; it differs from params when a field is
  // hidden from the log.
  WriteLog(0, kLogDebug, "%s: acPostData=%s", asyncName, logText.c_str());
  // An empty optional means the protected body could not be made, and it is handled the same way
  // as an address that is too long.
  const std::optional<std::string> body = ProtectedFormBody(params, m_deploy.portalDataKey);
  ExchangeRequest req;
  req.post = true;
  req.url = ServerBaseUrl(PortalNasHost(Hosts())) + path;
  if (!body || req.url.size() > kUrlMax) {
    // Too long to send: the request counts as not started.
    LogStamp((std::string(shape.trace) + shape.startFailTrace).c_str());
    // The failed result carries cause Other, so callbacks take their failure path without calling
    // SetFallback.
    complete(ExchangeResult{true, 0, "request too long", 0, "", "", "", TransportError::Other});
    return false;
  }
  // The protected text of a body that carries the password is as telling as
  // the password itself to anyone holding the site key.
  WriteLog(0, kLogDebug, "%s: acDataEncrypt=%s", asyncName,
           logText == params ? body->c_str() + 5 : "<hidden>");
  // The whole protected body is sent; only the log line skipped its first five characters.
  req.body = *body;
  return RunRequest(shape, req, complete);
}

// ---------------------------------------------------------------- Internet checks

void CProcess::PortalInternet(bool heartbeat) {
  ExchangeRequest req;
  // The check asks the net test host directly with redirects left unfollowed, so a portal's
  // redirect reaches the callback with its Location.
  req.url = ServerBaseUrl(NetTestHost(Hosts()));
  req.followRedirects = false;
  req.userAgent = kPortalUserAgent;
  // Heartbeat and first checks differ only in trace names; both end in PortalCheckInternetCallBack
  // with the flag passed through.
  const RequestShape shape =
      heartbeat ? RequestShape{"PortalHbInternet", "CheckHbInternetTarvoxPortalAsync",
                               " :SendRequest FAIL"}
                : RequestShape{"PortalInternet", "CheckInternetTarvoxPortalAsync",
                               " :SendRequest FAIL"};
  // RunRequest blocks this check thread until the callback has processed the answer.
  if (req.url.size() > kShortUrlMax ||
      !RunRequest(shape, req, [this, heartbeat](const ExchangeResult& r) {
        PortalCheckInternetCallBack(heartbeat, r);
      })) {
    // The callback has run with the start error; the chain still goes on.
  }
}

void CProcess::PortalCheckInternetCallBack(bool heartbeat, const ExchangeResult& r) {
  const char* name = heartbeat ? "CProcess::PortalCheckHbInternetCallBack"
                               : "CProcess::PortalCheckInternetCallBack";
  // A transport failure is turned into status 404, which matches neither branch below, so the
  // outcome stays 0.
  int status = r.status;
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", name, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
    status = 404;
  }
  // Outcome for the state check. It is 2 when a 200 reply starts with the net test success text.
  // It is 1 for any other 200 reply or a 301, 302, 303 or 307, whose Location and body are first
  // parsed into m_portal. It is 0 otherwise. Example: a 302 with a login-page Location gives 1.
  int outcome = 0;
  // rfind with position 0 tests only whether the body starts with the text.
  if (status == 200 && r.body.rfind(kNetTestSuccess, 0) == 0) {
    outcome = 2;
  } else if (status == 200 || status == 301 || status == 302 || status == 303 || status == 307) {
    std::scoped_lock lock(m_values);
    ParsePortalRedirect(r.location, r.body, m_portal);
    outcome = 1;
  }
  // Stored before the state check is posted, so the heartbeat branch of
  // PortalCheckAuthStateCallBack reads this run's outcome.
  m_probeState.store(outcome);
  // The heartbeat goes on through the check thread; the first check moves on to the cert thread.
  if (heartbeat) {
    postCheckAction(ACTION_CHECK_HBAUTHSTATE_PORTAL);
  } else {
    postCertAction(ACTION_CHECK_AUTHSTATE_PORTAL);
  }
}

// ---------------------------------------------------------------- state queries

void CProcess::PortalAuthState(bool heartbeat) {
  // Copies are taken under m_values so that the request is built and sent without holding the
  // lock.
  std::string user;
  uint32_t ip = 0;
  {
    std::scoped_lock lock(m_values);
    user = m_userName;
    ip = m_address.ip;
  }
  // The signed body carries the timestamp, terminal IP and user name, with its logged form in
  // logText.
  const SignedBody body =
      BuildSignedBody({{"timestamp", Now()}, {"userIp", FormatIpv4(ip)}, {"userName", user}},
                      SignStyle::Portal, m_deploy.portalSignKey);
  const RequestShape shape =
      heartbeat ? RequestShape{"PortalHbAuthState", "PortalCheckHbAuthStateAsync",
                               " : SendRequest fail"}
                : RequestShape{"PortalAuthState", "PortalCheckAuthStateAsync",
                               " : SendRequest fail"};
  const bool sent = SendPortalRequest(
      "/tportal/app/queryAuthState", shape, body.body, body.logText,
      heartbeat ? "CProcess::PortalCheckHbAuthStateAsync" : "CProcess::PortalCheckAuthStateAsync",
      [this, heartbeat](const ExchangeResult& r) { PortalCheckAuthStateCallBack(heartbeat, r); });
  // A first check that could not be sent is reported as a timeout; a heartbeat that could not be
  // sent reports nothing here.
  if (!sent && !heartbeat) Notify(MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT);
}

void CProcess::PortalCheckAuthStateCallBack(bool heartbeat, const ExchangeResult& r) {
  const char* name = heartbeat ? "CProcess::PortalCheckHbAuthStateCallBack"
                               : "CProcess::PortalCheckAuthStateCallBack";
  const char* reader = heartbeat ? "CProcess::ProcessPortalCheckHbAuthStateResponse"
                                 : "CProcess::ProcessPortalCheckAuthStateResponse";
  // Shared failure path. transport is true for send failures and non-200 statuses and false when
  // the reply could not be read; only transport failures post another Internet check.
  auto failure = [&](bool transport) {
    if (heartbeat) {
      WriteLog(0, kLogInfo, "getAuthStatePortal fail,Maybe Not Tarvox Network.");
      // fetch_add returns the count before the increment, so failures is 1 on the first failure in
      // a row and 2 on the second. Only a fully read heartbeat reply at the end of this method
      // clears it.
      const int failures = m_portalHbFailCount.fetch_add(1) + 1;
      // Retry the Internet check once; from the second failure in a row on,
      // the next timer tick tries again, so a dead portal is not hammered.
      if (transport && failures < 2) postCheckAction(ACTION_CHECK_HBINTERNET_PORTAL);
      // From the second failure in a row on, each failure also reports a non-Tarvox network.
      if (failures >= 2) Notify(MSG_CERT_FINISH_NO_TARVOX);
    } else {
      if (transport) postCheckAction(ACTION_CHECK_INTERNET);
      WriteLog(0, kLogInfo, "getAuthState fail,Maybe Not Tarvox Network.");
      Notify(MSG_CERT_FINISH_NO_TARVOX);
    }
  };
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", name, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
    return failure(true);
  }
  if (r.status != 200) {
    WriteLog(0, kLogError, "%s:status=%d", name, r.status);
    return failure(true);
  }
  // The reply is read with the portal data key; its notes are logged whatever the verdict.
  const PortalStateRead read = ReadPortalState(r.body, m_deploy.portalDataKey, heartbeat);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", reader, n.text.c_str());
  if (!read.ok) return failure(false);

  // The server's state is kept as a number for the logs and as GatewayAuthState for the switch, so
  // values without an enumerator fall to default.
  const auto serverState = static_cast<unsigned>(read.authState);
  const auto reported = static_cast<GatewayAuthState>(read.authState);
  {
    std::scoped_lock lock(m_values);
    m_onlineTime = read.onlineTime;
    // The NAS name is replaced only when the state is online or intranet-only and the server sends
    // a new, non-empty name; the heartbeat keeps the station serial as it was.
    if ((reported == GatewayAuthState::Online || reported == GatewayAuthState::IntranetOnly) &&
        !read.nasName.empty() && read.nasName != m_portal.nasName)
      m_portal.nasName = CutText(read.nasName, PortalValues::kNasName);
    if (!heartbeat) m_stationSn = CutText(read.stationSn, kStationSnMax);
    m_contactPhone = CutText(read.contactPhone, kPhoneMax);
    m_suggestPhone = CutText(read.suggestPhone, kPhoneMax);
  }
  // Any readable state reply marks the network as portal, which resets the game account and home
  // link when the kind changes.
  setNetType(NetKind::Portal);
  // Read once here; success notices are skipped when the engine already counts itself online, so
  // repeated checks do not announce success again.
  const bool online = m_state.load() == EngineState::Online;
  if (!heartbeat) {
    WriteLog(0, kLogInfo, "queryAuthState succeed, Tarvox Network.");
    WriteLog(0, kLogInfo, "%s: auth_state is %u.", reader, serverState);
    switch (reported) {
      case GatewayAuthState::IntranetOnly:
        m_certOk.store(true);
        m_outerNetOk.store(false);
        Notify(MSG_CERT_FINISH_NO_NET);
        break;
      case GatewayAuthState::NotAuthenticated:
        postCheckAction(ACTION_CHECK_INTERNET_TARVOX);
        break;
      case GatewayAuthState::Online:
        m_certOk.store(true);
        m_outerNetOk.store(true);
        if (!online) Notify(MSG_CERT_FINISH_OK);
        break;
      case GatewayAuthState::Unknown:
        postCheckAction(ACTION_CHECK_INTERNET);
        break;
      // Any other state asks the UI for an account. If one is given, it is stored and a portal
      // login starts on the cert thread.
      default: {
        std::string user, password;
        if (m_services.ui && m_services.ui->GetAccount(user, password)) {
          SetAccount(user, password);
          postCertAction(ACTION_CERT_PORTAL);
        } else {
          Notify(MSG_CERT_ACCOUNT_INVALID);
        }
        break;
      }
    }
    return;
  }
  WriteLog(0, kLogInfo, "%s: succeed, Tarvox Network.", reader);
  WriteLog(0, kLogInfo, "%s: authState is %u.", reader, serverState);
  // What the Internet check just saw outranks the server's word.
  auto state = GatewayAuthState::IntranetOnly;
  // Outcome of the latest Internet check; the server's state above was only logged on this path.
  const int probe = m_probeState.load();
  if (probe == 1) state = static_cast<GatewayAuthState>(1);  // a login page: log in again
  if (probe == 2) state = GatewayAuthState::Online;
  switch (state) {
    case GatewayAuthState::Online:
      m_certOk.store(true);
      m_outerNetOk.store(true);
      if (!online) Notify(MSG_CERT_FINISH_OK);
      break;
    case GatewayAuthState::IntranetOnly:
      m_certOk.store(true);
      m_outerNetOk.store(false);
      if (!online) Notify(MSG_CERT_FINISH_NO_NET);
      break;
    default:
      Notify(MSG_HB_CERT_CHECK_NEED_CERT);
      break;
  }
  // Only a fully read heartbeat reply clears the failure streak; the first check never touches it.
  m_portalHbFailCount.store(0);
}

// ---------------------------------------------------------------- login

void CProcess::PortalAuthLogin() {
  std::string user, password, staModel;
  // An all-zero MAC marks the terminal MAC as unknown below.
  std::array<unsigned char, 6> mac{};
  uint32_t ip = 0;
  // The whole portal value set is copied under the lock so that the fields below come from one
  // moment.
  PortalValues pv;
  {
    std::scoped_lock lock(m_values);
    user = m_userName;
    password = m_password;
    staModel = m_staModel;
    mac = m_mac;
    ip = m_address.ip;
    pv = m_portal;
  }
  // Marks an empty value as absent instead of passing an empty string.
  auto optional = [](const std::string& v) {
    return v.empty() ? std::nullopt : std::optional<std::string>(v);
  };
  const std::string now = Now();
  // Fields are listed in name order. Unknown values (empty strings, a zero IP, an all-zero MAC, a
  // vlan of 0 or less, a "0" timestamp) are passed as absent. The extra true on passwd sets that
  // field apart when the logged form is built.
  RequestFields fields = {
      {"apMac", optional(pv.apMac)},
      {"appUuid", m_appUuid},
      {"nasIp", optional(pv.acIp)},
      {"nasName", optional(pv.nasName)},
      {"passwd", optional(password), true},
      {"ssid", optional(pv.ssid)},
      {"staModel", staModel},
      {"staType", std::string("pc")},
      {"timestamp", now == "0" ? std::nullopt : std::optional<std::string>(now)},
      {"userIp", ip == 0 ? std::nullopt : std::optional<std::string>(FormatIpv4(ip))},
      {"userMac", mac == std::array<unsigned char, 6>{}
                      ? std::nullopt
                      : std::optional<std::string>(FormatMac(mac, MacStyle::LowerPlain))},
      {"userName", optional(user)},
      {"vlan", pv.vlan > 0 ? std::optional<std::string>(std::to_string(pv.vlan)) : std::nullopt},
  };
  // Signed with the same portal sign key as the state query, so body and logText share one field
  // set.
  const SignedBody body = BuildSignedBody(fields, SignStyle::Portal, m_deploy.portalSignKey);
  const bool sent = SendPortalRequest(
      "/tportal/app/authLogin", {"PortalAuthLogin", "PortalAuthLoginAsync", " : SendRequest fail"},
      body.body, body.logText, "CProcess::PortalAuthLoginAsync",
      [this](const ExchangeResult& r) { PortalAuthLoginCallBack(r); });
  (void)sent;  // the callback has reported a request that could not start
}

void CProcess::PortalAuthLoginCallBack(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::PortalAuthLoginCallBack";
  static constexpr char kReader[] = "CProcess::ProcessPortalAuthLoginResponse";
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", kName, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
    WriteLog(0, kLogError, "%s: authPortalForTarvox fail.", kName);
    return Notify(MSG_CERT_FINISH_FAIL);
  }
  if (r.status != 200) {
    WriteLog(0, kLogError, "%s:status=%d", kName, r.status);
    WriteLog(0, kLogError, "%s: authPortalForTarvox fail.", kName);
    return Notify(MSG_CERT_FINISH_FAIL);
  }
  WriteLog(0, kLogError, "%s: '%s' ", kReader, r.body.c_str());
  const PortalLoginRead read = ReadPortalLogin(r.body, m_deploy.portalDataKey);
  // Failed means the reply could not be read. Its notes are logged and the login ends without the
  // account notice sent below.
  if (read.verdict == CloudVerdict::Failed) {
    for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kReader, n.text.c_str());
    return Notify(MSG_CERT_FINISH_FAIL);
  }
  // MSG_CHECK_ACCOUNT goes out for every readable reply whose code is neither 27 nor 32, before
  // any refusal or success notice.
  if (read.code != 27 && read.code != 32) Notify(MSG_CHECK_ACCOUNT, 0);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kReader, n.text.c_str());
  // A refusal keeps its code, and its message converted from UTF-8 and cut to kResultMsgNoticeMax,
  // for the UI. When PromptForRefusal returns false, a fail tip follows the detail notice.
  if (read.verdict == CloudVerdict::Refused) {
    {
      std::scoped_lock lock(m_values);
      m_resultCode = read.code;
      m_resultMsg = CutText(Utf8ToAnsi(read.message), kResultMsgNoticeMax);
    }
    Notify(MSG_CERT_FINISH_FAIL_DETAIL, read.code);
    if (!PromptForRefusal(read.code, true)) Notify(MSG_CERT_FINISH_FAIL_TIP, read.code);
    return;
  }
  // Success with tips first reports a limited success; the tips wait in m_resultMsg for the UI.
  if (!read.tips.empty()) {
    {
      std::scoped_lock lock(m_values);
      m_resultMsg = CutText(Utf8ToAnsi(read.tips), kResultMsgNoticeMax);
    }
    Notify(MSG_CERT_FINISH_SUCCEED_LIMIT, 0);
  }
  // An authState of 200 reports success without outer network; any other value reports plain
  // success.
  Notify(read.authState == 200 ? MSG_CERT_FINISH_SUCCEED_NO_NET : MSG_CERT_FINISH_SUCCEED);
  std::scoped_lock lock(m_values);
  // The result code is cleared after the notices are posted, under m_values like its other
  // writers.
  m_resultCode = 0;
}

// ---------------------------------------------------------------- logout

void CProcess::PortalAuthLogout() {
  uint32_t ip = 0;
  {
    std::scoped_lock lock(m_values);
    ip = m_address.ip;
  }
  // Logout sends only the timestamp and the terminal IP, signed with the portal key.
  const SignedBody body = BuildSignedBody({{"timestamp", Now()}, {"userIp", FormatIpv4(ip)}},
                                          SignStyle::Portal, m_deploy.portalSignKey);
  SendPortalRequest("/tportal/app/authLogout",
                    {"PortalAuthLogout", "PortalAuthLogoutAsync", " : SendRequest fail"},
                    body.body, body.logText, "CProcess::PortalAuthLogoutAsync",
                    [this](const ExchangeResult& r) { PortalAuthLogoutCallBack(r); });
}

void CProcess::PortalAuthLogoutCallBack(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::PortalAuthLogoutCallBack";
  static constexpr char kReader[] = "CProcess::ProcessPortalAuthLogoutResponse";
  // Every failure, whether transport, status or an unreadable reply, ends the logout with
  // MSG_LOGOUT_FINISH_FAIL, so the UI never waits on it.
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", kName, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
    return Notify(MSG_LOGOUT_FINISH_FAIL);
  }
  if (r.status != 200) return Notify(MSG_LOGOUT_FINISH_FAIL);
  const LogoutRead read = ReadPortalLogout(r.body, m_deploy.portalDataKey);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kReader, n.text.c_str());
  Notify(read.ok ? MSG_LOGOUT_FINISH_SUCCEED : MSG_LOGOUT_FINISH_FAIL);
}

// ---------------------------------------------------------------- MAC rebinding

void CProcess::PortalBindMac() {
  std::string user, password, staModel, nasName;
  std::array<unsigned char, 6> mac{};
  {
    std::scoped_lock lock(m_values);
    // Result fields are cleared first, so a refusal from an earlier request is not shown after
    // this one.
    m_resultCode = 0;
    m_resultMsg.clear();
    user = m_userName;
    password = m_password;
    staModel = m_staModel;
    nasName = m_portal.nasName;
    mac = m_mac;
  }
  // Unlike the login body, every field is sent even when empty. The MAC is written in upper case
  // with colons, and btype is fixed at "3".
  const SignedBody body = BuildSignedBody(
      {
          {"appUuid", m_appUuid},
          {"btype", std::string("3")},
          {"nasName", nasName},
          {"passwd", password, true},
          {"staModel", staModel},
          {"staType", std::string("pc")},
          {"timestamp", Now()},
          {"userMac", FormatMac(mac, MacStyle::UpperColons)},
          {"userName", user},
      },
      SignStyle::Portal, m_deploy.portalSignKey);
  SendPortalRequest("/tportal/app/reBindMac",
                    {"PortalBindMac", "PortalBindMacForTarvoxAsync", " : SendRequest fail"},
                    body.body, body.logText, "CProcess::PortalBindMacForTarvoxAsync",
                    [this](const ExchangeResult& r) { PortalBindMacCallBack(r); });
}

void CProcess::PortalBindMacCallBack(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::PortalBindMacCallBack";
  static constexpr char kReader[] = "CProcess::ProcessPortalBindMacResponse";
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", kName, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
  }
  // Transport failures and non-200 statuses both end here, after SetFallback when the host did not
  // resolve.
  if (r.failed || r.status != 200) {
    // The user asked for the rebind: tell them it did not happen.
    return Notify(MSG_CERT_BIND_MAC_FAIL);
  }
  const BindMacRead read = ReadPortalBindMac(r.body, m_deploy.portalDataKey);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kReader, n.text.c_str());
  // Bound reports success. Refused stores its code and message before the failure notice. Any
  // other verdict is a plain failure.
  if (read.verdict == BindMacRead::Verdict::Bound) return Notify(MSG_CERT_BIND_MAC_SUCCEED);
  if (read.verdict == BindMacRead::Verdict::Refused) {
    std::scoped_lock lock(m_values);
    m_resultCode = read.code;
    m_resultMsg = CutText(Utf8ToAnsi(read.message), kResultMsgNoticeMax);
  }
  Notify(MSG_CERT_BIND_MAC_FAIL);
}

}  // namespace tarvox
