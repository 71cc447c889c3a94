// Gateway state and logout, the cloud login, and the keep-alive probes.
#include <cstdlib>
#include <strings.h>

#include "core/base64.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/json.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "engine/login/process.h"
#include "engine/login/replies.h"

namespace tarvox {
namespace {

// "name=value&..." with each value through EncodeFormValue.
class FormBody {
 public:
  // Puts '&' only between pairs, so the first Add adds no separator. Names go in as given and only
  // values are encoded. Returns *this so calls chain.
  FormBody& Add(const char* name, const std::string& value) {
    if (!m_text.empty()) m_text += '&';
    m_text += name;
    m_text += '=';
    m_text += EncodeFormValue(value);
    return *this;
  }
  // Numbers are sent as their decimal text; for example, 2 gives "auth_mode=2".
  FormBody& Add(const char* name, long value) { return Add(name, std::to_string(value)); }
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

}  // namespace

// Interleaves the Base64 of the password with the challenge id read backwards: character i of the
// encoding, then character size-1-i of the id. Only as many pairs as the shorter length are taken,
// and the longer tail is dropped. Example: encoding "cGFz" with id "abc" gives "cc", "Gb", "Fa",
// so "ccGbFa". An empty id gives an empty proof. The password is copied under m_values and encoded
// after the lock is released.
std::string CProcess::PasswordProof(const std::string& challengeId) const {
  std::string password;
  {
    std::scoped_lock lock(m_values);
    password = m_password;
  }
  const std::string e = Base64Encode(password);
  const size_t k = std::min(e.size(), challengeId.size());
  std::string proof;
  proof.reserve(2 * k);
  for (size_t i = 0; i < k; ++i) {
    proof += e[i];
    proof += challengeId[challengeId.size() - 1 - i];
  }
  return proof;
}

// Stores the cloud's refusal code and message for the window. The message is converted from UTF-8
// to the local code page and cut to kResultMsgMax.
void CProcess::Refusal(int code, const std::string& resultMsgUtf8) {
  std::scoped_lock lock(m_values);
  m_resultCode = code;
  m_resultMsg = CutText(Utf8ToAnsi(resultMsgUtf8), kResultMsgMax);
}

// ---------------------------------------------------------------- gateway state

void CProcess::CheckAuthStateAsync(StateRequest which) {
  // Periodic is the heartbeat query; every other value takes the login-time naming and shapes.
  const bool periodic = which == StateRequest::Periodic;
  uint32_t ip = 0;
  uint32_t gateway = 0;
  {
    std::scoped_lock lock(m_values);
    ip = m_address.ip;
    gateway = m_address.gateway;
  }
  // Only the heartbeat gives up on a missing address, and it tells the window nothing. A
  // login-time query goes on and builds its URL from whatever is stored, zeros included.
  if (periodic && (ip == 0 || gateway == 0)) {
    WriteLog(0, kLogWarn, "%s:ip invalid.", "CProcess::CheckHbAuthStateAsync");
    return;
  }
  // The gateway's wifidog state query. It is addressed to the gateway's IPv4 and the configured
  // gateway port, and names this terminal by lowercase MAC and IP.
  ExchangeRequest req;
  req.url = "http://" + FormatIpv4(gateway) + ":" + std::to_string(m_deploy.gatewayPort) +
            "/wifidog/get_auth_state?mac=" + EncodeFormValue(TerminalMacLower()) +
            "&ip=" + FormatIpv4(ip);
  const RequestShape shape = periodic
                                 ? RequestShape{"HbAuthState", "CheckHbAuthStateAsync",
                                                " :SendRequest FAIL"}
                                 : RequestShape{"AuthState", "CheckAuthStateAsync",
                                                " :SendRequest FAIL"};
  // An over-long URL counts as not started, the same as a send RunRequest refused. The callback
  // runs only for a started request.
  const bool started = req.url.size() <= kShortUrlMax &&
                       RunRequest(shape, req, [this, which](const ExchangeResult& r) {
                         CheckAuthStateCallBack(which, r);
                       });
  if (started) return;
  // When nothing was sent, the window hears of it as a timeout, of the heartbeat or the login-time
  // kind.
  if (periodic) {
    LogStamp("CheckHbAuthStateAsync :BEFORE FinishHbAuthTimeout");
    Notify(MSG_HB_CERT_CHECK_TIMEOUT);
    LogStamp("CheckHbAuthStateAsync :AFTER FinishHbAuthTimeout");
  } else {
    Notify(MSG_CERT_FINISH_CHECK_AUTH_TIMEOUT);
  }
}

// A login-time failure reports "not this network" at once. Other kinds need the counter to reach 2
// after the increment: the first failure goes 0->1 and posts nothing, the second goes 1->2 and
// notifies. A good heartbeat reply resets the counter in ApplyGatewayState.
void CProcess::StateFailure(StateRequest which, bool alreadyLogged) {
  if (which == StateRequest::LoginTime) {
    Notify(MSG_CERT_FINISH_NO_TARVOX);
    return;
  }
  if (!alreadyLogged) WriteLog(0, kLogInfo, "getAuthState fail,Maybe Not Tarvox Network.");
  if (m_hbFailCount.fetch_add(1) + 1 >= 2) Notify(MSG_CERT_FINISH_NO_TARVOX);
}

// A transport error is logged with its code and text; a non-200 status is logged as its number.
void CProcess::CheckAuthStateCallBack(StateRequest which, const ExchangeResult& r) {
  const bool periodic = which == StateRequest::Periodic;
  const char* name =
      periodic ? "CProcess::CheckHbAuthStateCallBack" : "CProcess::CheckAuthStateCallBack";
  if (r.failed) WriteLog(0, kLogError, "%s: %u %s", name, r.error, r.errorText.c_str());
  // Without a readable answer, the gateway's view is unknown, so the Internet probe is queued
  // next. m_probeAfterGatewayState tells that probe it follows a failed state query. StateFailure
  // still runs, with its own log line suppressed.
  if (r.failed || r.status != 200) {
    if (!r.failed) WriteLog(0, kLogError, "%s:%d", name, r.status);
    m_probeAfterGatewayState.store(true);
    postCheckAction(periodic ? ACTION_CHECK_HBINTERNET : ACTION_CHECK_INTERNET);
    WriteLog(0, kLogInfo, "getAuthState fail,Maybe Not Tarvox Network.");
    StateFailure(which, true);
    return;
  }
  WriteLog(0, kLogDebug, "%s: process response.", name);
  ProcessCheckAuthStateResponse(which, r.body);
}

// For login-time failures the log line is written here, so StateFailure is told it was already
// logged; heartbeat failures let StateFailure write it. Unreadable ends quietly: no probe, no
// notice and no count toward the failure limit.
void CProcess::ProcessCheckAuthStateResponse(StateRequest which, const std::string& text) {
  const bool periodic = which == StateRequest::Periodic;
  const char* name = periodic ? "CProcess::ProcessCheckHbAuthStateResponse"
                              : "CProcess::ProcessCheckAuthStateResponse";
  const GatewayStateRead read = ReadGatewayState(
      text, TerminalMacLower(), periodic ? StateReader::Periodic : StateReader::LoginTime);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", name, n.text.c_str());
  switch (read.verdict) {
    case ReplyVerdict::Ok:
      return ApplyGatewayState(which, read.state);
    case ReplyVerdict::Failed:
      if (!periodic) WriteLog(0, kLogInfo, "getAuthState fail,Maybe Not Tarvox Network.");
      return StateFailure(which, !periodic);
    case ReplyVerdict::Unreadable:
      return;
  }
}

// Stores the reply's values under m_values, settles the adapter type and the net kind, and records
// a change of cloud host or gateway id. Then it acts on the auth state. It serves both heartbeat
// and login-time replies: periodic chooses between quiet and user-facing outcomes.
void CProcess::ApplyGatewayState(StateRequest which, const GatewayState& reply) {
  const bool periodic = which == StateRequest::Periodic;
  const char* name = periodic ? "CProcess::ProcessCheckHbAuthStateResponse"
                              : "CProcess::ProcessCheckAuthStateResponse";
  const int accessType = reply.accessType;
  const int authState = reply.authState;
  const std::string& gwId = reply.gatewayId;
  std::string stationCloud = reply.stationCloud;
  // Apply the reply.
  int gatewayType = 0;
  // Access types outside 0..2 are ignored. They neither change m_accessType nor feed the adapter
  // type.
  if (accessType >= 0 && accessType <= 2) gatewayType = accessType;
  {
    std::scoped_lock lock(m_values);
    m_onlineTime = reply.onlineTime;
    if (accessType >= 0 && accessType <= 2) m_accessType = accessType;
    m_stationSn = CutText(reply.stationSn, kStationSnMax);
    m_contactPhone = CutText(reply.contactPhone, kPhoneMax);
    m_suggestPhone = CutText(reply.suggestPhone, kPhoneMax);
    m_gatewayLogoutReason = reply.logoutReason;
  }
  // A locally known adapter kind wins over the gateway's. When both are 0, the adapter type is
  // left as it was.
  if (const int local = m_adapterTypeFromLocal.load(); local != 0) {
    m_adapterType.store(local);
  } else if (gatewayType != 0) {
    m_adapterType.store(gatewayType);
  }
  setNetType(NetKind::Gateway);
  WriteLog(0, kLogInfo, "getAuthState succeed, Tarvox Network.");
  if (stationCloud.empty()) stationCloud = DefaultCloudHost(Hosts());
  // A gateway names its login server as host[:port]; when that is the login
  // server configured for TLS, it is reached over TLS as configured.
  if (const std::string configured = DefaultCloudHost(Hosts());
      IsTlsServer(configured) && stationCloud == ServerHostPort(configured))
    stationCloud = configured;
  // Set only when the cloud host or the gateway id differs from what was stored. A repeated
  // heartbeat with the same values therefore does not reload the game configuration.
  bool changed = false;
  {
    std::scoped_lock lock(m_values);
    if (stationCloud != m_cloud || gwId != m_gatewayId) {
      m_cloud = stationCloud;
      m_gatewayId = gwId;
      changed = true;
    }
  }
  if (changed) {
    WriteLog(0, kLogInfo, "m_cloud;%s.", stationCloud.c_str());
    WriteLog(0, kLogInfo, "m_gatewayId:%s.", gwId.c_str());
    if (m_services.ui) m_services.ui->GameConfigReload();
  }
  // Values other than the four named states fall to default, which is treated as "a login is
  // needed".
  const auto state = static_cast<GatewayAuthState>(authState);
  WriteLog(0, kLogInfo, "%s: auth_state is %u.", name, static_cast<unsigned>(authState));
  switch (state) {
    case GatewayAuthState::Online:
      m_certOk.store(true);
      m_outerNetOk.store(true);
      // An engine already online is not told again, so a heartbeat confirming the state posts
      // nothing.
      if (m_state.load() == EngineState::Online) {
        if (!periodic) WriteLog(0, kLogInfo, "getAuthState state online.");
      } else {
        Notify(MSG_CERT_FINISH_OK);
      }
      break;
    // Logged in at the gateway but without outside access; only the heartbeat reports this as
    // down.
    case GatewayAuthState::IntranetOnly:
      m_certOk.store(true);
      m_outerNetOk.store(false);
      if (periodic) Notify(MSG_CERT_FINISH_DOWN);
      break;
    // Not logged in at the gateway. The Tarvox probe decides next between online, login needed and
    // down.
    case GatewayAuthState::NotAuthenticated:
      postCheckAction(periodic ? ACTION_CHECK_HBINTERNET_TARVOX : ACTION_CHECK_INTERNET_TARVOX);
      break;
    case GatewayAuthState::Unknown:
      m_probeAfterGatewayState.store(true);
      postCheckAction(periodic ? ACTION_CHECK_HBINTERNET : ACTION_CHECK_INTERNET);
      break;
    // At login time the account is taken from the UI and the cloud login starts at once. With no
    // UI or no account, the window hears the account is invalid. The heartbeat only tells the
    // window a login is needed.
    default:
      if (periodic) {
        Notify(MSG_HB_CERT_CHECK_NEED_CERT);
      } else {
        std::string user, password;
        if (m_services.ui && m_services.ui->GetAccount(user, password)) {
          SetAccount(user, password);
          authForTarvoxAsync();
        } else {
          Notify(MSG_CERT_ACCOUNT_INVALID);
        }
      }
      break;
  }
  // Reached after every state, so any successful heartbeat reply clears the failure count.
  if (periodic) m_hbFailCount.store(0);
}

// ---------------------------------------------------------------- gateway logout

void CProcess::AuthLogoutForTarvoxAsync() {
  uint32_t ip = 0;
  uint32_t gateway = 0;
  {
    std::scoped_lock lock(m_values);
    ip = m_address.ip;
    gateway = m_address.gateway;
  }
  ExchangeRequest req;
  // Sends the reason stored in m_logoutReasonToSend at the moment the URL is built.
  req.url = "http://" + FormatIpv4(gateway) + ":" + std::to_string(m_deploy.gatewayPort) +
            "/wifidog/userlogout?mac=" + EncodeFormValue(TerminalMacLower()) + "&ip=" +
            FormatIpv4(ip) + "&reason=" +
            std::to_string(static_cast<unsigned>(m_logoutReasonToSend.load()));
  req.connectTimeoutMs = 2000;
  // The limit here is kUrlMax, not the state query's kShortUrlMax.
  const bool started =
      req.url.size() <= kUrlMax &&
      RunRequest({"AuthLogout", "AuthLogoutForTarvoxAsync", " :SendRequest FAIL"}, req,
                 [this](const ExchangeResult& r) { AuthLogoutCallBack(r); });
  // The window goes offline even when the gateway cannot be told.
  if (!started) Notify(MSG_LOGOUT_FINISH_SUCCEED);
}

// SetFallback is called only for an unresolved host name. Every failure, transport or status,
// posts the logout failure.
void CProcess::AuthLogoutCallBack(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::AuthLogoutCallBack";
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", kName, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
    Notify(MSG_LOGOUT_FINISH_FAIL);
    return;
  }
  if (r.status != 200) {
    Notify(MSG_LOGOUT_FINISH_FAIL);
    return;
  }
  ProcessAuthLogoutResponse(r.body);
}

void CProcess::ProcessAuthLogoutResponse(const std::string& text) {
  // Success follows the reader's ok flag alone; notes are logged either way.
  const LogoutRead read = ReadGatewayLogout(text);
  for (const ReplyNote& n : read.notes)
    WriteLog(0, n.level, "%s: %s", "CProcess::ProcessAuthLogoutResponse", n.text.c_str());
  Notify(read.ok ? MSG_LOGOUT_FINISH_SUCCEED : MSG_LOGOUT_FINISH_FAIL);
}

// ---------------------------------------------------------------- cloud login

// The part every cloud step's callback shares: a transport error or a status
// other than 200 ends the login with MSG_CERT_FINISH_FAIL. True when the
// reply may be read.
bool CProcess::CloudStepReplied(const char* name, const ExchangeResult& r, bool fallbackOnUnresolved) {
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", name, r.error, r.errorText.c_str());
    // Only step 1 passes fallbackOnUnresolved, so steps 2 and 3 never call SetFallback.
    if (fallbackOnUnresolved && r.cause == TransportError::HostNotResolved) SetFallback();
    WriteLog(0, kLogError, "%s:authForTarvox fail.", name);
    Notify(MSG_CERT_FINISH_FAIL);
    return false;
  }
  if (r.status != 200) {
    WriteLog(0, kLogError, "%s:status=%d", name, r.status);
    WriteLog(0, kLogError, "%s:authForTarvox fail.", name);
    Notify(MSG_CERT_FINISH_FAIL);
    return false;
  }
  return true;
}

