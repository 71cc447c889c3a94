/*
 * Runs the login engine. Two action threads, one for certification steps and one for network
 * checks, take numbered actions and call the request methods. Each request blocks in RunRequest
 * until its completion has been handled under the event lock. Account, address and portal values
 * live behind m_values, while state flags are atomics read without it. Results leave only through
 * Notify and the sink's Settled call, which fires when queued and running actions drop to zero.
 * Both stop once stopThreads sets m_stopping, and a record-only mode stores posted codes instead
 * of running them.
 */
#include "engine/login/process.h"


#include <chrono>
#include <condition_variable>
#include <utility>

#include "core/encoding.h"
#include "core/inistore.h"
#include "core/json.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/sign.h"
#include "core/stringtable.h"
#include "engine/login/replies.h"

namespace tarvox {
namespace {

// Names given to the two action threads when they are created.
constexpr char kCertThreadName[] = "TarvoxCertThreadFunc";
constexpr char kCheckThreadName[] = "TarvoxCheckThreadFunc";

// Auto-reset completion event of one request.
class CompletionEvent {
 public:
  // The flag is set under the mutex, so a waiter that checks it afterwards cannot miss the signal.
  void Signal() {
    std::scoped_lock lock(m_mutex);
    m_signalled = true;
    m_cv.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [this] { return m_signalled; });
    // Cleared after waking, so the same event can be waited on again.
    m_signalled = false;
  }
  // False when `gaveUp` turned true before the signal came.
  bool WaitUnless(const std::atomic<bool>& gaveUp) {
    std::unique_lock lock(m_mutex);
    // Polls every 100 ms. The predicate is tested before gaveUp, so an answer that arrives while
    // gaveUp is set still counts as answered.
    while (!m_cv.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_signalled; }))
      if (gaveUp.load()) return false;
    m_signalled = false;
    return true;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_signalled = false;
};

}  // namespace

// Both threads are created but not started here. Each handler runs its action and then
// ActionEnded, which balances the count raised in Post.
CProcess::CProcess(const Services& services, Options options)
    : m_services(services),
      m_deploy(options.deploy),
      m_appUuid(CutText(options.appUuid, 127)),
      m_recordOnly(options.recordActionsOnly) {
  m_cloudMode.store(options.cloudMode);
  m_wiredAuthMode.store(options.wiredAuthMode);
  // The check thread handles probes and heartbeats; the cert thread below handles login, logout
  // and rebinding.
  m_checkThread = std::make_unique<ActionThread>(
      kCheckThreadName,
      [this](uint32_t c) {
        CheckThreadAction(c);
        ActionEnded();
      },
      options.actionSpacing);
  m_certThread = std::make_unique<ActionThread>(
      kCertThreadName,
      [this](uint32_t c) {
        CertThreadAction(c);
        ActionEnded();
      },
      options.actionSpacing);
}

CProcess::~CProcess() { stopThreads(); }

void CProcess::startThreads() {
  m_checkThread->Start();
  m_certThread->Start();
}

void CProcess::stopThreads() {
  {
    // m_stopping is set under m_requestGate, the lock RunRequest holds while starting a request,
    // so no request starts after this block.
    std::scoped_lock gate(m_requestGate);
    m_stopping.store(true);
  }
  // Requests in flight end at once; each still completes, so a thread that
  // waits for one returns, sees the stop and starts nothing more.
  if (m_services.http) m_services.http->CancelAll();
  // The cert thread is stopped on a helper thread while this thread stops the check thread, so a
  // wait in one stop does not hold up the other.
  std::thread certStopper([this] { m_certThread->Stop(); });
  m_checkThread->Stop();
  certStopper.join();
}

// Drops every notice once the stop has begun.
void CProcess::Notify(uint32_t code, intptr_t lParam) {
  if (Stopping()) return;
  if (m_services.sink) m_services.sink->Post(code, lParam);
}

// In record-only mode the code is only stored for TakeRecordedActions, so the in-flight count is
// never raised.
void CProcess::Post(ActionThread& thread, uint32_t code) {
  if (Stopping()) return;
  if (m_recordOnly) {
    std::scoped_lock lock(m_recordMutex);
    m_recorded.push_back(code);
    return;
  }
  // Counted before it is queued, so Busy() never dips to false between an
  // action and the one it posts.
  m_actionsInFlight.fetch_add(1);
  // A post the thread refuses is undone at once, so the count cannot stay above zero.
  if (!thread.Post(code)) ActionEnded();
}

