#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/deploy.h"
#include "core/json.h"
#include "engine/engineio.h"
#include "engine/enginetypes.h"
#include "engine/gametypes.h"
#include "engine/login/actions.h"
#include "engine/login/actionthread.h"
#include "engine/login/hosts.h"

namespace tarvox {

// Field capacities of the login values (characters, without the NUL).
constexpr size_t kUserNameMax = 62;
constexpr size_t kGatewayIdMax = 126;
constexpr size_t kCloudMax = 126;
constexpr size_t kPhoneMax = 30;
constexpr size_t kStationSnMax = 30;
constexpr size_t kResultMsgMax = 1022;
constexpr size_t kResultMsgNoticeMax = 1023;
constexpr size_t kStep1CookieMax = 245;
constexpr size_t kChallengeIdMax = 63;
constexpr size_t kStep3UrlMax = 253;
constexpr size_t kShortUrlMax = 126;  // gateway state requests and Internet probes
constexpr size_t kUrlMax = 254;
constexpr size_t kBodyMax = 1022;
constexpr size_t kAdapterNameMax = 127;
constexpr size_t kStaModelMax = 255;

// The net-test server's answer when the Internet is reachable.
inline constexpr char kNetTestSuccess[] = "{\"resultCode\":0,\"data\":\"\\\"\\\"\"}";

// The terminal address record; IPv4 values in network byte order.
struct AddressRecord {
  std::string adapterName;
  uint32_t ip = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
  uint32_t dns = 0;
};

struct GatewayState;
struct PortalStateRead;

// A copy of the values the front end reads after a notification.
struct LoginSnapshot {
  NetKind netType = NetKind::Unknown;
  NetKind lastNetType = NetKind::Unknown;
  EngineState state = EngineState::Idle;
  std::string gatewayId;
  std::string cloud;
  std::string contactPhone;
  std::string suggestPhone;
  std::string stationSn;
  int onlineTime = 0;
  int logoutReason = 0;
  int accessType = 0;
  int resultCode = 0;
  std::string resultMsg;
  bool certOk = false;
  bool outerNetOk = false;
  std::string gatewayText;
  std::string dnsText;
  std::array<unsigned char, 6> mac{};
  AddressRecord address;
  PortalValues portal;
  bool fallback = false;
};

// The authentication engine: the certification and check threads, the
// actions they run, and the login values the replies leave behind.
//
// Threads: the front end calls the entry operations from any thread. Each
// action runs on its engine thread; an HTTP exchange is started there, the
// thread waits for its completion under the request lock, and then runs the
// callback and reply processor on the same thread before it lets the lock go.
// Login values sit behind m_values; integers shared across threads are
// atomics; nothing here waits for a person.
class CProcess {
 public:
  struct Services {
    HttpTransport* http = nullptr;
    AddressSource* addresses = nullptr;
    HostProbes* probes = nullptr;
    EngineSink* sink = nullptr;
    EngineUi* ui = nullptr;
  };
  struct Options {
    DeploySettings deploy;
    bool cloudMode = false;
    int wiredAuthMode = 1;
    std::string appUuid;
    // Spacing of two actions of one thread.
    std::chrono::milliseconds actionSpacing{100};
    // Tests set this to record posted actions instead of running them.
    bool recordActionsOnly = false;
  };

  CProcess(const Services& services, Options options);
  ~CProcess();
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  // Entry operations.
  void startThreads();
  // Orderly and final: from its first step on no action is taken, no
  // request started and nothing posted; requests in flight are cancelled
  // (their callbacks start nothing) and both threads joined.
  void stopThreads();
  // userStarted: the user asked (button, prompt, adapter change), so a
  // missing address is worth a box.
  void startCert(bool userStarted);
  void endCert(LogoutReason reason);
  void checkAuthState(CheckCause cause);
  // True when the chosen adapter was found (its addresses are then stored).
  bool getAddress();
  void setState(EngineState state);
  EngineState getState() const { return m_state.load(); }
  void setNetType(NetKind kind);
  void postCertAction(uint32_t code);
  void postCheckAction(uint32_t code);