void CProcess::authForTarvoxAsync() {
  uint32_t ip = 0;
  {
    std::scoped_lock lock(m_values);
    ip = Ipv4HostOrder(m_address.ip);
  }
  // A link-local 169.254.x.x address (top 16 bits 0xA9FE in host order) means no real address yet.
  // getAddress is asked once, and only when it fails does the login end with no-address. Any other
  // address goes straight on.
  if ((ip >> 16) == ((169u << 8) | 254u) && !getAddress()) {
    WriteLog(0, kLogWarn, "%s:getAddress failed.", "CProcess::authForTarvoxAsync");
    Notify(MSG_CERT_FINISH_NO_ADDR, 1);  // a login the user started
    return;
  }
  {
    // Clears what an earlier login left, so a stale cookie, challenge id or redirect cannot carry
    // into this one.
    std::scoped_lock lock(m_values);
    m_step1Cookie.clear();
    m_challengeId.clear();
    m_step3Url.clear();
  }
  // Each step runs as a queued cert action, and each step's callback posts the next on success:
  // STEP1, then STEP2, then STEP3.
  postCertAction(ACTION_CERT_STEP1);
}

void CProcess::authForTarvoxAsyncStep1() {
  std::string user;
  {
    std::scoped_lock lock(m_values);
    user = m_userName;
  }
  ExchangeRequest req;
  req.post = true;
  // A form POST of the version and user name; the reply's cookie is captured for step 2.
  req.url = ServerBaseUrl(CloudRequestHost(Hosts())) + "/cmps/admin.php/ppi/authIdentity";
  req.body = FormBody().Add("version", kClientVersion).Add("name", user).text();
  req.captureCookie = true;
  const bool started =
      req.url.size() <= kUrlMax && req.body.size() <= kBodyMax &&
      RunRequest({"AuthStep1", "authForTarvoxAsyncStep1", " :SendRequest FAIL"}, req,
                 [this](const ExchangeResult& r) { AuthCallBackStep1(r); });
  // "Not started" also covers an over-long URL or body, and is reported as a timeout.
  if (!started) Notify(MSG_CERT_FINISH_TIMEOUT);
}

