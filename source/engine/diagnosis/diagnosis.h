#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "engine/engineio.h"
#include "engine/login/replies.h"

namespace tarvox {

class CProcess;
class WlanAccess;

// Step codes of the diagnosis worker (the engine's action numbering).
constexpr uint32_t ACTION_DETECT = 1262;
constexpr uint32_t ACTION_DETECT_AUTHSTATE = 1263;
constexpr uint32_t ACTION_DETECT_INTERNET = 1264;
constexpr uint32_t ACTION_DETECT_AUTHSTATE_PORTAL = 1274;
constexpr uint32_t ACTION_DETECT_INTERNET_PORTAL = 1275;
constexpr uint32_t ACTION_DETECT_CHECK_PORTAL_NET = 1276;

// The conclusion buffer holds 2,048 bytes with its NUL.
constexpr size_t kConclusionMax = 2047;

// Combo indexes of the result panel.
inline const char* const kAuthModeItems[] = {TARVOX_TEXT("Engine", "0:未知"),
                                             TARVOX_TEXT("Engine", "1:云认证"),
                                             TARVOX_TEXT("Engine", "2:本地认证")};
inline const char* const kAuthStateItems[] = {
    TARVOX_TEXT("Engine", "0:未知"), TARVOX_TEXT("Engine", "1:未认证"),
    TARVOX_TEXT("Engine", "2:已认证"), TARVOX_TEXT("Engine", "200:不能上外网"),
    TARVOX_TEXT("Engine", "253:临时放行")};
inline const char* const kOnlineStateItems[] = {
    TARVOX_TEXT("Engine", "0:未知"), TARVOX_TEXT("Engine", "1:需认证上网"),
    TARVOX_TEXT("Engine", "2:可以上网"), TARVOX_TEXT("Engine", "3:上不了网")};

// The result panel: what one diagnosis found, as the window shows it.
struct DetectPanel {
  std::string gateway;
  std::string dns;
  std::string deviceSn;
  std::string deviceId;
  std::string terminalIp;
  std::string terminalMac;
  std::string account;
  std::string ssid;
  std::string bssid;
  std::string signal;
  std::string rate;
  std::string channel;
  std::string installPosition;
  bool pingGateway = false;
  bool pingAuth = false;
  bool pingDownload = false;
  bool downloadLocal = false;
  bool pingInternet = false;
  int authMode = 0;
  int authState = 0;
  int onlineState = 0;
  std::string conclusion;
};

// Where a diagnosis reports: the fault-detection window, or tarvox-cli.
// Every call may come from the diagnosis worker and must not wait for a
// person.
class DetectFrontEnd {
 public:
  virtual ~DetectFrontEnd() = default;
  // A diagnosis started: the start button reads "正在检测中..." and is off.
  virtual void DetectStarted() = 0;
  // The worker takes a step ("DetectAuthState" ...).
  virtual void StepStarted(const char* /*name*/) {}
  // The panel is complete (Diagnosis::Panel()); the start button comes back.
  virtual void ShowDetectResult() = 0;
  // An OK/Cancel question; `answer` runs later, on any thread, true for OK.
  virtual void Ask(const std::string& text, std::function<void(bool)> answer) = 0;
  // A notice with the exclamation icon.
  virtual void Warn(const std::string& text) = 0;
  // The main window reads its adapter and addresses again (not forced).
  virtual void RecheckAddresses() {}
};

// Single-result probes of the path (an ICMP echo; tests may answer instead).
class DetectProbes {
 public:
  virtual ~DetectProbes() = default;
  // True when `host` (dotted or a name) answered an echo request.
  virtual bool Ping(const std::string& host) = 0;
  // The first IPv4 address of `name` as text, or nothing.
  virtual std::optional<std::string> Resolve(const std::string& name) = 0;
  // Ends every wait at once (the window closes).
  virtual void Abort() {}
};

// ICMP echo and the system resolver, with the adapter's DNS server as the
// second chance (its answer sets the engine's fallback flag).
std::unique_ptr<DetectProbes> MakeNetDetectProbes(CProcess& process);

// The fault diagnosis: a worker of its own runs the checks one after another
// against the gateway, the login and portal servers, the download servers and
// a public web host, fills the panel and writes a conclusion.
//
// Threads: Start() and Panel() from any thread; the steps run on the worker.
// Each network step goes through the engine's request pattern; its
// completion only keeps the reply, and everything else (reading, probes,
// questions, the Wi-Fi work) runs on the worker after the request lock is
// let go, so no engine request ever waits for a ping or a person. The panel
// sits behind m_panelMutex. Answers to questions arrive on any thread and are
// handed to the worker; once the diagnosis is destroyed they do nothing.
class Diagnosis {
 public:
  struct Services {
    CProcess* process = nullptr;
    DetectFrontEnd* frontEnd = nullptr;
    DetectProbes* probes = nullptr;
    WlanAccess* wlan = nullptr;  // null: no wireless service
    // The main window's account when the engine has none yet.
    std::function<std::string()> formAccount;
    // The authentication log, newest first.
    std::function<std::vector<std::string>()> authLog;
    // The access point's location query (blocks); null: none.
    std::function<std::string(uint32_t terminalIp)> apLocation;
    std::chrono::milliseconds addressRetryPause{500};
    std::chrono::milliseconds netTestRetryPause{500};
    std::chrono::milliseconds switchSettlePause{1000};
  };
  explicit Diagnosis(Services services);
  ~Diagnosis();
  Diagnosis(const Diagnosis&) = delete;
  Diagnosis& operator=(const Diagnosis&) = delete;