  // Set by the front end before a login.
  void SetAdapterName(const std::string& name);
  void SetAccount(const std::string& userName, const std::string& password);
  void SetServiceType(int type) { m_serviceType.store(type); }
  void SetGameFilter(const std::string& filter);
  void SetStaModel(const std::string& model);
  // The adapter kind the front end read from the adapter's description
  // (0: unknown). It becomes g_adapterType; unknown leaves the kind the
  // gateway named, if any. Everything that asks the kind asks AdapterType().
  void SetAdapterTypeFromLocal(int type);
  void SetWirelessAuthMode(int mode) { m_wirelessAuthMode.store(mode); }
  void SetWiredAuthMode(int mode) { m_wiredAuthMode.store(mode); }
  int WirelessAuthMode() const { return m_wirelessAuthMode.load(); }
  int WiredAuthMode() const { return m_wiredAuthMode.load(); }
  void SetCloudMode(bool on) { m_cloudMode.store(on); }
  void SetAutoMin(int v) { m_autoMin.store(v); }
  int AutoMin() const { return m_autoMin.load(); }
  void SetCertOk(bool certOk, bool outerNetOk);
  void SetOnlineTime(int t);
  // The network is not a Tarvox network any more: its gateway id and
  // station serial no longer apply.
  void ForgetGateway();
  // A name the system resolver could not find was answered by the adapter's
  // DNS server: later requests use the servers' fallback addresses.
  void SetFallback();

  // True while an action is queued or running on an engine thread, so a
  // notification may still be followed by others. When it turns false the
  // sink's Settled() is called (see EngineSink).
  bool Busy() const { return m_actionsInFlight.load() > 0; }

  LoginSnapshot Snapshot() const;
  HostState Hosts() const;
  const DeploySettings& Deploy() const { return m_deploy; }
  // The account and password the last login was given.
  void AccountCopy(std::string& userName, std::string& password) const;
  // The game line's account record; cleared whenever the network kind
  // becomes known anew.
  GameAccount GameAccountRecord() const;
  void SetGameAccountRecord(const GameAccount& account);

  // One exchange of a part beside the login (the game line) in the engine's
  // request pattern: sent under the request lock, its completion handled on
  // the calling thread before the lock goes. False when it could not start
  // (`complete` has then run with the start error) or the engine stops.
  // `startFailTrace` follows the trace name when the send fails. Once
  // `abandoned` (when given) turns true, the wait ends within 100 ms without
  // `complete`: the request is left to end on its own, unread, and the
  // request lock goes (a window that asked is closing).
  bool RunSideRequest(const char* event, const char* trace, const char* startFailTrace,
                      const ExchangeRequest& req,
                      const std::function<void(const ExchangeResult&)>& complete,
                      const std::atomic<bool>* abandoned = nullptr);
  // What a diagnosis learnt from a readable reply; it keeps its own copies
  // until then, so a failed diagnosis leaves the engine's values alone.
  void ApplyDiagnosedGateway(const GatewayState& reply, const std::string& cloud);
  void ApplyDiagnosedPortal(const PortalStateRead& reply);
  void SetProbeState(int state) { m_probeState.store(state); }
  // A portal redirect or page seen by a probe: records where the portal is.
  bool ApplyPortalRedirect(const std::string& location, const std::string& body);
  void SetPortalHostName(const std::string& host);
  int AdapterType() const { return m_adapterType.load(); }
  int AdapterTypeFromLocal() const { return m_adapterTypeFromLocal.load(); }
  bool MacChanged() const { return m_macChanged.load(); }
  bool Dhcp() const { return m_dhcp.load(); }
  int ProbeState() const { return m_probeState.load(); }