void CProcess::AuthCallBackStep1(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::AuthCallBackStep1";
  if (!CloudStepReplied(kName, r, true)) return;
  // A cookie too long for "Cookie: %s" is as good as none.
  const std::string cookie = r.cookie.size() <= kStep1CookieMax ? r.cookie : std::string();
  std::string challengeId;
  // The processor notifies the window on every outcome, so the early return below posts nothing
  // more.
  const bool answered = ProcessAuthForTarvoxStep1Response(r.body, challengeId);
  if (!answered) {
    // The processor has told the window; the log says where the login ended.
    WriteLog(0, kLogError, "%s: step1 fail.", kName);
    WriteLog(0, kLogError, "%s: authForTarvox fail.", kName);
    return;
  }
  // Both the cookie and the challenge id must be present to go on. An accepted reply missing
  // either ends the login here.
  if (!cookie.empty() && !challengeId.empty()) {
    {
      std::scoped_lock lock(m_values);
      m_step1Cookie = cookie;
      m_challengeId = challengeId;
    }
    WriteLog(0, kLogDebug, "%s: step1 succeed.", kName);
    postCertAction(ACTION_CERT_STEP2);
    return;
  }
  WriteLog(0, kLogError, "%s: step1 fail.", kName);
  WriteLog(0, kLogError, "%s: authForTarvox fail.", kName);
  // Without a cookie the login cannot go on: say so instead of leaving the
  // window waiting.
  Notify(MSG_CERT_FINISH_FAIL);
}

