// The fault diagnosis: why the terminal cannot get online, in plain words.
#include "engine/diagnosis/diagnosis.h"


#include <thread>
#include <utility>

#include "core/aes.h"
#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/sign.h"
#include "core/stringtable.h"
#include "engine/login/actionthread.h"
#include "engine/login/hosts.h"
#include "engine/login/process.h"
#include "engine/wifi/besthotspot.h"
#include "net/aplocation.h"
#include "net/hostprobe.h"
#include "net/ping.h"

namespace tarvox {

// The conclusion texts are kept as catalogue keys and looked up through Shown or CatalogText only
// when a conclusion is built; the remark is appended to most fault conclusions.
const char kConclusionRemark[] =
    TARVOX_TEXT("Engine", "备注：如果总是无法解决网络连接问题，可以点击“修复网络连接”按钮");
const char kConclusionOnline[] = TARVOX_TEXT("Engine", "亲，您已经可以上网啦^-^");
const char kConclusionNeedsAuth[] = TARVOX_TEXT("Engine", "亲，您需要先认证才能上网哟^0^");
const char kConclusionNetworkFault[] =
    TARVOX_TEXT("Engine", "当前网络有问题，请反馈客服或联系相关技术人员解决!");

namespace {

// Separates the lines of a conclusion; the conclusion is one string, and its length is capped in
// characters by SetConclusion and AppendConclusion.
constexpr char kCrlf[] = "\r\n";
// What the trace says after the step's name when a request cannot be sent.
constexpr char kSendFail[] = " : SendRequest fail";
// The trace wording used by DetectInternetPortal and CheckPortalNet; the other requests use
// kSendFail.
constexpr char kSendFailLoud[] = " :SendRequest FAIL";
// Sent only by DetectInternetPortal, the one request that goes to the resource server.
constexpr char kPortalUserAgent[] =
    "Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko";
// The answers to questions come back as these codes on the worker.
constexpr uint32_t kSwitchHotspot = 1290;
// Posted when no hotspot question is asked or when the user declines one; Step then only asks the
// front end to re-check addresses.
constexpr uint32_t kRecheckOnly = 1291;

// The conclusion is shown to the user (never logged): it speaks the user's language.
const char* Shown(const char* text) { return CatalogText("Engine", text); }

// Used by ActionDetect when the gateway or the IP is still 0 after FillMissingAddress: four
// numbered lines plus the remark, each joined by kCrlf.
std::string NoAddressText() {
  return std::string(CatalogText(
             "Engine", "1、请先确认是否已经无线关联Tarvox热点，或者已经插入Tarvox有线网线")) +
         kCrlf + CatalogText("Engine", "2、请确认选择网卡是否选择正确") + kCrlf +
         CatalogText("Engine", "3、如果使用无线，可以尝试点击“连接Tarvox”按钮自动连接") + kCrlf +
         CatalogText("Engine", "4、如果仍然不能获取网络地址，请反馈客服或联系技术人员解决") +
         kCrlf + Shown(kConclusionRemark);
}

// Only 301, 302, 303 and 307 count, so a 308 or any other 3xx falls into the fault branch of the
// internet checks. A redirect, like a 200 without the test page, is read as something catching the
// request before it gets out.
bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307;
}

// A prefix test: the body must start with kNetTestSuccess without its terminator, and trailing
// bytes are allowed. A body shorter than the marker never matches.
bool IsNetTestSuccess(const std::string& body) {
  return body.compare(0, sizeof kNetTestSuccess - 1, kNetTestSuccess) == 0;
}

// Each note is written at its own level, under the name of the step that read the reply.
void LogNotes(const char* name, const std::vector<ReplyNote>& notes) {
  for (const ReplyNote& n : notes) WriteLog(0, n.level, "%s: %s", name, n.text.c_str());
}

// Empty when the snapshot holds no DNS server (0); otherwise the dotted IPv4 form.
std::string DnsText(const CProcess& process) {
  const uint32_t dns = process.Snapshot().address.dns;
  return dns != 0 ? FormatIpv4(dns) : std::string();
}

// The real probes. Ping goes through CPing and Resolve through gethostip, both using the DNS
// server in the process's current snapshot. When either one falls back, the process is told
// through SetFallback.
class NetDetectProbes : public DetectProbes {
 public:
  explicit NetDetectProbes(CProcess& process)
      : m_process(process),
        m_ping(PingEnvironment{[&process] { return DnsText(process); },
                               [&process] { process.SetFallback(); }}) {}
  // A ping counts only when PingResult succeeds and exactly one answer came back; zero or several
  // answers both count as failure.
  bool Ping(const std::string& host) override {
    int answered = 0;
    return m_ping.PingResult(host, &answered) && answered == 1;
  }
  std::optional<std::string> Resolve(const std::string& name) override {
    HostTable table;
    std::atomic<int> fallback{0};
    // Any port is cut off before the lookup, e.g. "host:8080" becomes "host"; a name without ':'
    // is kept whole because find returns npos.
    const std::string host = name.substr(0, name.find(':'));
    // No result is given when the lookup fails or its first entry is empty; only the first entry
    // is ever returned.
    if (!gethostip(host, DnsText(m_process), table, fallback) || table[0].empty())
      return std::nullopt;
    if (fallback.load() != 0) m_process.SetFallback();
    return table[0];
  }
  // Only the pings are cut short; a name lookup that is already running is not interrupted.
  void Abort() override { m_ping.Abort(); }