void CProcess::ActionEnded() {
  // fetch_sub returns the earlier value, so only the action that takes the count from 1 to 0 tells
  // the sink that everything has settled.
  if (m_actionsInFlight.fetch_sub(1) != 1) return;
  if (!Stopping() && m_services.sink) m_services.sink->Settled();
}

void CProcess::postCertAction(uint32_t code) { Post(*m_certThread, code); }
void CProcess::postCheckAction(uint32_t code) { Post(*m_checkThread, code); }

std::vector<uint32_t> CProcess::TakeRecordedActions() {
  std::scoped_lock lock(m_recordMutex);
  // Hands over the recorded codes and empties the list in one step under the lock.
  return std::exchange(m_recorded, {});
}

void CProcess::SetAdapterName(const std::string& name) {
  std::scoped_lock lock(m_values);
  m_address.adapterName = CutText(name, kAdapterNameMax);
}

void CProcess::SetAccount(const std::string& userName, const std::string& password) {
  std::scoped_lock lock(m_values);
  m_userName = CutText(userName, kUserNameMax);
  m_password = CutText(password, kUserNameMax);
}

void CProcess::AccountCopy(std::string& userName, std::string& password) const {
  std::scoped_lock lock(m_values);
  userName = m_userName;
  password = m_password;
}

GameAccount CProcess::GameAccountRecord() const {
  std::scoped_lock lock(m_values);
  return m_gameAccount;
}

void CProcess::SetGameAccountRecord(const GameAccount& account) {
  std::scoped_lock lock(m_values);
  m_gameAccount = account;
}

// A local type of 0 falls back to the gateway's access type; if both are 0, m_adapterType keeps
// its earlier value. Example: local 0 with gateway type 2 stores 2.
void CProcess::SetAdapterTypeFromLocal(int type) {
  m_adapterTypeFromLocal.store(type);
  int gatewayType = 0;
  {
    std::scoped_lock lock(m_values);
    gatewayType = m_accessType;
  }
  if (type != 0) {
    m_adapterType.store(type);
  } else if (gatewayType != 0) {
    m_adapterType.store(gatewayType);
  }
}

// Gives other engine code the same locking, stop checks and tracing as the engine's own requests,
// with an optional flag to give up the wait.
bool CProcess::RunSideRequest(const char* event, const char* trace, const char* startFailTrace,
                              const ExchangeRequest& req,
                              const std::function<void(const ExchangeResult&)>& complete,
                              const std::atomic<bool>* abandoned) {
  return RunRequest({event, trace, startFailTrace}, req, complete, abandoned);
}

// Stores the values of a gateway state reply together with the cloud name, all under one lock.
void CProcess::ApplyDiagnosedGateway(const GatewayState& reply, const std::string& cloud) {
  std::scoped_lock lock(m_values);
  m_stationSn = CutText(reply.stationSn, kStationSnMax);
  m_contactPhone = CutText(reply.contactPhone, kPhoneMax);
  m_suggestPhone = CutText(reply.suggestPhone, kPhoneMax);
  m_gatewayLogoutReason = reply.logoutReason;
  m_cloud = CutText(cloud, kCloudMax);
  m_gatewayId = CutText(reply.gatewayId, kGatewayIdMax);
}

void CProcess::ApplyDiagnosedPortal(const PortalStateRead& reply) {
  std::scoped_lock lock(m_values);
  // Same NAS name rule as the portal state check: it is replaced only for states 2 or 200 with a
  // new, non-empty name.
  if ((reply.authState == 2 || reply.authState == 200) && !reply.nasName.empty() &&
      reply.nasName != m_portal.nasName)
    m_portal.nasName = CutText(reply.nasName, PortalValues::kNasName);
  m_stationSn = CutText(reply.stationSn, kStationSnMax);
  m_contactPhone = CutText(reply.contactPhone, kPhoneMax);
  m_suggestPhone = CutText(reply.suggestPhone, kPhoneMax);
  m_gatewayLogoutReason = reply.logoutReason;
}

// Returns what ParsePortalRedirect reports, and m_portal is updated under m_values.
bool CProcess::ApplyPortalRedirect(const std::string& location, const std::string& body) {
  std::scoped_lock lock(m_values);
  return ParsePortalRedirect(location, body, m_portal);
}