// Ok hands back the challenge id. Refused records the code and message and posts both the detail
// and tip notices with the code. Failed posts the plain failure. Only Ok returns true.
bool CProcess::ProcessAuthForTarvoxStep1Response(const std::string& text,
                                                 std::string& challengeId) {
  static constexpr char kName[] = "CProcess::ProcessAuthForTarvoxStep1Response";
  const IdentityRead read = ReadIdentity(text);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kName, n.text.c_str());
  switch (read.verdict) {
    case CloudVerdict::Ok:
      challengeId = read.challengeId;
      Notify(MSG_CERT_IDENTITY);
      return true;
    case CloudVerdict::Refused:
      Refusal(read.code, read.message);
      Notify(MSG_CERT_FINISH_FAIL_DETAIL, read.code);
      Notify(MSG_CERT_FINISH_FAIL_TIP, read.code);
      return false;
    case CloudVerdict::Failed:
      break;
  }
  Notify(MSG_CERT_FINISH_FAIL);
  return false;
}

void CProcess::authForTarvoxAsyncStep2() {
  // Every input is copied under one lock, so the body is built from one consistent snapshot.
  std::string user, gatewayId, staModel, gameFilter, cookie, challengeId;
  std::array<unsigned char, 6> mac{};
  uint32_t ip = 0;
  uint32_t gateway = 0;
  {
    std::scoped_lock lock(m_values);
    user = m_userName;
    gatewayId = m_gatewayId;
    staModel = m_staModel;
    gameFilter = m_gameFilter;
    cookie = m_step1Cookie;
    challengeId = m_challengeId;
    mac = m_mac;
    ip = m_address.ip;
    gateway = m_address.gateway;
  }
  const int adapterType = m_adapterType.load();
  FormBody body;
  body.Add("version", kClientVersion)
      .Add("mac", FormatMac(mac, MacStyle::LowerColons))
      .Add("ip", FormatIpv4(ip))
      .Add("name", user)
      .Add("algorithm", 1)
      .Add("challege", PasswordProof(challengeId))
      .Add("gw_address", FormatIpv4(gateway))
      .Add("gw_id", gatewayId)
      .Add("ap_mac", "")
      .Add("sta_type", "pc")
      .Add("sta_model", staModel)
      .Add("sta_nic_type", adapterType)
      .Add("service_type", m_serviceType.load())
      .Add("app_uuid", m_appUuid);
  // Wired mode applies for kind 2 and wireless mode for any other kind. Mode 2 adds auth_mode and
  // sends m_gameFilter as filter_id.
  const int mode = adapterType == 2 ? m_wiredAuthMode.load() : m_wirelessAuthMode.load();
  if (mode == 2) body.Add("auth_mode", 2).Add("filter_id", gameFilter);

  ExchangeRequest req;
  req.post = true;
  req.url = ServerBaseUrl(CloudRequestHost(Hosts())) + "/cmps/admin.php/ppi/authChallege";
  req.body = body.text();
  // Step 1's cookie goes back with the challenge.
  req.cookie = cookie;
  const bool started =
      req.url.size() <= kUrlMax && req.body.size() <= kBodyMax &&
      RunRequest({"AuthStep2", "authForTarvoxAsyncStep2", " :SendRequest FAIL"}, req,
                 [this](const ExchangeResult& r) { AuthCallBackStep2(r); });
  if (!started) Notify(MSG_CERT_FINISH_TIMEOUT);
}