 private:
  CProcess& m_process;
  CPing m_ping;
};

}  // namespace

std::unique_ptr<DetectProbes> MakeNetDetectProbes(CProcess& process) {
  return std::make_unique<NetDetectProbes>(process);
}

// Held by shared_ptr so that answer callbacks can keep a weak_ptr and drop their posts once the
// Diagnosis is gone.
struct Diagnosis::Worker {
  explicit Worker(ActionThread::Handler handler)
      : thread("CDetectDlg", std::move(handler), std::chrono::milliseconds(100)) {}
  ActionThread thread;
};

Diagnosis::Diagnosis(Services services) : m_services(std::move(services)) {
  // Every posted code comes back into Step on the worker, so each step runs there and not on the
  // caller's thread.
  m_worker = std::make_shared<Worker>([this](uint32_t code) { Step(code); });
}

Diagnosis::~Diagnosis() {
  // Pings end at once and a request in flight is given up (it ends on its
  // own, unread). After Stop() no answer to a question reaches this object
  // any more.
  m_closing.store(true);
  if (m_services.probes) m_services.probes->Abort();
  // m_closing is set and the pings are aborted before Stop, so a step blocked in Exchange or a
  // ping can return and let the thread end.
  m_worker->thread.Stop();
}

// Only queues the first step; the whole run happens later on the worker.
void Diagnosis::Start() { Post(ACTION_DETECT); }

void Diagnosis::Post(uint32_t code) { m_worker->thread.Post(code); }

// Returns a copy taken under m_panelMutex, because the worker edits the panel while the front end
// reads it.
DetectPanel Diagnosis::Panel() const {
  std::scoped_lock lock(m_panelMutex);
  return m_panel;
}

std::string Diagnosis::GatewayText() const {
  std::scoped_lock lock(m_panelMutex);
  return m_gatewayText;
}

std::string Diagnosis::AdapterName() const {
  std::scoped_lock lock(m_panelMutex);
  // m_in is assigned under the same mutex in ActionDetect, so this read never sees a half-written
  // copy.
  return m_in.adapterName;
}

// The front end is told the step name first, for the listed codes only; kRecheckOnly has no name.
// Unknown codes are ignored.
void Diagnosis::Step(uint32_t code) {
  static const std::pair<uint32_t, const char*> kNames[] = {
      {ACTION_DETECT, "ActionDetect"},
      {ACTION_DETECT_AUTHSTATE, "DetectAuthState"},
      {ACTION_DETECT_INTERNET, "DetectInternet"},
      {ACTION_DETECT_AUTHSTATE_PORTAL, "DetectAuthStatePortal"},
      {ACTION_DETECT_INTERNET_PORTAL, "DetectInternetPortal"},
      {ACTION_DETECT_CHECK_PORTAL_NET, "CheckPortalNet"},
      {kSwitchHotspot, "BestHotspot"},
  };
  for (const auto& [c, name] : kNames)
    if (c == code && m_services.frontEnd) m_services.frontEnd->StepStarted(name);
  switch (code) {
    case ACTION_DETECT:
      ActionDetect();
      break;
    case ACTION_DETECT_AUTHSTATE:
      DetectAuthState();
      break;
    case ACTION_DETECT_INTERNET:
      DetectInternet();
      break;
    case ACTION_DETECT_AUTHSTATE_PORTAL:
      DetectAuthStatePortal();
      break;
    case ACTION_DETECT_INTERNET_PORTAL:
      DetectInternetPortal();
      break;
    case ACTION_DETECT_CHECK_PORTAL_NET:
      CheckPortalNet();
      break;
    case kSwitchHotspot:
      SwitchHotspot();
      break;
    case kRecheckOnly:
      if (m_services.frontEnd) m_services.frontEnd->RecheckAddresses();
      break;
    default:
      break;
  }
}

// ---- Conclusion ----

void Diagnosis::SetConclusion(const std::string& text) {
  // Longer text is cut to kConclusionMax.
  m_conclusion = CutText(text, kConclusionMax);
}

void Diagnosis::AppendConclusion(const std::string& text) {
  // Once the conclusion is full, later notes are dropped. Otherwise only the room that is left is
  // filled: with 990 of 1000 used, at most 10 more are added.
  if (m_conclusion.size() >= kConclusionMax) return;
  m_conclusion += CutText(text, kConclusionMax - m_conclusion.size());
}

// Builds the needs-login conclusion, adding a reminder when the panel says the download service is
// not local. The header for recent auth logs appears only if at least one entry is non-empty, and
// empty entries are skipped.
std::string Diagnosis::NeedsAuthenticationText() {
  std::string text = Shown(kConclusionNeedsAuth);
  if (!Panel().downloadLocal)
    text += std::string(kCrlf) +
            CatalogText("Engine", "提醒：当前下载服务非本地，可能需联系技术人员检查网络设备配置。");
  std::vector<std::string> log;
  if (m_services.authLog) log = m_services.authLog();
  bool any = false;
  for (const std::string& e : log) any = any || !e.empty();
  if (any) {
    text += std::string(kCrlf) + CatalogText("Engine", "您的最近几次认证日志如下：");
    for (const std::string& e : log)
      if (!e.empty()) text += kCrlf + e;
  }
  return text;
}