void CProcess::SetPortalHostName(const std::string& host) {
  std::scoped_lock lock(m_values);
  m_portal.hostName = CutText(host, PortalValues::kHostName);
}

void CProcess::SetGameFilter(const std::string& filter) {
  std::scoped_lock lock(m_values);
  m_gameFilter = CutText(filter, 63);
}

void CProcess::SetStaModel(const std::string& model) {
  std::scoped_lock lock(m_values);
  m_staModel = CutText(model, kStaModelMax);
}

void CProcess::SetCertOk(bool certOk, bool outerNetOk) {
  m_certOk.store(certOk);
  m_outerNetOk.store(outerNetOk);
}

void CProcess::SetOnlineTime(int t) {
  std::scoped_lock lock(m_values);
  m_onlineTime = t;
}

void CProcess::setState(EngineState state) { m_state.store(state); }

void CProcess::ForgetGateway() {
  std::scoped_lock lock(m_values);
  m_gatewayId.clear();
  m_stationSn.clear();
}

// The atomics are read before m_values is taken, so flags and values may come from slightly
// different moments.
LoginSnapshot CProcess::Snapshot() const {
  LoginSnapshot s;
  s.netType = m_netType.load();
  s.lastNetType = m_lastNetType.load();
  s.state = m_state.load();
  s.certOk = m_certOk.load();
  s.outerNetOk = m_outerNetOk.load();
  s.fallback = m_fallback.load();
  std::scoped_lock lock(m_values);
  s.gatewayId = m_gatewayId;
  s.cloud = m_cloud;
  s.contactPhone = m_contactPhone;
  s.suggestPhone = m_suggestPhone;
  s.stationSn = m_stationSn;
  s.onlineTime = m_onlineTime;
  s.logoutReason = m_gatewayLogoutReason;
  s.accessType = m_accessType;
  s.resultCode = m_resultCode;
  s.resultMsg = m_resultMsg;
  s.gatewayText = m_gatewayText;
  s.dnsText = m_dnsText;
  s.mac = m_mac;
  s.address = m_address;
  s.portal = m_portal;
  return s;
}

// Collects what the host choosers need; the portal and cloud values come from one lock hold.
HostState CProcess::Hosts() const {
  HostState h;
  h.netType = m_netType.load();
  h.lastNetType = m_lastNetType.load();
  h.fallback = m_fallback.load();
  h.cloudMode = m_cloudMode.load();
  h.deploy = m_deploy;
  std::scoped_lock lock(m_values);
  h.cloud = m_cloud;
  h.portal = m_portal;
  return h;
}

void CProcess::SetFallback() { m_fallback.store(true); }

std::string CProcess::TerminalMacLower() const {
  std::scoped_lock lock(m_values);
  return FormatMac(m_mac, MacStyle::LowerColons);
}

std::string CProcess::TerminalIpText() const {
  std::scoped_lock lock(m_values);
  return FormatIpv4(m_address.ip);
}

std::string CProcess::GatewayText() const {
  std::scoped_lock lock(m_values);
  return FormatIpv4(m_address.gateway);
}