void CProcess::AuthCallBackStep2(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::AuthCallBackStep2";
  if (!CloudStepReplied(kName, r, false)) return;
  std::string step3;
  if (!ProcessAuthForTarvoxStep2Response(r.body, step3)) {
    WriteLog(0, kLogError, "%s:step2 fail.", kName);
    WriteLog(0, kLogError, "%s:authForTarvox fail.", kName);
    return;
  }
  // An accepted reply with an empty redirect URL ends the login as a failure.
  if (!step3.empty()) {
    {
      std::scoped_lock lock(m_values);
      m_step3Url = step3;
    }
    WriteLog(0, kLogDebug, "%s: step2 succeed.", kName);
    postCertAction(ACTION_CERT_STEP3);
    return;
  }
  WriteLog(0, kLogError, "%s:step2 fail.", kName);
  WriteLog(0, kLogError, "%s:authForTarvox fail.", kName);
  Notify(MSG_CERT_FINISH_FAIL);
}

bool CProcess::ProcessAuthForTarvoxStep2Response(const std::string& text, std::string& step3Url) {
  static constexpr char kName[] = "CProcess::ProcessAuthForTarvoxStep2Response";
  const ChallengeRead read = ReadChallenge(text);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kName, n.text.c_str());
  // Failed posts only the plain failure, before any account or challenge notice.
  if (read.verdict == CloudVerdict::Failed) {
    Notify(MSG_CERT_FINISH_FAIL);
    return false;
  }
  // A reply without redirect_url is read no further: no account check, no
  // question to the user.
  if (read.redirectRead && read.code != 27 && read.code != 32) Notify(MSG_CHECK_ACCOUNT);
  // Ok passes the redirect on as the step-3 URL.
  if (read.verdict == CloudVerdict::Ok) {
    Notify(MSG_CERT_CHALLENGE);
    step3Url = read.redirect;
    return true;
  }
  // Any other verdict is a refusal. When the reply had a redirect and the code has a prompt, the
  // prompt replaces the tip and the browser. Otherwise the tip is posted and a non-empty redirect
  // opens in the browser.
  Refusal(read.code, read.message);
  Notify(MSG_CERT_FINISH_FAIL_DETAIL, read.code);
  if (!read.redirectRead || !PromptForRefusal(read.code, false)) {
    Notify(MSG_CERT_FINISH_FAIL_TIP, read.code);
    if (!read.redirect.empty()) OpenInBrowser(read.redirect);
  }
  return false;
}