// ---- Steps ----

void Diagnosis::ReadInputs(Inputs& in) {
  CProcess& p = *m_services.process;
  // The address must be refreshed before the snapshot is taken, or the snapshot would hold stale
  // values.
  p.getAddress();
  const LoginSnapshot s = p.Snapshot();
  in.gateway = s.address.gateway;
  in.dns = s.address.dns;
  in.ip = s.address.ip;
  in.mac = s.mac;
  in.dhcp = p.Dhcp();
  in.macChanged = p.MacChanged();
  // A non-zero locally detected adapter type wins; otherwise the process's own type is used.
  in.adapterType = p.AdapterTypeFromLocal() != 0 ? p.AdapterTypeFromLocal() : p.AdapterType();
  in.adapterName = s.address.adapterName;
  std::string user, password;
  p.AccountCopy(user, password);
  // When the process holds no account, the one typed in the form is used; the result is cut to 63.
  if (user.empty() && m_services.formAccount) user = m_services.formAccount();
  in.account = CutText(user, 63);
}

// An address still missing may be the adapter just getting one: read once
// more after a pause and take what has come meanwhile.
void Diagnosis::FillMissingAddress(Inputs& in) {
  // Returns at once when both are present. The pause blocks the worker thread. The DNS is taken
  // together with the gateway only when the gateway was missing, and the IP is filled on its own.
  if (in.gateway != 0 && in.ip != 0) return;
  std::this_thread::sleep_for(m_services.addressRetryPause);
  Inputs again;
  ReadInputs(again);
  if (in.gateway == 0) {
    in.gateway = again.gateway;
    in.dns = again.dns;
  }
  if (in.ip == 0) in.ip = again.ip;
}

// Starts a run. It clears the panel and the conclusion, and resets the once-per-run flags that
// keep the auth-state query, the ping fallback and FinishDetect from running twice.
void Diagnosis::ActionDetect() {
  static constexpr char kName[] = "CDetectDlg::ActionDetect";
  if (m_services.frontEnd) m_services.frontEnd->DetectStarted();
  {
    std::scoped_lock lock(m_panelMutex);
    m_panel = DetectPanel{};
  }
  m_conclusion.clear();
  m_authStateAsked = m_pingFallbackDone = m_conclusionDone = false;
  m_netTestRetries = 0;
  // Our own copies only: the engine keeps its values until a reply says
  // better.
  m_cloud = DefaultCloudHost(m_services.process->Hosts());
  m_gatewayId.clear();
  m_stationSn.clear();

  Inputs in;
  ReadInputs(in);
  FillMissingAddress(in);
  {
    std::scoped_lock lock(m_panelMutex);
    // Published under the lock so that AdapterName and the panel readers see the new values.
    m_in = in;
  }
  // Without an address no request is sent: the run ends here with the no-address advice.
  if (in.gateway == 0 || in.ip == 0) {
    WriteLog(0, kLogWarn, "%s:ip invalid.", kName);
    SetConclusion(NoAddressText());
    FinishDetect();
    return;
  }
  // A portal net type goes to the portal internet check, and a gateway type goes to the auth-state
  // query. Otherwise the two live checks are tried in turn: CheckWifiDogAuthByIpPort, then
  // CheckPortalAuthByDns. Only if both fail is the server asked for the portal host. Each next
  // step is posted, not called directly.
  const NetKind kind = m_services.process->Snapshot().netType;
  if (kind == NetKind::Portal) {
    Post(ACTION_DETECT_INTERNET_PORTAL);
  } else if (kind == NetKind::Gateway || m_services.process->CheckWifiDogAuthByIpPort()) {
    Post(ACTION_DETECT_AUTHSTATE);
  } else if (m_services.process->CheckPortalAuthByDns()) {
    Post(ACTION_DETECT_INTERNET_PORTAL);
  } else {
    Post(ACTION_DETECT_CHECK_PORTAL_NET);
  }
}

// Returns nullopt when the completion never ran. Every caller then returns with no conclusion and
// no FinishDetect. m_closing lets the destructor make a request in flight give up.
std::optional<ExchangeResult> Diagnosis::Exchange(const char* event, const char* trace,
                                                  const char* startFailTrace,
                                                  const ExchangeRequest& req) {
  std::optional<ExchangeResult> reply;
  // The completion only keeps the reply: it runs under the request lock.
  m_services.process->RunSideRequest(
      event, trace, startFailTrace, req, [&reply](const ExchangeResult& r) { reply = r; },
      &m_closing);
  return reply;
}