void CProcess::CertThreadAction(uint32_t code) {
  // Codes that ActionName does not know are dropped without a log line.
  const char* name = ActionName(code);
  if (!name) return;
  LogStamp(name);
  switch (code) {
    case ACTION_CERT:
      ActionCertAsync();
      break;
    case ACTION_CERT_BINDMAC:
      // Rebinding uses the known net type first and falls back to the live probes; with neither
      // network found, the failure is reported so the UI is not left waiting.
      switch (RouteForOfflineOrBind()) {
        case Route::Gateway:
          BindMacForTarvoxAsync();
          break;
        case Route::Portal:
          PortalBindMac();
          break;
        case Route::None:
          Notify(MSG_CERT_BIND_MAC_FAIL);
          break;
      }
      break;
    case ACTION_CERT_PORTAL:
      // No CertAction lock is taken for the portal login, unlike the gateway steps below.
      PortalAuthLogin();
      LogStamp("END ACTION_CERT_PORTAL");
      break;
    case ACTION_OFFLINE: {
      // The CertAction lock is held for the whole action, including the blocking request inside
      // it.
      ScopedProcessLock lock(LockId::CertAction);
      switch (RouteForOfflineOrBind()) {
        case Route::Gateway:
          AuthLogoutForTarvoxAsync();
          break;
        case Route::Portal:
          PortalAuthLogout();
          break;
        case Route::None:
          // Nobody to tell: end the logout instead of leaving it pending.
          Notify(MSG_LOGOUT_FINISH_FAIL);
          break;
      }
      break;
    }
    case ACTION_CHECK_AUTHSTATE: {
      ScopedProcessLock lock(LockId::CertAction);
      CheckAuthStateAsync(StateRequest::LoginTime);
      break;
    }
    case ACTION_CERT_STEP1: {
      ScopedProcessLock lock(LockId::CertAction);
      authForTarvoxAsyncStep1();
      break;
    }
    case ACTION_CERT_STEP2: {
      ScopedProcessLock lock(LockId::CertAction);
      authForTarvoxAsyncStep2();
      break;
    }
    case ACTION_CERT_STEP3: {
      ScopedProcessLock lock(LockId::CertAction);
      authForTarvoxAsyncStep3();
      break;
    }
    case ACTION_CHECK_AUTHSTATE_PORTAL: {
      ScopedProcessLock lock(LockId::CertAction);
      PortalAuthState(false);
      break;
    }
    default:
      break;
  }
}

void CProcess::CheckThreadAction(uint32_t code) {
  const char* name = ActionName(code);
  if (!name) return;
  switch (code) {
    case ACTION_CHECK_INTERNET:
      LogStamp(name);
      CheckInternetAsync(Probe::Internet);
      break;
    case ACTION_CHECK_INTERNET_TARVOX:
      LogStamp(name);
      CheckInternetAsync(Probe::InternetTarvox);
      break;
    case ACTION_CHECK_HBINTERNET:
      LogStamp(name);
      CheckInternetAsync(Probe::HbInternet);
      break;
    case ACTION_CHECK_HBINTERNET_TARVOX:
      // The Tarvox heartbeat probe is traced under the plain heartbeat name.
      LogStamp("ACTION_CHECK_HBINTERNET");
      CheckInternetAsync(Probe::HbInternetTarvox);
      break;
    case ACTION_CHECK_HBAUTHSTATE:
      LogStamp(name);
      CheckAuthStateAsync(StateRequest::Periodic);
      LogStamp("END ACTION_CHECK_HBAUTHSTATE");
      break;
    case ACTION_CHECK_HBKICKREAUTH:
      LogStamp(name);
      OfflinePrompt();
      break;
    case ACTION_CHECK_HBINTERNET_PORTAL:
    // Both portal Internet checks share one handler; the heartbeat flag picks the trace names and
    // the follow-up action.
    case ACTION_CHECK_INTERNET_PORTAL:
      LogStamp(name);
      LogStamp("BEGIN ACTION_CHECK_HBINTERNET_PORTAL");
      PortalInternet(code == ACTION_CHECK_HBINTERNET_PORTAL);
      LogStamp("END ACTION_CHECK_HBINTERNET_PORTAL");
      break;
    case ACTION_CHECK_HBAUTHSTATE_PORTAL:
      LogStamp(name);
      PortalAuthState(true);
      LogStamp("END ACTION_CHECK_HBAUTHSTATE_PORTAL");
      break;
    default:
      break;
  }
}