// Maps a refusal code to the prompt the user sees; it returns true when a prompt was started. 11,
// 12 and 13 share the recharge prompt. 43 shows the message Refusal stored. 40 prompts only when
// portal is true. Any other code starts no prompt.
bool CProcess::PromptForRefusal(int code, bool portal) {
  switch (code) {
    case 11:
    case 12:
    case 13:
      StartPrompt(PromptKind::Recharge, LoadStringById(StringId::PlanExpired));
      return true;
    case 43: {
      std::string text;
      {
        std::scoped_lock lock(m_values);
        text = m_resultMsg;
      }
      StartPrompt(PromptKind::Rebind, text);
      return true;
    }
    case 40:
      // Only the portal asks for the profile to be completed.
      if (!portal) return false;
      StartPrompt(PromptKind::CompleteProfile, LoadStringById(StringId::CompleteProfile));
      return true;
    case 32:
      StartPrompt(PromptKind::SetPassword, LoadStringById(StringId::SetPassword));
      return true;
    default:
      return false;
  }
}

void CProcess::authForTarvoxAsyncStep3() {
  std::string url;
  {
    std::scoped_lock lock(m_values);
    url = m_step3Url;
  }
  // Guards against a step 3 posted without a stored URL.
  if (url.empty()) {
    Notify(MSG_CERT_FINISH_FAIL);
    return;
  }
  ExchangeRequest req;
  // A GET to the address the server gave; unlike steps 1 and 2, there is no length check.
  req.url = url;
  const bool started = RunRequest({"AuthStep3", "authForTarvoxAsyncStep3", " :SendRequest FAIL"},
                                  req, [this](const ExchangeResult& r) { AuthCallBackStep3(r); });
  if (!started) Notify(MSG_CERT_FINISH_TIMEOUT);
}

// The processor has already notified the window of success or failure; only log lines are written
// here.
void CProcess::AuthCallBackStep3(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::AuthCallBackStep3";
  if (!CloudStepReplied(kName, r, false)) return;
  if (ProcessAuthForTarvoxStep3Response(r.body)) {
    WriteLog(0, kLogDebug, "%s: step3 succeed.", kName);
    WriteLog(0, kLogInfo, "%s: authForTarvox succeed.", kName);
  } else {
    WriteLog(0, kLogError, "%s: step3 fail.", kName);
    WriteLog(0, kLogError, "%s: authForTarvox fail.", kName);
  }
}