// Asks the gateway, on its deployed port, for the auth state of this MAC (lower case,
// colon-separated) and IP. It runs once per run. A transport failure or any status other than 200
// goes to the ping fallback.
void Diagnosis::DetectAuthState() {
  if (m_authStateAsked) return;
  m_authStateAsked = true;
  const DeploySettings& d = m_services.process->Deploy();
  ExchangeRequest req;
  req.url = "http://" + FormatIpv4(m_in.gateway) + ":" + std::to_string(d.gatewayPort) +
            "/wifidog/get_auth_state?mac=" + FormatMac(m_in.mac, MacStyle::LowerColons) +
            "&ip=" + FormatIpv4(m_in.ip);
  const std::optional<ExchangeResult> r =
      Exchange("DetectAuthState", "DetectAuthStateAsync", kSendFail, req);
  if (!r) return;
  if (r->failed) {
    WriteLog(0, kLogError, "%s: %d %s", "DetectAuthStateCallBack", static_cast<int>(r->error),
             r->errorText.c_str());
  }
  if (r->failed || r->status != 200) {
    DetectByPing();
    return;
  }
  ProcessDetectAuthStateResponse(r->body);
}

// A reply that is not Ok ends the run with whatever conclusion is set so far. On Ok, authMode 1
// marks the gateway path; FinishDetect reads authMode 2 as the portal path. State 0 hands off to
// DetectByPing, which finishes by itself. State 2 is online, 200 means the network fault case, and
// any other state needs a login.
void Diagnosis::ProcessDetectAuthStateResponse(const std::string& body) {
  static constexpr char kName[] = "CDetectDlg::ProcessDetectAuthStateResponse";
  const GatewayStateRead read =
      ReadGatewayState(body, FormatMac(m_in.mac, MacStyle::LowerColons), StateReader::Diagnosis);
  LogNotes(kName, read.notes);
  if (read.verdict != ReplyVerdict::Ok) {
    FinishDetect();
    return;
  }
  const GatewayState& s = read.state;
  m_stationSn = CutText(s.stationSn, kStationSnMax);
  WriteLog(0, kLogInfo, "getAuthState succeed, Tarvox Network.");
  std::string cloud = s.stationCloud;
  // An empty cloud in the reply means the default cloud host; a change is logged only when the
  // cloud or the gateway id differs from the copies held for this run.
  if (cloud.empty()) cloud = DefaultCloudHost(m_services.process->Hosts());
  if (cloud != m_cloud || s.gatewayId != m_gatewayId) {
    m_cloud = cloud;
    m_gatewayId = s.gatewayId;
    WriteLog(0, kLogInfo, "m_cloud;%s.", m_cloud.c_str());
    WriteLog(0, kLogInfo, "m_gatewayId:%s.", m_gatewayId.c_str());
  }
  m_services.process->ApplyDiagnosedGateway(s, m_cloud);
  EditPanel([](DetectPanel& p) { p.authMode = 1; });
  const unsigned state = static_cast<unsigned>(s.authState);
  WriteLog(0, kLogInfo, "auth_state is %u.", state);
  if (state == 0) {
    DetectByPing();
    return;
  }
  if (state == 2) {
    Authenticated();
  } else {
    NotAuthenticated(state == 200);
  }
  FinishDetect();
}

// On the authenticated path, the gateway, auth and download pings are marked as passed without
// pinging. Only the download-local check and the internet ping are really done, and the internet
// ping picks onlineState 2 or 3.
void Diagnosis::Authenticated() {
  EditPanel([](DetectPanel& p) { p.pingGateway = p.pingAuth = p.pingDownload = true; });
  CheckDownLocal();
  CheckPingInternet();
  const bool internet = Panel().pingInternet;
  EditPanel([internet](DetectPanel& p) {
    p.authState = 2;
    p.onlineState = internet ? 2 : 3;
  });
  if (internet) {
    SetConclusion(Shown(kConclusionOnline));
  } else {
    SetConclusion(
        std::string(CatalogText(
            "Engine",
            "1、可能存在其他默认网卡路由需要认证而无法上网，请先禁用其他网卡或拔掉网线。")) +
        kCrlf +
        CatalogText("Engine",
                    "2、或者可能当前Tarvox网络有问题，请反馈客服或联系相关技术人员解决!") +
        kCrlf + Shown(kConclusionRemark));
  }
}

// The gateway is assumed to be reachable. The auth ping is cleared and then tried, except on the
// fault path when the internet ping failed. For example, with intranetOnly true and no internet
// answer, pingAuth stays false.
void Diagnosis::NotAuthenticated(bool intranetOnly) {
  EditPanel([](DetectPanel& p) { p.pingGateway = true; });
  CheckPingInternet();
  EditPanel([](DetectPanel& p) { p.pingAuth = false; });
  if (!intranetOnly || Panel().pingInternet) CheckPingAuth();
  DownloadChecks();
  if (intranetOnly) {
    EditPanel([](DetectPanel& p) {
      p.authState = 2;
      p.onlineState = 3;
    });
    SetConclusion(std::string(CatalogText(
                      "Engine", "当前Tarvox网络有问题，请反馈客服或联系相关技术人员解决!")) +
                  kCrlf + Shown(kConclusionRemark));
  } else {
    EditPanel([](DetectPanel& p) {
      p.authState = 1;
      p.onlineState = 1;
    });
    SetConclusion(NeedsAuthenticationText());
  }
}