// Returns false without calling complete when there is no transport or the stop has begun.
// Otherwise it blocks until the answer and calls complete, unless the wait was given up or the
// stop began first.
bool CProcess::RunRequest(const RequestShape& shape, const ExchangeRequest& req,
                          const std::function<void(const ExchangeResult&)>& complete,
                          const std::atomic<bool>* abandoned) {
  if (!m_services.http || Stopping()) return false;
  auto event = std::make_shared<CompletionEvent>();
  auto result = std::make_shared<ExchangeResult>();
  const std::string trace = shape.trace;

  LogStamp((trace + " :BEFORE SendRequest").c_str());
  bool started = false;
  {
    // m_event_cs: one engine exchange at a time, held from the send until
    // its completion has been processed.
    TracedProcessLock request(LockId::Event);
    {
      // Checked again under the gate, since stopThreads sets m_stopping under the same lock. A
      // request either starts before the stop, and CancelAll then ends it, or it does not start at
      // all.
      std::scoped_lock gate(m_requestGate);
      if (Stopping()) return false;
      started = m_services.http->Start(req, [event, result](const ExchangeResult& r) {
        *result = r;
        event->Signal();
      });
    }
    if (!started) {
      // The transport has already reported the start error.
      complete(*result);
    } else {
      LogStamp((trace + " :AFTER SendRequest").c_str());
      // The completion owns its event and result, so a wait given up leaves
      // nothing behind for it to touch.
      bool answered = true;
      // With abandoned given, the caller may give up the wait; complete is then skipped while true
      // is still returned.
      if (abandoned) {
        answered = event->WaitUnless(*abandoned);
      } else {
        event->Wait();
      }
      // A request cancelled by the stop has no answer to act on.
      if (answered && !Stopping()) complete(*result);
    }
  }
  // The end trace tells a started request apart from one that never started, using the shape's own
  // failure text.
  LogStamp((trace + (started ? std::string(" :END SendRequest") : shape.startFailTrace)).c_str());
  return started;
}

void CProcess::startCert(bool userStarted) {
  static constexpr char kName[] = "CProcess::startCert";
  WriteLog(0, kLogInfo, "Process startCert()...");
  // Fails when the adapter named by SetAdapterName is not in the platform's list.
  if (!getAddress()) {
    WriteLog(0, kLogWarn, "%s:getAddress failed.", kName);
    Notify(MSG_CERT_FINISH_NO_ADDR, userStarted ? 1 : 0);
    return;
  }
  WriteLog(0, kLogInfo, "%s:getAddress succeed.", kName);
  uint32_t ip = 0;
  uint32_t gateway = 0;
  {
    std::scoped_lock lock(m_values);
    // The gateway and DNS texts and the IP copy are refreshed before MSG_CERT_OUTPUT_ADDRESS, so
    // the UI reads current values.
    m_gatewayText = FormatIpv4(m_address.gateway);
    m_dnsText = FormatIpv4(m_address.dns);
    m_terminalIpCopy = m_address.ip;
    ip = m_address.ip;
    gateway = m_address.gateway;
  }
  Notify(MSG_CERT_OUTPUT_ADDRESS, userStarted ? 1 : 0);
  // Both an IP and a gateway are needed; an adapter found without them is reported as having no
  // address.
  if (ip != 0 && gateway != 0) {
    WriteLog(0, kLogInfo, "%s:getAddress valid.", kName);
    Notify(MSG_CERT_BEGIN);
    // The check thread is started here because the cert chain posts check actions; in record-only
    // mode no thread runs.
    if (!m_recordOnly) m_checkThread->Start();
    WriteLog(0, kLogInfo, "%s:check cert thread.", kName);
    WriteLog(0, kLogInfo, "%s:send cert msg to cert thread.", kName);
    postCertAction(ACTION_CERT);
  } else {
    WriteLog(0, kLogInfo, "%s:getAddress invalid.", kName);
    if (userStarted)
      WriteLog(0, kLogWarn, "%s: %s.", kName, LoadStringForLog(StringId::NoAddress).c_str());
    Notify(MSG_CERT_FINISH_NO_ADDR, userStarted ? 1 : 0);
  }
}

void CProcess::endCert(LogoutReason reason) {
  WriteLog(0, kLogInfo, "Process endCert()...");
  // The reason is stored first so that it is in place by the time the cert thread handles
  // ACTION_OFFLINE.
  m_logoutReasonToSend.store(reason);
  Notify(MSG_CERT_END);
  postCertAction(ACTION_OFFLINE);
}