bool CProcess::ProcessAuthForTarvoxStep3Response(const std::string& text) {
  static constexpr char kName[] = "CProcess::ProcessAuthForTarvoxStep3Response";
  const CloudLoginRead read = ReadCloudLogin(text);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kName, n.text.c_str());
  if (read.verdict == CloudVerdict::Failed) {
    Notify(MSG_CERT_FINISH_FAIL);
    return false;
  }
  if (read.verdict == CloudVerdict::Refused) {
    Refusal(read.code, read.message);
    Notify(MSG_CERT_FINISH_FAIL_DETAIL, read.code);
    Notify(MSG_CERT_FINISH_FAIL_TIP, read.code);
    return false;
  }

  // Success is posted first. The result code is then reset to 0 so no earlier refusal code
  // remains.
  Notify(MSG_CERT_FINISH_SUCCEED);
  {
    std::scoped_lock lock(m_values);
    m_resultCode = 0;
  }
  const std::string tipsLocal = Utf8ToAnsi(read.tips);
  auto setNotice = [this](const std::string& notice) {
    std::scoped_lock lock(m_values);
    m_resultMsg = CutText(notice, kResultMsgNoticeMax);
  };
  // At most one notice is sent, tried in this order: limited time with display text, then
  // will-stop, then tips alone. Tips are appended on a new line, and each notice is cut to
  // kResultMsgNoticeMax. For example, limitTime 0 with willStop 3 posts WILL_STOP with 3, and
  // non-zero limitTime with empty showText falls through.
  if (read.limitTime != 0 && !read.showText.empty()) {
    std::string notice = "您的剩余时长还有" + Utf8ToAnsi(read.showText) + ",请及时充值续费哦...";
    if (!tipsLocal.empty()) notice += "\r\n" + tipsLocal;
    setNotice(notice);
    Notify(MSG_CERT_FINISH_SUCCEED_LIMIT, read.limitTime);
  } else if (read.willStop != 0) {
    std::string notice = Utf8ToAnsi(read.message);
    if (!tipsLocal.empty()) notice += "\r\n" + tipsLocal;
    setNotice(notice);
    Notify(MSG_CERT_FINISH_SUCCEED_WILL_STOP, read.willStop);
  } else if (!tipsLocal.empty()) {
    setNotice(tipsLocal);
    // limitTime here is 0, or non-zero with empty display text; the same message carries it either
    // way.
    Notify(MSG_CERT_FINISH_SUCCEED_LIMIT, read.limitTime);
  }
  // The redirect opens whichever notice, if any, was sent.
  if (!read.redirect.empty()) {
    WriteLog(0, kLogInfo, "%s: GetAttribute 'redirect_url' %s.", kName, read.redirect.c_str());
    OpenInBrowser(read.redirect);
  }
  return true;
}

// ---------------------------------------------------------------- MAC rebinding

void CProcess::BindMacForTarvoxAsync() {
  std::string user, gatewayId, staModel;
  std::array<unsigned char, 6> mac{};
  {
    std::scoped_lock lock(m_values);
    // Clears any earlier result, so a rebind that fails without a refusal shows no stale code or
    // message.
    m_resultCode = 0;
    m_resultMsg.clear();
    user = m_userName;
    gatewayId = m_gatewayId;
    staModel = m_staModel;
    mac = m_mac;
  }
  ExchangeRequest req;
  req.post = true;
  req.url = ServerBaseUrl(CloudRequestHost(Hosts())) + "/cmps/admin.php/ppi/reBindMac";
  req.body = FormBody()
                 .Add("version", kClientVersion)
                 .Add("gw_id", gatewayId)
                 .Add("name", user)
                 .Add("mac", FormatMac(mac, MacStyle::LowerColons))
                 .Add("sta_type", "pc")
                 .Add("sta_model", staModel)
                 .Add("sta_nic_type", m_adapterType.load())
                 .Add("app_uuid", m_appUuid)
                 .text();
  // A too-long request is reported as a rebind failure, not as a timeout.
  if (req.url.size() > kUrlMax || req.body.size() > kBodyMax) {
    Notify(MSG_CERT_BIND_MAC_FAIL);
    return;
  }
  RunRequest({"BindMac", "BindMacForTarvoxAsync", " :SendRequest FAIL"}, req,
             [this](const ExchangeResult& r) { BindMacCallBack(r); });
}

void CProcess::BindMacCallBack(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::BindMacCallBack";
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", kName, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
  }
  if (r.failed || r.status != 200) {
    // The user asked for the rebind: tell them it did not happen.
    Notify(MSG_CERT_BIND_MAC_FAIL);
    return;
  }
  ProcessBindMacResponse(r.body);
}

void CProcess::ProcessBindMacResponse(const std::string& text) {
  const BindMacRead read = ReadBindMac(text);
  for (const ReplyNote& n : read.notes)
    WriteLog(0, n.level, "%s: %s", "CProcess::ProcessBindMacResponse", n.text.c_str());
  // Only Bound succeeds. A refusal stores its code and message before the same failure notice the
  // other verdicts get.
  if (read.verdict == BindMacRead::Verdict::Bound) return Notify(MSG_CERT_BIND_MAC_SUCCEED);
  if (read.verdict == BindMacRead::Verdict::Refused) Refusal(read.code, read.message);
  Notify(MSG_CERT_BIND_MAC_FAIL);
}

// ---------------------------------------------------------------- Internet probes