// Both flags are cleared before their checks, because the checks only ever set them to true. The
// download ping is tried only when the download service is local or the internet answered.
void Diagnosis::DownloadChecks() {
  EditPanel([](DetectPanel& p) { p.downloadLocal = false; });
  CheckDownLocal();
  EditPanel([](DetectPanel& p) { p.pingDownload = false; });
  const DetectPanel p = Panel();
  if (p.downloadLocal || p.pingInternet) CheckPingDown();
}

// Redirects are not followed, so a portal's 30x reaches the status check. A transport failure is
// treated as a 404, which gives probe state 0 and onlineState 3. The probe state is stored in the
// process and read back in ProcessDetectAuthStatePortalResponse.
void Diagnosis::DetectInternetPortal() {
  static constexpr char kName[] = "DetectInternetPortalCallBack";
  ExchangeRequest req;
  req.url = ServerBaseUrl(m_services.process->Deploy().resourceServer);
  req.userAgent = kPortalUserAgent;
  req.followRedirects = false;
  const std::optional<ExchangeResult> r =
      Exchange("DetectInternetPortal", "DetectInternetPortalAsync", kSendFailLoud, req);
  if (!r) return;
  int status = r->status;
  if (r->failed) {
    WriteLog(0, kLogError, "%s: %d %s", kName, static_cast<int>(r->error), r->errorText.c_str());
    status = 404;
  }
  int result = 0;
  if (status == 200 && IsNetTestSuccess(r->body)) {
    result = 2;
  } else if (status == 200 || IsRedirectStatus(status)) {
    // A 200 without the test page, or a redirect, means a portal caught the request; its location
    // and body go to the process.
    m_services.process->ApplyPortalRedirect(r->location, r->body);
    result = 1;
  } else {
    EditPanel([](DetectPanel& p) { p.onlineState = 3; });
  }
  m_services.process->SetProbeState(result);
  // Posted on every path, including failure, so the portal auth-state query always follows.
  Post(ACTION_DETECT_AUTHSTATE_PORTAL);
}

// Sends a signed body (timestamp, user IP, account) to the portal NAS host. The body is protected
// with the portal data key and sent as a POST. If protection fails or the URL is over kUrlMax, the
// same trace as a send failure is logged and the ping fallback runs.
void Diagnosis::DetectAuthStatePortal() {
  static constexpr char kName[] = "DetectAuthStatePortalCallBack";
  if (m_authStateAsked) return;
  m_authStateAsked = true;
  CProcess& p = *m_services.process;
  const DeploySettings& d = p.Deploy();
  const SignedBody sb = BuildSignedBody({{"timestamp", FormatTimestamp(std::time(nullptr))},
                                         {"userIp", FormatIpv4(m_in.ip)},
                                         {"userName", m_in.account}},
                                        SignStyle::Portal, d.portalSignKey);
  const std::optional<std::string> body = ProtectedFormBody(sb.body, d.portalDataKey);
  ExchangeRequest req;
  req.post = true;
  req.url = ServerBaseUrl(PortalNasHost(p.Hosts())) + "/tportal/app/queryAuthState";
  if (!body || req.url.size() > kUrlMax) {
    LogStamp("DetectAuthStatePortalAsync : SendRequest fail");
    DetectByPing();
    return;
  }
  req.body = *body;
  const std::optional<ExchangeResult> r =
      Exchange("DetectAuthStatePortal", "DetectAuthStatePortalAsync", kSendFail, req);
  if (!r) return;
  if (r->failed) {
    WriteLog(0, kLogError, "%s: %d %s", kName, static_cast<int>(r->error), r->errorText.c_str());
    // An unresolved host switches the process to its fallback before the ping fallback starts.
    if (r->cause == TransportError::HostNotResolved) p.SetFallback();
  }
  if (r->failed || r->status != 200) {
    DetectByPing();
    return;
  }
  ProcessDetectAuthStatePortalResponse(r->body);
}