bool CProcess::getAddress() {
  static constexpr char kName[] = "CProcess::getAddress";
  std::string wanted;
  {
    std::scoped_lock lock(m_values);
    wanted = m_address.adapterName;
  }
  // The adapter's braced GUID is the last 38 characters of the stored name.
  const std::string key = wanted.size() > 38 ? wanted.substr(wanted.size() - 38) : wanted;
  std::vector<AdapterAddress> adapters;
  if (m_services.addresses) adapters = m_services.addresses->Adapters();
  for (const auto& a : adapters) {
    // Shorter names are compared whole, and an empty name matches no adapter.
    if (key.empty() || a.name != key) continue;
    std::scoped_lock lock(m_values);
    const bool zeroMac = a.mac == std::array<unsigned char, 6>{};
    // A MAC change is recorded only when the same adapter was seen before with a known MAC and the
    // new MAC is not all zero; a switch of adapter leaves m_macChanged as it was.
    if (m_prevAdapterName == a.name && m_macKnown && !zeroMac) m_macChanged.store(a.mac != m_mac);
    m_prevAdapterName = a.name;
    m_mac = a.mac;
    m_macKnown = true;
    m_dhcp.store(a.dhcp);
    m_address.ip = a.ip;
    m_address.mask = a.mask;
    m_address.gateway = a.gateway;
    // A zero DNS address keeps the one found before.
    if (a.dns != 0) m_address.dns = a.dns;
    return true;
  }
  WriteLog(0, kLogError, "%s: '%s' getAddress failed.", kName, wanted.c_str());
  return false;
}

void CProcess::setNetType(NetKind kind) {
  // exchange returns the old kind, so setting the same kind again does nothing. Unknown is stored
  // without a notice and leaves m_lastNetType at the last known network.
  if (m_netType.exchange(kind) == kind) return;
  // Read after the exchange, so the home links use the new net type.
  const HostState hosts = Hosts();
  if (kind != NetKind::Unknown) {
    // The account's game-line values belong to the network that sent them.
    std::scoped_lock lock(m_values);
    m_gameAccount = GameAccount{};
  }
  if (kind == NetKind::Gateway) {
    Notify(MSG_CERT_OUTPUT_NET_TYPE, ToInt(kind));
    if (m_services.ui) m_services.ui->SetHomeLink(ServerBaseUrl(DownloadHost(hosts)));
    m_lastNetType.store(kind);
  } else if (kind == NetKind::Portal) {
    Notify(MSG_CERT_OUTPUT_NET_TYPE, ToInt(kind));
    if (m_services.ui) m_services.ui->SetHomeLink(ServerBaseUrl(PortalHost(hosts)) + "/tportal/web/logout");
    m_lastNetType.store(kind);
  }
}

bool CProcess::CheckWifiDogAuthByIpPort() {
  static constexpr char kName[] = "CProcess::CheckWifiDogAuthByIpPort";
  const std::string gw = GatewayText();
  WriteLog(0, kLogDebug, "%s: begin check %s wifidog port.", kName, gw.c_str());
  // An open port on the gateway counts as a gateway network; with no probes set, the answer is
  // false.
  const bool ok = m_services.probes && m_services.probes->PingIPPort(gw, m_deploy.gatewayPort);
  if (ok) {
    WriteLog(0, kLogDebug, "%s: check %s wifidog port succeed.", kName, gw.c_str());
  } else {
    WriteLog(0, kLogError, "%s: check %s wifidog port fail.", kName, gw.c_str());
  }
  return ok;
}

bool CProcess::CheckPortalAuthByDns() {
  static constexpr char kName[] = "CProcess::CheckPortalAuthByDns";
  std::string dns;
  {
    std::scoped_lock lock(m_values);
    dns = FormatIpv4(m_address.dns);
  }
  const std::string& name = m_deploy.portalServer;
  // The server may be named with a scheme and a port; DNS knows only the
  // host. The address found keeps both, so TLS stays TLS.
  const std::string hostPort = ServerHostPort(name);
  // Example: "h:8443" splits into host "h" and port ":8443"; with no colon the port is empty.
  const size_t colon = hostPort.find(':');
  const std::string host = hostPort.substr(0, colon);
  const std::string port = colon == std::string::npos ? std::string() : hostPort.substr(colon);
  const std::string scheme = IsTlsServer(name) ? "https://" : "";
  WriteLog(0, kLogDebug, "%s: begin getHostIpByName %s %s .", kName, dns.c_str(), name.c_str());
  std::optional<std::string> answer;
  if (m_services.probes && dns != "0.0.0.0") answer = m_services.probes->DnsQuery(dns, host);
  if (!answer) {
    WriteLog(0, kLogDebug, "%s: getHostIpByName %s %s fail.", kName, dns.c_str(), name.c_str());
    return false;
  }
  {
    std::scoped_lock lock(m_values);
    m_portal.hostName = CutText(name, PortalValues::kHostName);
    // The portal is then reached at the address the terminal's own DNS gave, keeping the scheme
    // and port of the configured name.
    m_portal.hostAddress = CutText(scheme + *answer + port, PortalValues::kHostAddress);
  }
  WriteLog(0, kLogDebug, "%s: getHostIpByName %s %s succeed.", kName, dns.c_str(), name.c_str());
  return true;
}

