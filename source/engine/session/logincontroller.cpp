#include "engine/session/logincontroller.h"

#include <cstdio>
#include <utility>

#include "core/locks.h"
#include "core/log.h"
#include "engine/login/actions.h"
#include "engine/login/adapterlist.h"
#include "engine/wifi/besthotspot.h"
#include "net/asynchttp.h"

namespace tarvox {
namespace {

std::string Quad(uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

bool InSession(EngineState state) {
  return state != EngineState::Idle && state != EngineState::OtherInternet;
}

}  // namespace

LoginController::LoginController(CProcess& process, EngineSink& sink, LoginFrontEnd& frontEnd)
    : m_process(process), m_sink(sink), m_frontEnd(frontEnd) {}

LoginController::~LoginController() { Shutdown(); }

void LoginController::Start() { m_process.startThreads(); }

void LoginController::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  m_closing.store(true);
  // Requests in flight end and the engine threads stop; the listener and
  // the workers end next, so nothing runs on once the front end goes.
  m_process.stopThreads();
  if (m_watch) m_watch->Cancel();
  if (m_listenThread.joinable()) m_listenThread.join();
  JoinWorkers(true);
}

// ---- Workers ----

void LoginController::StartWorker(const char* name, std::function<void()> body) {
  if (m_closing.load()) return;
  JoinWorkers(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::scoped_lock lock(m_workersMutex);
  WriteLog(0, kLogDebug, "StartWorker: %s", name);
  m_workers.push_back({std::thread([body = std::move(body), done] {
                         body();
                         done->store(true);
                       }),
                       done});
}

void LoginController::JoinWorkers(bool all) {
  std::list<Worker> finished;
  {
    std::scoped_lock lock(m_workersMutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (all || it->done->load()) {
        auto next = std::next(it);
        finished.splice(finished.end(), m_workers, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (Worker& w : finished) w.thread.join();
}

void LoginController::PressButton() {
  StartWorker("OnOKAction", [this] { StartOrStopLogin(); });
}

void LoginController::StartAutoLogin(bool userStarted) {
  StartWorker("OnOK2", [this, userStarted] { LoginOrLogout(userStarted); });
}

void LoginController::StartRecheck(bool always) {
  m_recheckFoundNothing.store(false);
  StartWorker("OnOK3", [this, always] { RecheckAddresses(always); });
}

void LoginController::StartLogout(LogoutReason reason) {
  StartWorker("endCert", [this, reason] { Logout(reason); });
}

void LoginController::ChangeAdapter() {
  if (InSession(m_process.getState())) {
    WriteLog(0, kLogInfo, "CTarvoxAssistDlg::OnSelchangeAdapter: endCert(2)");
    m_process.endCert(LogoutReason::AdapterChange);
  }
  StartAutoLogin(true);
}

void LoginController::CheckAddressChange() {
  if (m_sleeping.load()) {
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::CheckAddrChange System is Sleeping.");
    return;
  }
  // The flag is cleared by the re-check's own prelude, so a change that
  // arrives while it runs is seen at the next tick.
  ScopedProcessLock lock(LockId::AddrChange);
  if (m_addrChanged) StartRecheck(false);
}

void LoginController::CheckNow(CheckCause cause) { m_process.checkAuthState(cause); }

bool LoginController::AfterResume() {
  if (m_sleeping.load()) return false;
  if (AddressChanged()) {
    m_checkKeptAddresses.store(true);
    return true;
  }
  if (InSession(m_process.getState())) AskAboutSessionAfterResume();
  return false;
}

void LoginController::AskAboutSessionAfterResume() {
  // The minute check's question, asked now.
  WriteLog(0, kLogInfo, "OnPowerBroadcast: checkAuthState after resume.");
  m_process.checkAuthState(CheckCause::Timer);
}

void LoginController::RunFollowUp(FollowUp followUp) {
  switch (followUp) {
    case FollowUp::None:
      break;
    case FollowUp::Login:
      m_process.postCertAction(ACTION_CERT);
      break;
    case FollowUp::OfflinePrompt:
      m_process.postCheckAction(ACTION_CHECK_HBKICKREAUTH);
      break;
  }
}

// ---- Sequences ----

void LoginController::Prelude() {
  if (m_gameLine) {
    m_gameLine->CheckGameControl();
  } else {
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::BEGIN CheckGameControl");
    {
      // A game-configuration update in progress ends before the decision.
      ScopedProcessLock lock(LockId::GameConfig);
    }
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::END CheckGameControl");
  }
  {
    ScopedProcessLock lock(LockId::AddrChange);
    m_addrChanged = false;
  }
  WriteLog(0, kLogDebug, "m_netType=%u,g_adapterType=%u,m_Process.m_state=%u",
           static_cast<unsigned>(ToInt(m_process.Snapshot().netType)),
           static_cast<unsigned>(m_frontEnd.AdapterType()),
           static_cast<unsigned>(ToInt(m_process.getState())));
}

bool LoginController::StartStep(const char* caller, bool userStarted, bool userButton,
                                bool traced) {
  // The address re-check brackets each call with log lines, so a re-check
  // that stops somewhere shows where.
  auto trace = [&](const char* what) {
    if (traced) WriteLog(0, kLogInfo, "%s: %s", caller, what);
  };
  trace("begin GetService.");
  trace("end GetService.");
  trace("begin GetAdapter.");
  if (!m_frontEnd.HandSelectionsToEngine()) {
    WriteLog(0, kLogError, "%s: GetAdapter failed.", caller);
    if (userButton) m_frontEnd.Warn(StringId::FillAccountAndAdapter);
    return false;
  }
  trace("GetAdapter succeed.");
  trace("begin SaveSelect.");
  m_frontEnd.SaveSelections();
  trace("end SaveSelect.");
  trace("begin startCert.");
  m_process.startCert(userStarted);
  trace("end startCert.");
  return true;
}

void LoginController::EndStep() {
  m_process.endCert(LogoutReason::User);
  if (m_settingsChanged.exchange(false)) m_frontEnd.ApplyChangedSettings();
}

// A wireless adapter is moved to the best Tarvox hotspot in range; the new
// association and address arrive later through the address watch. A wired
// adapter (or one without the wireless service) gets the plug-in hint.
void LoginController::ConnectAttempt() {
  if (m_wlan && m_frontEnd.AdapterType() == kAdapterWireless) {
    const std::string adapter = m_process.Snapshot().address.adapterName;
    bool moving = false;
    {
      ScopedProcessLock lock(LockId::Wlan);
      moving = BestHotspot(*m_wlan, adapter, HotspotMode::MoveToBest);
    }
    m_sink.Post(moving ? MSG_CONNECT_TARVOX_ING : MSG_CONNECT_TARVOX_FAIL, 0);
    return;
  }
  m_sink.Post(MSG_CONNECT_TARVOX_FAIL, 0);
}

void LoginController::StartOrStopLogin() {
  Prelude();
  ScopedProcessLock lock(LockId::CertAction);
  const EngineState state = m_process.getState();
  if (m_process.Snapshot().netType == NetKind::Unknown) {
    ConnectAttempt();
  } else if (state == EngineState::Idle) {
    StartStep("CTarvoxAssistDlg::OnOKAction", true, true);
  } else if (state == EngineState::OtherInternet) {
    ConnectAttempt();
  } else {
    EndStep();
  }
}

void LoginController::LoginOrLogout(bool userStarted) {
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK2");
  Prelude();
  ScopedProcessLock lock(LockId::CertAction);
  if (InSession(m_process.getState())) {
    EndStep();
    return;
  }
  StartStep("CTarvoxAssistDlg::OnOK2", userStarted, false);
}

void LoginController::RecheckAddresses(bool always) {
  static constexpr char kName[] = "CTarvoxAssistDlg::OnOK3";
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK3");
  WriteLog(0, kLogInfo, "g_adapterType=%d", m_frontEnd.AdapterType());
  WriteLog(0, kLogInfo, "m_adapterTypeFromLocal=%d", m_process.AdapterTypeFromLocal());
  if (m_frontEnd.AdapterType() == kAdapterWireless) m_frontEnd.LocateAccessPoint();
  if (m_wlan && m_frontEnd.AdapterType() == kAdapterWireless) {
    // Refreshes what the fault detection shows about the hotspot.
    const std::string adapter = m_process.Snapshot().address.adapterName;
    ScopedProcessLock lock(LockId::Wlan);
    BestHotspot(*m_wlan, adapter, HotspotMode::EvaluateOnly);
  }
  Prelude();
  // Taken by every re-check, so that only the one a resume started asks.
  const bool afterResume = m_checkKeptAddresses.exchange(false);
  ScopedProcessLock lock(LockId::CertAction);
  const AddressRecord before = m_process.Snapshot().address;
  bool changed = true;
  WriteLog(0, kLogInfo, "%s: begin InitAdapterList.", kName);
  WriteLog(0, kLogInfo, "MainDialog InitAdapterList..");
  const bool haveAdapters = m_frontEnd.ReloadAdapters();
  WriteLog(0, kLogInfo, "%s: end InitAdapterList.", kName);
  bool foundNothing = true;
  if (!haveAdapters) {
    WriteLog(0, kLogWarn, "%s: Can't Find Adpater.", kName);
  } else {
    WriteLog(0, kLogWarn, "%s: Find Adpater.", kName);
    const EngineState state = m_process.getState();
    WriteLog(0, kLogWarn, "%s: m_Process.m_state=%d.", kName, ToInt(state));
    if (!InSession(state)) {
      foundNothing = !StartStep(kName, false, false, true);
    } else {
      WriteLog(0, kLogInfo, "%s: begin getAddress.", kName);
      if (!m_process.getAddress()) {
        WriteLog(0, kLogError, "%s:getAddress failed.", kName);
      } else {
        WriteLog(0, kLogInfo, "%s:getAddress succeed.", kName);
        const AddressRecord after = m_process.Snapshot().address;
        if (after.ip == 0 || after.gateway == 0) {
          WriteLog(0, kLogWarn, "%s:getAddress failed.", kName);
        } else {
          WriteLog(0, kLogInfo, "%s:getAddress valid.", kName);
          foundNothing = false;
          if (CompareAddresses(before, after, false) == AddressVerdict::Quiet) {
            changed = false;
            WriteLog(0, kLogWarn, "%s:getAddress ip/gateway not changed.", kName);
            if (afterResume && !always) {
              // The connection went and came back during the sleep with
              // the same addresses: the session may not have survived it.
              AskAboutSessionAfterResume();
            }
            if (!always) return;
          } else {
            WriteLog(0, kLogWarn, "%s:getAddress ip/gateway changed.", kName);
          }
          WriteLog(0, kLogWarn, "old_ip=%s,new_ip=%s", Quad(before.ip).c_str(),
                   Quad(after.ip).c_str());
          WriteLog(0, kLogWarn, "old_mask=%s,new_mask=%s", Quad(before.mask).c_str(),
                   Quad(after.mask).c_str());
          WriteLog(0, kLogWarn, "old_gateway=%s,new_gateway=%s", Quad(before.gateway).c_str(),
                   Quad(after.gateway).c_str());
          WriteLog(0, kLogWarn, "old_dns=%s,new_dns=%s", Quad(before.dns).c_str(),
                   Quad(after.dns).c_str());
          m_process.checkAuthState(CheckCause::AddressChange);
        }
      }
    }
  }
  if (changed) m_sink.Post(MSG_CERT_RESET, 0);
  if (m_settingsChanged.exchange(false)) m_frontEnd.ApplyChangedSettings();
  if (foundNothing) NoteEmptyRecheck();
}

void LoginController::NoteEmptyRecheck() {
  // Nothing was there to work on, so nothing holds back the next look: the
  // address that comes back after a sleep or a lost association is taken
  // up at once. One that came while this re-check was looking (after its
  // prelude took the flag) would otherwise wait for the front end's period.
  m_recheckFoundNothing.store(true);
  if (AddressChanged() && m_onAddressChange) m_onAddressChange();
}

bool LoginController::Login(bool userStarted) {
  ScopedProcessLock lock(LockId::CertAction);
  return StartStep("LoginController::Login", userStarted, false);
}

void LoginController::Logout(LogoutReason reason) {
  ScopedProcessLock lock(LockId::CertAction);
  m_process.endCert(reason);
  if (m_settingsChanged.exchange(false)) m_frontEnd.ApplyChangedSettings();
}

// ---- Game line ----

void LoginController::SetGameConfigNeeded() {
  ScopedProcessLock lock(LockId::GameConfig);
  m_gameConfigNeeded = true;
}

bool LoginController::GameConfigNeeded() const {
  ScopedProcessLock lock(LockId::GameConfig);
  return m_gameConfigNeeded;
}

void LoginController::GameConfigTick() {
  if (m_sleeping.load()) {
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::CheckAddrChange System is Sleeping.");
    return;
  }
  ScopedProcessLock lock(LockId::GameConfig);
  if (!std::exchange(m_gameConfigNeeded, false) || !m_gameLine) return;
  StartWorker("CheckGameConfig", [this] { m_gameLine->CheckGameConfig(); });
}

void LoginController::StartGameAccountCheck() {
  if (!m_gameLine) return;
  StartWorker("CheckGameAccount", [this] { m_gameLine->CheckGameAccount(); });
}

std::optional<StringId> LoginController::PressGameButton(int wirelessLineMode) {
  if (!m_gameLine) return StringId::GameLineUnsupported;
  const int adapterType = m_frontEnd.AdapterType();
  if (auto refusal = GameSwitchRefusal(m_gameLine->Config(), adapterType, wirelessLineMode))
    return refusal;
  StartWorker("GameSwitch", [this, wirelessLineMode] { m_gameLine->SwitchLine(wirelessLineMode); });
  return std::nullopt;
}

// ---- Address watch ----

void LoginController::WatchAddresses(std::unique_ptr<AddressWatch> watch,
                                     std::function<void()> changed) {
  m_watch = std::move(watch);
  m_onAddressChange = std::move(changed);
  if (!m_watch) {
    WriteLog(0, kLogError, "ListenIPThread: address changes cannot be watched.");
    return;
  }
  m_listenThread = std::thread([this] { Listen(); });
}

void LoginController::Listen() {
  // The HTTP library takes tens of milliseconds to load, more on a busy
  // machine. This thread has nothing else to do yet, and a client that waits
  // for its network should not pay it between the address and the login.
  HttpService::preload();
  while (m_watch->WaitForChange() == WatchResult::Changed) {
    WriteLog(0, kLogInfo, "ListenIPThread: network changed.");
    {
      ScopedProcessLock lock(LockId::AddrChange);
      m_addrChanged = true;
    }
    if (m_onAddressChange) m_onAddressChange();
  }
}

bool LoginController::AddressChanged() const {
  ScopedProcessLock lock(LockId::AddrChange);
  return m_addrChanged;
}

// ---- tarvox-cli's watch ----

WatchPlan::WatchPlan(Options options, Clock::time_point now)
    : m_options(options), m_pause(options.firstPause), m_nextCheck(now + options.interval) {
  m_options.longestPause = std::max(m_options.firstPause, m_options.longestPause);
}

WatchPlan::Clock::time_point WatchPlan::NextWake() const {
  return m_relogin ? std::min(*m_relogin, m_nextCheck) : m_nextCheck;
}

WatchPlan::Step WatchPlan::OnWake(Clock::time_point now) {
  Step step;
  if (m_relogin && now >= *m_relogin) {
    m_relogin.reset();
    step.login = true;
  }
  if (now >= m_nextCheck) {
    m_nextCheck = now + m_options.interval;
    if (m_online) step.check = CheckCause::Timer;
  }
  return step;
}

WatchPlan::Step WatchPlan::OnAddressChange(Clock::time_point now) {
  // The address moved: ask again at once, and log in if we were out. A
  // pause after failed logins ends here: what failed them (no address yet,
  // no route to the gateway) may be just what changed, and a user who has
  // just joined the network should not wait out the pause.
  Step step;
  if (m_online) {
    step.check = CheckCause::AddressChange;
  } else {
    m_relogin = now;
  }
  return step;
}

void WatchPlan::ScheduleLogin(Clock::time_point now) {
  if (!m_options.relogin || m_relogin) return;
  m_relogin = now + m_pause;
  m_pause = std::min(m_pause * 2, m_options.longestPause);
}

void WatchPlan::OnOutcome(Outcome outcome, Clock::time_point now, bool engineBusy) {
  switch (outcome) {
    case Outcome::Online:
      m_online = true;
      m_failurePending = false;
      m_pause = m_options.firstPause;
      m_relogin.reset();
      break;
    case Outcome::NeedCert:
    case Outcome::NoTarvox:
    case Outcome::Failed:
    case Outcome::Down:
    case Outcome::NoAddress:
    case Outcome::Refused:
      m_online = false;
      if (engineBusy) {
        m_failurePending = true;
      } else {
        ScheduleLogin(now);
      }
      break;
    default:
      break;
  }
}

void WatchPlan::OnSettled(Clock::time_point now) {
  if (m_failurePending && !m_online) ScheduleLogin(now);
  m_failurePending = false;
}

}  // namespace tarvox