// A read that fails ends the run. On success, authMode 2 marks the portal path.
void Diagnosis::ProcessDetectAuthStatePortalResponse(const std::string& body) {
  static constexpr char kName[] = "CDetectDlg::ProcessDetectAuthStatePortalResponse";
  CProcess& p = *m_services.process;
  const PortalStateRead read = ReadPortalState(body, p.Deploy().portalDataKey, false);
  LogNotes(kName, read.notes);
  if (!read.ok) {
    FinishDetect();
    return;
  }
  p.ApplyDiagnosedPortal(read);
  m_stationSn = CutText(read.stationSn, kStationSnMax);
  WriteLog(0, kLogInfo, "queryAuthState succeed, Tarvox Network.");
  EditPanel([](DetectPanel& panel) { panel.authMode = 2; });
  unsigned state = static_cast<unsigned>(read.authState);
  WriteLog(0, kLogInfo, "%s: auth_state is %u.", kName, state);
  // What the terminal itself saw of the Internet outweighs the server's word.
  const int probe = p.ProbeState();
  // Probe 1 forces the login-needed state, and 2 forces online. Probe 0 turns any state into 200,
  // e.g. a server's 2 with a failed probe becomes intranet-only. With probe 0, 1 or 2 the state
  // can no longer be 0.
  if (probe == 1) {
    state = 1;
  } else if (probe == 2) {
    state = 2;
  } else if (probe == 0 && state != 200) {
    state = 200;
  }
  if (state == 0) {
    DetectByPing();
    return;
  }
  if (state == 2) {
    Authenticated();
  } else if (state == 200) {
    // In the intranet-only case, auth and download are marked as passed without probing, and only
    // the internet ping is really done.
    EditPanel([](DetectPanel& panel) { panel.pingGateway = true; });
    CheckPingInternet();
    EditPanel([](DetectPanel& panel) {
      panel.pingAuth = panel.downloadLocal = panel.pingDownload = true;
      panel.authState = 2;
      panel.onlineState = 3;
    });
    SetConclusion(
        std::string(CatalogText("Engine", "当前Tarvox网络，您只能访问内网，无法访问外网!")) +
        kCrlf +
        CatalogText("Engine", "备注：如果需要访问外网，可能需要购买上网套餐后重新发起认证!"));
  } else {
    // 1 needs a login; anything else is a fault of the site, told as 200 is
    // on a gateway.
    NotAuthenticated(state != 1);
  }
  FinishDetect();
}

// Asks the server for the site's portal host. On success the host is stored and the portal
// internet check is posted. An empty hostLocal or a failed read falls back to pings; the empty
// case is logged here because a failed read has already logged its notes.
void Diagnosis::CheckPortalNet() {
  static constexpr char kName[] = "DetectCheckPortalNetCallBack";
  static constexpr char kReader[] = "ProcessDetectCheckPortalNetResponse";
  CProcess& p = *m_services.process;
  ExchangeRequest req;
  req.url = ServerBaseUrl(CheckPortalNetHost(p.Hosts())) + "/cmps/admin.php/mpi/checkPortalNet";
  const std::optional<ExchangeResult> r =
      Exchange("CheckPortalNet", "CheckPortalNetAsync", kSendFailLoud, req);
  if (!r) return;
  if (r->failed) {
    WriteLog(0, kLogError, "%s: %d %s", kName, static_cast<int>(r->error), r->errorText.c_str());
    if (r->cause == TransportError::HostNotResolved) p.SetFallback();
  }
  if (r->failed || r->status != 200) {
    DetectByPing();
    return;
  }
  const PortalNetRead read = ReadPortalNet(r->body);
  LogNotes(kReader, read.notes);
  if (!read.ok || read.hostLocal.empty()) {
    if (read.ok) WriteLog(0, kLogError, "%s: GetAttribute 'hostLocal' is empty.", kReader);
    DetectByPing();
    return;
  }
  p.SetPortalHostName(read.hostLocal);
  Post(ACTION_DETECT_INTERNET_PORTAL);
}

// Runs at most once per run, as a chain. The internet ping runs only if the gateway answered, and
// the auth ping only if the internet answered. The download-local check needs the gateway, and the
// download ping needs local or internet. Each flag is cleared first, so a stale true from an
// earlier step cannot skip a real check.
void Diagnosis::DetectByPing() {
  if (m_pingFallbackDone) return;
  m_pingFallbackDone = true;
  CheckPingGw();
  EditPanel([](DetectPanel& p) { p.pingInternet = false; });
  if (Panel().pingGateway) CheckPingInternet();
  EditPanel([](DetectPanel& p) { p.pingAuth = false; });
  if (Panel().pingInternet) CheckPingAuth();
  EditPanel([](DetectPanel& p) { p.downloadLocal = false; });
  if (Panel().pingGateway) CheckDownLocal();
  EditPanel([](DetectPanel& p) { p.pingDownload = false; });
  const DetectPanel now = Panel();
  if (now.downloadLocal || now.pingInternet) CheckPingDown();
  // When the internet answered, DetectInternet decides the conclusion and finishes, with its retry
  // count reset.
  if (now.pingInternet) {
    m_netTestRetries = 0;
    Post(ACTION_DETECT_INTERNET);
    return;
  }
  EditPanel([](DetectPanel& p) {
    p.authState = 0;
    p.onlineState = 3;
  });
  SetConclusion(std::string(Shown(kConclusionNetworkFault)) + kCrlf + Shown(kConclusionRemark));
  FinishDetect();
}