void CProcess::ActionCertAsync() {
  static constexpr char kName[] = "CProcess::ActionCertAsync";
  // Portal skips the probes. Gateway, or an open gateway port, goes to the state check. A DNS
  // success falls through to the portal Internet check, and no success asks the server whether
  // this is a portal network.
  bool portal = m_netType.load() == NetKind::Portal;
  if (!portal) {
    if (m_netType.load() == NetKind::Gateway) {
      WriteLog(0, kLogDebug, "%s: IsWifiDogAuth().", kName);
      postCertAction(ACTION_CHECK_AUTHSTATE);
      return;
    }
    if (CheckWifiDogAuthByIpPort()) {
      WriteLog(0, kLogDebug, "%s: CheckWifiDogAuthByIpPort().", kName);
      postCertAction(ACTION_CHECK_AUTHSTATE);
      return;
    }
    if (!CheckPortalAuthByDns()) {
      WriteLog(0, kLogDebug, "%s: Maybe No Tarvox Network.", kName);
      CheckPortalNet();
      return;
    }
    WriteLog(0, kLogDebug, "%s: CheckPortalAuthByDns().", kName);
  }
  std::string nasName;
  {
    std::scoped_lock lock(m_values);
    nasName = m_portal.nasName;
  }
  WriteLog(0, kLogDebug, "%s: m_portalNasName=%s.", kName, nasName.c_str());
  WriteLog(0, kLogDebug, "%s: send ACTION_CHECK_INTERNET_PORTAL.", kName);
  postCheckAction(ACTION_CHECK_INTERNET_PORTAL);
}

CProcess::Route CProcess::RouteForOfflineOrBind() {
  // The known net type wins, and the probes run only when it is neither portal nor gateway.
  if (m_netType.load() == NetKind::Portal) return Route::Portal;
  if (m_netType.load() == NetKind::Gateway || CheckWifiDogAuthByIpPort()) return Route::Gateway;
  if (CheckPortalAuthByDns()) return Route::Portal;
  return Route::None;
}

void CProcess::CheckPortalNet() {
  const HostState hosts = Hosts();
  ExchangeRequest req;
  req.url = ServerBaseUrl(CheckPortalNetHost(hosts)) + "/cmps/admin.php/mpi/checkPortalNet";
  // Cookies are captured on this request, unlike the portal Internet check.
  req.captureCookie = true;
  RunRequest({"CheckPortalNet", "CheckPortalNetAsync", " :SendRequest FAIL"}, req,
             [this](const ExchangeResult& r) { CheckPortalNetCallBack(r); });
}

void CProcess::CheckPortalNetCallBack(const ExchangeResult& r) {
  static constexpr char kName[] = "CProcess::CheckPortalNetCallBack";
  if (r.failed) {
    WriteLog(0, kLogError, "%s: %u %s", kName, r.error, r.errorText.c_str());
    if (r.cause == TransportError::HostNotResolved) SetFallback();
  }
  // Any failure reports a non-Tarvox network and keeps the Internet check going.
  if (r.failed || r.status != 200) {
    Notify(MSG_CERT_FINISH_NO_TARVOX);
    postCheckAction(ACTION_CHECK_INTERNET);
    return;
  }
  ProcessCheckPortalNetResponse(r.body);
}

void CProcess::ProcessCheckPortalNetResponse(const std::string& text) {
  static constexpr char kName[] = "CProcess::ProcessCheckPortalNetResponse";
  const PortalNetRead read = ReadPortalNet(text);
  for (const ReplyNote& n : read.notes) WriteLog(0, n.level, "%s: %s", kName, n.text.c_str());
  if (!read.ok) {
    Notify(MSG_CERT_FINISH_NO_TARVOX);
    postCheckAction(ACTION_CHECK_INTERNET);
    return;
  }
  const std::string& hostLocal = read.hostLocal;
  // setNetType runs before the host name is stored, so the portal home link is set first; the
  // portal Internet check is posted last.
  setNetType(NetKind::Portal);
  std::string nasName;
  {
    std::scoped_lock lock(m_values);
    m_portal.hostName = CutText(hostLocal, PortalValues::kHostName);
    nasName = m_portal.nasName;
  }
  WriteLog(0, kLogDebug, "%s: m_portalNasName=%s.", kName, nasName.c_str());
  postCheckAction(ACTION_CHECK_INTERNET_PORTAL);
}