  // Probes of network kind detection (run on the caller's thread).
  bool CheckWifiDogAuthByIpPort();
  bool CheckPortalAuthByDns();

  // Reply processors and classifications, public for tests.
  enum class StateRequest { LoginTime, Periodic };
  void CheckAuthStateCallBack(StateRequest which, const ExchangeResult& r);
  void AuthLogoutCallBack(const ExchangeResult& r);
  void AuthCallBackStep1(const ExchangeResult& r);
  void AuthCallBackStep2(const ExchangeResult& r);
  void AuthCallBackStep3(const ExchangeResult& r);
  void BindMacCallBack(const ExchangeResult& r);
  void CheckPortalNetCallBack(const ExchangeResult& r);
  enum class Probe { Internet, InternetTarvox, HbInternet, HbInternetTarvox };
  void CheckInternetCallBack(Probe which, const ExchangeResult& r);
  void authForTarvoxAsync();
  void PortalCheckInternetCallBack(bool heartbeat, const ExchangeResult& r);
  void PortalCheckAuthStateCallBack(bool heartbeat, const ExchangeResult& r);
  void PortalAuthLoginCallBack(const ExchangeResult& r);
  void PortalAuthLogoutCallBack(const ExchangeResult& r);
  void PortalBindMacCallBack(const ExchangeResult& r);
  std::string PasswordProof(const std::string& challengeId) const;

  // Actions recorded instead of run (Options::recordActionsOnly).
  std::vector<uint32_t> TakeRecordedActions();

 private:
  struct RequestShape {
    const char* event;
    const char* trace;
    const char* startFailTrace;  // " :SendRequest FAIL" or " : SendRequest fail"
  };

  void CertThreadAction(uint32_t code);
  void CheckThreadAction(uint32_t code);
  // Counts an action out; the last one tells the sink that all is settled.
  void ActionEnded();
  bool Stopping() const { return m_stopping.load(); }
  // Sends, waits for completion under the request lock, then runs `complete`
  // with the result before the lock goes. Returns false when the request
  // could not start (after `complete` ran with the start error).
  bool RunRequest(const RequestShape& shape, const ExchangeRequest& req,
                  const std::function<void(const ExchangeResult&)>& complete,
                  const std::atomic<bool>* abandoned = nullptr);
  void Notify(uint32_t code, intptr_t lParam = 0);
  void Post(ActionThread& thread, uint32_t code);

  void ActionCertAsync();
  void CheckPortalNet();
  void CheckAuthStateAsync(StateRequest which);
  void AuthLogoutForTarvoxAsync();
  void authForTarvoxAsyncStep1();
  void authForTarvoxAsyncStep2();
  void authForTarvoxAsyncStep3();
  void BindMacForTarvoxAsync();
  void CheckInternetAsync(Probe which);
  void OfflinePrompt();

  // Portal network.
  void PortalInternet(bool heartbeat);
  void PortalAuthState(bool heartbeat);
  void PortalAuthLogin();
  void PortalAuthLogout();
  void PortalBindMac();
  bool SendPortalRequest(const char* path, const RequestShape& shape, const std::string& params,
                         const std::string& logText, const char* asyncName,
                         const std::function<void(const ExchangeResult&)>& complete);
  enum class Route { Gateway, Portal, None };
  // Gateway or portal for a logout or a rebind when the kind is not known.
  Route RouteForOfflineOrBind();
  void ProcessCheckAuthStateResponse(StateRequest which, const std::string& text);
  void ApplyGatewayState(StateRequest which, const GatewayState& reply);
  bool ProcessAuthForTarvoxStep1Response(const std::string& text, std::string& challengeId);
  bool ProcessAuthForTarvoxStep2Response(const std::string& text, std::string& step3Url);
  bool ProcessAuthForTarvoxStep3Response(const std::string& text);
  void ProcessBindMacResponse(const std::string& text);
  void ProcessCheckPortalNetResponse(const std::string& text);
  void ProcessAuthLogoutResponse(const std::string& text);
  void StateFailure(StateRequest which, bool alreadyLogged);
  bool CloudStepReplied(const char* name, const ExchangeResult& r, bool fallbackOnUnresolved);
  void Refusal(int code, const std::string& resultMsgUtf8);
  void StartPrompt(PromptKind kind, const std::string& text);
  // The question a refusal code asks (recharge, rebind, set password, and on
  // a portal complete the profile); false when the code has none.
  bool PromptForRefusal(int code, bool portal);
  void OpenInBrowser(const std::string& url);
  std::string TerminalMacLower() const;
  std::string TerminalIpText() const;
  std::string GatewayText() const;