// Fetches the net-test host without following redirects. Status 0 is retried up to three times,
// with a pause and a re-post each time, so up to four requests are made; a fourth 0 lands in the
// fault branch. A transport failure ends the run at once.
void Diagnosis::DetectInternet() {
  static constexpr char kName[] = "DetectInternetCallBack";
  CProcess& p = *m_services.process;
  ExchangeRequest req;
  req.url = ServerBaseUrl(NetTestHost(p.Hosts()));
  req.followRedirects = false;
  const std::optional<ExchangeResult> r =
      Exchange("DetectInternet", "DetectInternetAsync", kSendFail, req);
  if (!r) return;
  if (r->failed) {
    WriteLog(0, kLogError, "%s: %d %s", kName, static_cast<int>(r->error), r->errorText.c_str());
    if (r->cause == TransportError::HostNotResolved) p.SetFallback();
    FinishDetect();
    return;
  }
  if (r->status == 0 && m_netTestRetries < 3) {
    ++m_netTestRetries;
    std::this_thread::sleep_for(m_services.netTestRetryPause);
    Post(ACTION_DETECT_INTERNET);
    return;
  }
  // The test page means online, a 200 with another body or a redirect means a login is needed, and
  // anything else is a network fault.
  if (r->status == 200 && IsNetTestSuccess(r->body)) {
    EditPanel([](DetectPanel& panel) {
      panel.authState = 0;
      panel.onlineState = 2;
    });
    SetConclusion(Shown(kConclusionOnline));
  } else if (r->status == 200 || IsRedirectStatus(r->status)) {
    EditPanel([](DetectPanel& panel) {
      panel.authState = 1;
      panel.onlineState = 1;
    });
    SetConclusion(Shown(kConclusionNeedsAuth));
  } else {
    EditPanel([](DetectPanel& panel) {
      panel.authState = 0;
      panel.onlineState = 3;
    });
    SetConclusion(std::string(Shown(kConclusionNetworkFault)) + kCrlf + Shown(kConclusionRemark));
  }
  FinishDetect();
}

// ---- Probes ----

void Diagnosis::CheckPingGw() {
  // Skipped without a gateway or probes. It only ever sets the flag to true; clearing it is left
  // to the caller.
  if (m_in.gateway == 0 || !m_services.probes) return;
  const std::string gw = FormatIpv4(m_in.gateway);
  if (m_services.probes->Ping(gw)) {
    EditPanel([](DetectPanel& p) { p.pingGateway = true; });
  } else {
    WriteLog(0, kLogError, "%s: %s fail.", "CDetectDlg::CheckPingGw", gw.c_str());
  }
}

void Diagnosis::CheckPingAuth() {
  if (m_services.probes &&
      m_services.probes->Ping(ServerHost(LoginHostNoPort(m_services.process->Hosts()))))
    EditPanel([](DetectPanel& p) { p.pingAuth = true; });
}

void Diagnosis::CheckPingDown() {
  if (m_services.probes &&
      m_services.probes->Ping(ServerHost(DownloadHost(m_services.process->Hosts()))))
    EditPanel([](DetectPanel& p) { p.pingDownload = true; });
}

void Diagnosis::CheckPingInternet() {
  if (m_services.probes &&
      m_services.probes->Ping(ServerHost(m_services.process->Deploy().publicWebHost)))
    EditPanel([](DetectPanel& p) { p.pingInternet = true; });
}

// A portal network counts as local with no lookup, and kinds other than portal or gateway leave
// the flag unchanged. If either lookup fails, the flag is also left as it was.
void Diagnosis::CheckDownLocal() {
  CProcess& p = *m_services.process;
  const NetKind kind = p.Snapshot().netType;
  if (kind == NetKind::Portal) {
    EditPanel([](DetectPanel& panel) { panel.downloadLocal = true; });
    return;
  }
  if (kind != NetKind::Gateway || !m_services.probes) return;
  const std::optional<std::string> down =
      m_services.probes->Resolve(ServerHost(DownloadHost(p.Hosts())));
  if (!down) return;
  const std::optional<std::string> app =
      m_services.probes->Resolve(ServerHost(p.Deploy().appDownloadServer));
  // The site answers the download server's name with a local address of its
  // own; the application server's stays the public one.
  if (app && *down != *app) EditPanel([](DetectPanel& panel) { panel.downloadLocal = true; });
}

// ---- The end ----