  // The start button: a new diagnosis.
  void Start();
  DetectPanel Panel() const;
  // The gateway address of the last diagnosis, dotted (the help page's ip).
  std::string GatewayText() const;
  // The adapter name of the last diagnosis.
  std::string AdapterName() const;

 private:
  struct Inputs {
    uint32_t gateway = 0;
    uint32_t dns = 0;
    uint32_t ip = 0;
    std::array<unsigned char, 6> mac{};
    bool dhcp = true;
    bool macChanged = false;
    int adapterType = 0;
    std::string adapterName;
    std::string account;
  };

  void Step(uint32_t code);
  void Post(uint32_t code);
  void ActionDetect();
  void DetectAuthState();
  void DetectAuthStatePortal();
  void DetectInternet();
  void DetectInternetPortal();
  void CheckPortalNet();
  void ProcessDetectAuthStateResponse(const std::string& body);
  void ProcessDetectAuthStatePortalResponse(const std::string& body);
  // One request in the engine's pattern; the reply, or nothing when the
  // engine stops.
  std::optional<ExchangeResult> Exchange(const char* event, const char* trace,
                                         const char* startFailTrace, const ExchangeRequest& req);
  void Authenticated();
  void NotAuthenticated(bool intranetOnly);
  void DownloadChecks();
  void DetectByPing();
  void FinishDetect();
  void SwitchHotspot();
  void AskRefresh();
  void CheckPingGw();
  void CheckPingAuth();
  void CheckPingDown();
  void CheckPingInternet();
  void CheckDownLocal();
  void ReadInputs(Inputs& in);
  void FillMissingAddress(Inputs& in);
  void SetConclusion(const std::string& text);
  void AppendConclusion(const std::string& text);
  std::string NeedsAuthenticationText();
  template <typename F>
  void EditPanel(F&& f) {
    std::scoped_lock lock(m_panelMutex);
    f(m_panel);
  }

  Services m_services;
  // Written by the worker only; the front end reads copies.
  mutable std::mutex m_panelMutex;
  DetectPanel m_panel;
  std::string m_conclusion;
  Inputs m_in;
  std::string m_gatewayText;
  // The diagnosis' own copies of the engine's login values.
  std::string m_gatewayId;
  std::string m_cloud;
  std::string m_stationSn;
  bool m_authStateAsked = false;
  bool m_pingFallbackDone = false;
  bool m_conclusionDone = false;
  int m_netTestRetries = 0;
  // Set when the diagnosis goes: a request in flight is given up.
  std::atomic<bool> m_closing{false};
  // Held by answers to questions, which post to the worker through it.
  struct Worker;
  std::shared_ptr<Worker> m_worker;
};

// The conclusion's fixed texts.
extern const char kConclusionRemark[];
extern const char kConclusionOnline[];
extern const char kConclusionNeedsAuth[];
extern const char kConclusionNetworkFault[];

}  // namespace tarvox