  Services m_services;
  const DeploySettings m_deploy;
  const std::string m_appUuid;
  const bool m_recordOnly;

  std::atomic<EngineState> m_state{EngineState::Idle};
  std::atomic<NetKind> m_netType{NetKind::Unknown};
  std::atomic<NetKind> m_lastNetType{NetKind::Unknown};
  std::atomic<bool> m_certOk{false};
  std::atomic<bool> m_outerNetOk{false};
  std::atomic<bool> m_fallback{false};
  std::atomic<bool> m_cloudMode{false};
  std::atomic<int> m_adapterType{0};           // g_adapterType
  std::atomic<int> m_adapterTypeFromLocal{0};
  std::atomic<int> m_serviceType{0};
  std::atomic<int> m_wiredAuthMode{1};
  std::atomic<int> m_wirelessAuthMode{1};
  std::atomic<int> m_autoMin{0};
  std::atomic<LogoutReason> m_logoutReasonToSend{LogoutReason::User};  // m_logoutReason of endCert
  std::atomic<int> m_probeState{0};            // g_probeState
  std::atomic<int> m_hbFailCount{0};
  std::atomic<int> m_portalHbFailCount{0};
  // Set while an Internet probe runs because the gateway could not tell the
  // terminal's state; a redirect back to that gateway then ends the chain
  // instead of asking the gateway again (which would go round for ever).
  std::atomic<bool> m_probeAfterGatewayState{false};
  std::atomic<bool> m_macChanged{false};
  std::atomic<bool> m_dhcp{false};

  // Login values, replaced whole under this lock; readers copy.
  mutable std::mutex m_values;
  std::string m_staModel;
  std::string m_userName;
  std::string m_password;
  std::string m_gameFilter;
  AddressRecord m_address;
  std::array<unsigned char, 6> m_mac{};
  bool m_macKnown = false;
  std::string m_prevAdapterName;
  std::string m_gatewayText;
  std::string m_dnsText;
  uint32_t m_terminalIpCopy = 0;
  std::string m_gatewayId;
  std::string m_cloud;
  std::string m_contactPhone;
  std::string m_suggestPhone;
  std::string m_stationSn;
  int m_onlineTime = 0;
  int m_accessType = 0;
  int m_gatewayLogoutReason = 0;
  int m_resultCode = 0;
  std::string m_resultMsg;
  PortalValues m_portal;
  std::string m_step1Cookie;
  std::string m_challengeId;
  std::string m_step3Url;
  GameAccount m_gameAccount;

  std::mutex m_recordMutex;
  std::vector<uint32_t> m_recorded;

  // Actions posted and not yet ended (Busy()).
  std::atomic<int> m_actionsInFlight{0};
  // Set once by stopThreads(). m_requestGate makes "not stopping, so start"
  // one step against "stop, then cancel all": a request either starts before
  // the cancel (and is cancelled) or not at all.
  std::atomic<bool> m_stopping{false};
  std::mutex m_requestGate;

  // Declared last: destroyed (and joined) first, while everything the
  // actions touch is still alive.
  std::unique_ptr<ActionThread> m_checkThread;
  std::unique_ptr<ActionThread> m_certThread;
};

}  // namespace tarvox