void Diagnosis::FinishDetect() {
  // Runs once per run. It adds the DHCP and random-MAC notes to the conclusion, then the hotspot
  // note. Adapter type 1 is taken as wireless.
  if (m_conclusionDone) return;
  m_conclusionDone = true;
  CProcess& p = *m_services.process;
  if (!m_in.dhcp)
    AppendConclusion(
        std::string(kCrlf) +
        CatalogText("Engine", "您当前网络地址非DHCP获取方式，建议点击“自动网络设置”按钮"));
  if (m_in.macChanged)
    AppendConclusion(
        std::string(kCrlf) +
        CatalogText("Engine", "您当前系统可能启用了随机硬件地址，建议点击“关闭随机地址”按钮") +
        kCrlf +
        CatalogText("Engine",
                    "认证时如遇到“用完更换设备次数”提示，点击“重置设备绑定”按钮尝试解决"));
  const bool wireless = m_in.adapterType == 1;
  WlanStatusRecord wlan;
  std::string location;
  // Only when the gateway answered is the best hotspot evaluated afresh. This happens under the
  // process-wide Wlan lock, and the status record is read under the same lock, so both describe
  // the same moment.
  if (Panel().pingGateway && wireless && m_services.wlan) {
    if (m_services.apLocation) location = m_services.apLocation(m_in.ip);
    {
      ScopedProcessLock lock(LockId::Wlan);
      BestHotspot(*m_services.wlan, m_in.adapterName, HotspotMode::EvaluateOnly);
      wlan = GetWlanStatusRecord();
    }
    std::string note;
    if (wlan.onTarvox && wlan.stay) {
      note = CatalogText("Engine", "注：您当前已经连接上最优Tarvox网络热点啦。。。");
    } else if (wlan.onTarvox) {
      note = CatalogText(
          "Engine",
          "注：您当前连接的非最优Tarvox网络，可以切换到最优Tarvox网络，享受更好的WiFi体验");
    } else {
      note = CatalogText(
          "Engine", "注：您当前连接的是非Tarvox网络，可以切换到Tarvox网络，享受更好的WiFi体验");
    }
    AppendConclusion(kCrlf + note);
  } else {
    WriteLog(0, kLogNotice, "not wlan adapter");
    if (wireless && m_services.wlan) {
      // Nothing was evaluated now, but the terminal is still where the last
      // evaluation (the main window's re-check) saw it: the panel and the
      // hotspot question go by that.
      ScopedProcessLock lock(LockId::Wlan);
      wlan = GetWlanStatusRecord();
      if (m_services.apLocation) location = ApLocation();
    }
  }

  // The panel's address block, read once more when an address was missing
  // (the adapter may just have got one).
  Inputs in = m_in;
  FillMissingAddress(in);
  const int authMode = Panel().authMode;
  const LoginSnapshot s = p.Snapshot();
  // On the portal path the NAS name from the snapshot is shown as the device id; otherwise the
  // gateway id from the auth-state reply is used.
  const std::string deviceId = authMode == 2 ? s.portal.nasName : m_gatewayId;
  {
    std::scoped_lock lock(m_panelMutex);
    // noAddress is judged from the run's first reading, not the re-read. If the run began without
    // an address, the address block stays empty even when the re-read found one, while
    // m_gatewayText still takes the re-read gateway.
    const bool noAddress = m_in.gateway == 0 || m_in.ip == 0;
    m_gatewayText = in.gateway != 0 ? FormatIpv4(in.gateway) : std::string();
    if (!noAddress) {
      m_panel.gateway = FormatIpv4(in.gateway);
      m_panel.dns = in.dns != 0 ? FormatIpv4(in.dns) : std::string();
      m_panel.terminalIp = FormatIpv4(in.ip);
      m_panel.deviceId = deviceId;
      m_panel.deviceSn = m_stationSn;
      m_panel.terminalMac = FormatMac(in.mac, MacStyle::LowerColons);
      m_panel.account = in.account;
    }
    // Wireless details are filled only for a wireless adapter with a known SSID.
    if (wireless && !wlan.ssid.empty()) {
      m_panel.ssid = wlan.ssid;
      m_panel.bssid = wlan.bssid;
      m_panel.signal = wlan.signal;
      m_panel.rate = wlan.rate;
      m_panel.channel = std::to_string(wlan.channel);
      m_panel.installPosition = location;
    }
    m_panel.conclusion = m_conclusion;
  }
  // Called after the panel and conclusion are published under the lock, so the front end reads the
  // final result.
  if (m_services.frontEnd) m_services.frontEnd->ShowDetectResult();
  // A wired run ends here with no question and no re-check posted.
  if (!wireless) return;

  std::string question;
  // Not on the network means the prefixed question. On the network but not staying on the best
  // hotspot means the plain question. Staying on the best one means no question, only a re-check.
  if (!wlan.onTarvox) {
    question = CatalogText("Engine", "您当前未连接到Tarvox网络，") + LoadStringById(242);
  } else if (!wlan.stay) {
    question = LoadStringById(242);
  }
  if (question.empty()) {
    Post(kRecheckOnly);
    return;
  }
  // The weak_ptr drops an answer that arrives after destruction. A yes posts the hotspot switch,
  // and a no posts the re-check.
  std::weak_ptr<Worker> worker = m_worker;
  m_services.frontEnd->Ask(question, [worker](bool ok) {
    if (auto w = worker.lock()) w->thread.Post(ok ? kSwitchHotspot : kRecheckOnly);
  });
}

// The move is made under the Wlan lock. If it fails, a warning is shown and nothing more is
// posted, so no re-check follows.
void Diagnosis::SwitchHotspot() {
  bool moved = false;
  if (m_services.wlan) {
    ScopedProcessLock lock(LockId::Wlan);
    moved = BestHotspot(*m_services.wlan, m_in.adapterName, HotspotMode::MoveToBest);
  }
  if (!moved) {
    if (m_services.frontEnd) m_services.frontEnd->Warn(LoadStringById(243));
    return;
  }
  // The pause lets the new connection settle before the user is asked whether to diagnose again.
  std::this_thread::sleep_for(m_services.switchSettlePause);
  AskRefresh();
}

// A yes queues a new full run followed by a re-check; a no queues only the re-check. The weak_ptr
// drops the answer once the Diagnosis is gone.
void Diagnosis::AskRefresh() {
  std::weak_ptr<Worker> worker = m_worker;
  m_services.frontEnd->Ask(LoadStringById(244), [worker](bool ok) {
    if (auto w = worker.lock()) {
      if (ok) w->thread.Post(ACTION_DETECT);
      w->thread.Post(kRecheckOnly);
    }
  });
}

}  // namespace tarvox