void CProcess::checkAuthState(CheckCause cause) {
  static constexpr char kName[] = "CProcess::checkAuthState";
  WriteLog(0, kLogDebug, "%s: reFlag=%d.", kName, static_cast<int>(cause));
  if (!m_recordOnly) m_checkThread->Start();
  const NetKind kind = m_netType.load();
  const bool timer = cause == CheckCause::Timer;
  // A timer on a portal network returns at once; on a gateway network the heartbeat state check
  // runs without a probe.
  if (timer && kind == NetKind::Portal) {
    WriteLog(0, kLogDebug, "%s: IsPortalAuth().", kName);
    return;
  }
  if (timer && kind == NetKind::Gateway) {
    WriteLog(0, kLogDebug, "%s: IsWifiDogAuth().", kName);
    postCheckAction(ACTION_CHECK_HBAUTHSTATE);
    return;
  }
  // Other causes and unknown types probe again, trying the gateway port first and then portal DNS;
  // with neither, only a log line is written.
  if (CheckWifiDogAuthByIpPort()) {
    WriteLog(0, kLogDebug, "%s: CheckWifiDogAuthByIpPort().", kName);
    postCheckAction(ACTION_CHECK_HBAUTHSTATE);
    return;
  }
  if (CheckPortalAuthByDns()) {
    std::string nasName;
    {
      std::scoped_lock lock(m_values);
      nasName = m_portal.nasName;
    }
    WriteLog(0, kLogDebug, "%s: m_portalNasName=%s.", kName, nasName.c_str());
    WriteLog(0, kLogDebug, "%s: send ACTION_CHECK_HBINTERNET_PORTAL.", kName);
    postCheckAction(ACTION_CHECK_HBINTERNET_PORTAL);
    return;
  }
  WriteLog(0, kLogInfo, "%s: Maybe No Tarvox Network.", kName);
}

void CProcess::StartPrompt(PromptKind kind, const std::string& text) {
  if (!m_services.ui || Stopping()) return;
  // The answer comes later. The callback reads hosts and the user name at that time, and it does
  // nothing after a refusal or once stopping.
  m_services.ui->Ask(kind, text, [this, kind](bool ok) {
    if (!ok || Stopping()) return;
    const HostState hosts = Hosts();
    std::string user;
    {
      std::scoped_lock lock(m_values);
      user = m_userName;
    }
    switch (kind) {
      case PromptKind::Recharge:
        if (m_services.ui) OpenInBrowser(m_services.ui->RechargeUrl());
        break;
      case PromptKind::Rebind:
        postCertAction(ACTION_CERT_BINDMAC);
        break;
      case PromptKind::SetPassword: {
        const std::string host = LoginHost(hosts);
        // Without a login host or a user name, no page is opened.
        if (host.empty() || user.empty()) break;
        if (IsPortalNet(hosts)) {
          OpenInBrowser(ServerBaseUrl(host) + "/tportal/web/login?action=2&phone=" + EncodeFormValue(user));
        } else {
          OpenInBrowser(ServerBaseUrl(host) + "/cmps/admin.php/api/pcregister/login?flag=2&phone=" +
                        EncodeFormValue(user));
        }
        break;
      }
      case PromptKind::CompleteProfile: {
        const std::string host = LoginHost(hosts);
        if (host.empty() || user.empty()) break;
        // The user value and the sign both come from MakeCompleteDataSign with the portal sign
        // key.
        const CompleteDataSign s = MakeCompleteDataSign(m_deploy.portalSignKey, user);
        OpenInBrowser(ServerBaseUrl(host) + "/shop/user/complete_all_data?user=" + s.user +
                      "&sign=" + s.sign);
        break;
      }
      case PromptKind::Offline:
        startCert(true);
        break;
    }
  });
}

void CProcess::OpenInBrowser(const std::string& url) {
  // Addresses from servers are opened only when they are plain web links.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;
  if (url.size() > kStep3UrlMax) return;
  if (m_services.ui) m_services.ui->OpenUrl(url);
}

}  // namespace tarvox