void CProcess::CheckInternetAsync(Probe which) {
  ExchangeRequest req;
  req.url = ServerBaseUrl(NetTestHost(Hosts()));
  // Redirects are not followed, so the callback sees the 3xx status and Location; a portal or
  // gateway login page is recognised from these.
  req.followRedirects = false;
  // An over-long URL returns with no request and no notice.
  if (req.url.size() > kShortUrlMax) return;
  RequestShape shape{"Internet", "CheckInternetAsync", " :SendRequest FAIL"};
  // Internet and InternetTarvox share the first shape; the heartbeat kinds differ only in their
  // names.
  if (which == Probe::HbInternet) shape = {"HbInternet", "CheckHbInternetAsync", " :SendRequest FAIL"};
  if (which == Probe::HbInternetTarvox)
    shape = {"HbInternet", "CheckHbInternetTarvoxAsync", " :SendRequest FAIL"};
  RunRequest(shape, req, [this, which](const ExchangeResult& r) { CheckInternetCallBack(which, r); });
}

// Serves all four probe kinds. `which` picks the log name and whether the result is read as a
// check after the gateway's not-logged-in answer or as network discovery.
void CProcess::CheckInternetCallBack(Probe which, const ExchangeResult& r) {
  const char* name = "CProcess::CheckInternetCallBack";
  if (which == Probe::InternetTarvox) name = "CProcess::CheckInternetTarvoxCallBack";
  if (which == Probe::HbInternet) name = "CProcess::CheckHbInternetCallBack";
  if (which == Probe::HbInternetTarvox) name = "CProcess::CheckHbInternetTarvoxCallBack";
  const bool loginTime = which == Probe::Internet || which == Probe::InternetTarvox;
  // Read and cleared on every callback, so the flag affects only the first probe after a failed or
  // unknown state query.
  const bool afterGatewayState = m_probeAfterGatewayState.exchange(false);
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", name, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
    // Only login-time probes report a transport failure; heartbeat probes stay silent.
    if (loginTime) Notify(MSG_CHECK_INTERNET_FAIL);
    return;
  }
  // Online means status 200 with a body starting with kNetTestSuccess. A 200 with any other body
  // is taken as an intercepting page.
  const bool success = r.status == 200 && r.body.rfind(kNetTestSuccess, 0) == 0;
  const bool redirect = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307;
  // The Tarvox kinds follow a gateway's not-logged-in answer, and resolve to online, login needed
  // or down.
  if (which == Probe::InternetTarvox || which == Probe::HbInternetTarvox) {
    if (success) return Notify(MSG_CERT_FINISH_OK_BY_INTERNET);
    if (r.status == 200 || redirect) return Notify(MSG_CERT_FINISH_NO_TARVOX_NEED_CERT);
    return Notify(MSG_CERT_FINISH_DOWN_BY_INTERNET);
  }
  if (success) return Notify(MSG_CERT_FINISH_NO_TARVOX_OK);
  if (r.status == 200 || redirect) {
    // A redirect's body is not parsed, only its Location.
    const std::string body = redirect ? std::string() : r.body;
    bool portal = false;
    {
      std::scoped_lock lock(m_values);
      // m_portal is passed while m_values is held.
      portal = ParsePortalRedirect(r.location, body, m_portal);
    }
    if (portal) {
      // A portal network: the probe state becomes 1 and the portal's auth state is checked next.
      m_probeState.store(1);
      postCheckAction(ACTION_CHECK_HBAUTHSTATE_PORTAL);
    } else if (IsWifiDogRedirect(r.location, body)) {
      if (afterGatewayState) {
        // The gateway that sends us to its login page just could not say
        // whether we are logged in: asking it again would only go round.
        WriteLog(0, kLogInfo, "%s: gateway redirect after an unknown state.", name);
        Notify(MSG_CERT_FINISH_NO_TARVOX_NEED_CERT);
      } else {
        // A gateway login page seen without a failed state query before it, so the gateway is
        // asked for its state.
        postCertAction(ACTION_CHECK_AUTHSTATE);
      }
    } else {
      Notify(MSG_CERT_FINISH_NO_TARVOX_NEED_CERT);
    }
    return;
  }
  // Any other status, such as 404 or 500, gets the error notice.
  Notify(MSG_CERT_FINISH_NO_TARVOX_ERROR);
}

// The stored gateway logout reason picks the text. 8, 40 and 41 each have their own; any other
// value, 0 included, gets the default.
void CProcess::OfflinePrompt() {
  int reason = 0;
  {
    std::scoped_lock lock(m_values);
    reason = m_gatewayLogoutReason;
  }
  StringId id = StringId::OfflineLoginAgain;
  if (reason == 8) id = StringId::LoggedInElsewhere;
  if (reason == 40) id = StringId::OfflineLoginAgainAlt;
  if (reason == 41) id = StringId::SharedNetworkLoginAgain;
  StartPrompt(PromptKind::Offline, LoadStringById(id));
}

}  // namespace tarvox
