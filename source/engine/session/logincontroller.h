#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/stringtable.h"
#include "engine/gameline/gameline.h"
#include "engine/login/process.h"
#include "engine/session/session.h"
#include "platform/addresswatch.h"
#include "platform/wlan.h"

namespace tarvox {

// What the login controller borrows from its front end. Every call comes on
// a worker thread of the controller and must not wait for a person.
class LoginFrontEnd {
 public:
  virtual ~LoginFrontEnd() = default;
  // Hands the chosen service, exit and adapter to the engine; false when no
  // usable adapter is chosen.
  virtual bool HandSelectionsToEngine() = 0;
  // Remembers the choices of a login that starts.
  virtual void SaveSelections() {}
  // Reads the adapter table again and adopts its choice; false when the
  // table has no adapter.
  virtual bool ReloadAdapters() { return true; }
  // Settings saved during a session apply now.
  virtual void ApplyChangedSettings() {}
  // The adapter kind the front end decided (g_adapterType), for the log.
  virtual int AdapterType() { return 0; }
  // A warning for the user (the form is not filled in).
  virtual void Warn(StringId /*text*/) {}
  // Asks the access points of a wireless adapter's network where they are
  // (blocks for a few seconds).
  virtual void LocateAccessPoint() {}
};

// When to start, stop, re-check and log in again. Qt-free: the window and
// tarvox-cli both drive the engine through it.
//
// Threads: the sequences (the button, the automatic login, the address
// re-check) run on worker threads the controller starts and joins; each
// decides under the certification-action lock, so a decision never
// interleaves with a login or logout step of the engine. The address
// listener is a thread of its own; the flag it sets is read by the
// front end's timer tick (CheckAddressChange), under the address-change lock.
class LoginController {
 public:
  LoginController(CProcess& process, EngineSink& sink, LoginFrontEnd& frontEnd);
  ~LoginController();
  LoginController(const LoginController&) = delete;
  LoginController& operator=(const LoginController&) = delete;

  // Starts the engine threads.
  void Start();
  // Orderly end: no new worker, the engine stops, the listener and every
  // worker are joined. Runs once.
  void Shutdown();

  // ---- What the front end asks for (return at once) ----
  // The login button: log in, log out or look for a Tarvox network.
  void PressButton();
  // The automatic login at start-up (userStarted false) or after an adapter
  // change (true): log in when idle, else end the session first.
  void StartAutoLogin(bool userStarted);
  // The address re-check; `always` asks the gateway even when nothing moved.
  void StartRecheck(bool always);
  // True when the last re-check found no adapter or no usable address: the
  // change that brings one back need not wait for the front end's period.
  bool RecheckFoundNothing() const { return m_recheckFoundNothing.load(); }
  // Ends the session (the window's end-of-session command).
  void StartLogout(LogoutReason reason);
  // The user chose another adapter: the session on the old one ends and a
  // login on the new one follows.
  void ChangeAdapter();
  // The front end's address timer: a change seen by the listener starts a
  // re-check (not while the system sleeps).
  void CheckAddressChange();
  // The minute timer (and tarvox-cli): ask the engine whether the login holds.
  void CheckNow(CheckCause cause);
  // What an answer asks to run.
  void RunFollowUp(FollowUp followUp);
  // True while the engine has an action queued or running, so the result
  // just seen may still be followed by others (EngineSink::Settled says
  // when it is over).
  bool EngineBusy() const { return m_process.Busy(); }

  // ---- The same decisions, run on the calling thread ----
  // The button's sequence ("OnOKAction").
  void StartOrStopLogin();
  // The automatic sequence ("OK2").
  void LoginOrLogout(bool userStarted);
  // The re-check after an address change ("OK3").
  void RecheckAddresses(bool always);
  // A login with the selections the front end has handed over; false when
  // there is no usable adapter.
  bool Login(bool userStarted);
  // Ends the session.
  void Logout(LogoutReason reason);

  // Watches the adapters' addresses; `changed` (optional) runs on the
  // listener thread after each change, and on a re-check's worker when that
  // re-check found nothing while a change came in meanwhile.
  void WatchAddresses(std::unique_ptr<AddressWatch> watch, std::function<void()> changed = {});
  bool AddressChanged() const;
  void SetSleeping(bool sleeping) { m_sleeping.store(sleeping); }
  bool Sleeping() const { return m_sleeping.load(); }
  // The system has resumed (call after SetSleeping(false)). A gateway
  // forgets a terminal it has not heard from, so a session that was online
  // before the sleep is asked about now rather than at the next minute's
  // check. True when the addresses changed during the sleep: the front end
  // is to re-check them now (CheckAddressChange), and that re-check asks
  // about the session if they came back as they were.
  bool AfterResume();
  // The settings dialog saved: the next logout or re-check applies them.
  void SetSettingsChanged() { m_settingsChanged.store(true); }
  // The wireless service for the hotspot choice; set before Start. Without
  // it a wireless adapter is treated as a wired one.
  void SetWlan(WlanAccess* wlan) { m_wlan = wlan; }

  // ---- The game line ----
  // Its controls are checked before every sequence; without one they stay
  // hidden. Set before Start.
  void SetGameLine(GameLine* gameLine) { m_gameLine = gameLine; }
  // A result or the engine asks for the configuration again.
  void SetGameConfigNeeded();
  bool GameConfigNeeded() const;
  // The front end's 2 s timer: a configuration asked for is requested now
  // (not while the system sleeps).
  void GameConfigTick();
  void StartGameAccountCheck();
  // The game button: why it may not switch now, else the switch starts.
  std::optional<StringId> PressGameButton(int wirelessLineMode);

 private:
  void StartWorker(const char* name, std::function<void()> body);
  void JoinWorkers(bool all);
  void Prelude();
  bool StartStep(const char* caller, bool userStarted, bool userButton, bool traced = false);
  void EndStep();
  void ConnectAttempt();
  void Listen();
  void NoteEmptyRecheck();
  void AskAboutSessionAfterResume();

  CProcess& m_process;
  EngineSink& m_sink;
  LoginFrontEnd& m_frontEnd;
  WlanAccess* m_wlan = nullptr;

  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_settingsChanged{false};
  std::atomic<bool> m_sleeping{false};
  std::atomic<bool> m_recheckFoundNothing{false};
  std::atomic<bool> m_checkKeptAddresses{false};  // set by a resume
  bool m_addrChanged = false;  // under the address-change lock
  GameLine* m_gameLine = nullptr;
  bool m_gameConfigNeeded = false;  // under the game-configuration lock
  bool m_shutDown = false;

  std::unique_ptr<AddressWatch> m_watch;
  std::function<void()> m_onAddressChange;
  std::thread m_listenThread;

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex m_workersMutex;
  std::list<Worker> m_workers;
};

// tarvox-cli's watch: when to check and when to log in again, with a pause
// that doubles after every failed attempt. Time comes from the caller.
class WatchPlan {
 public:
  using Clock = std::chrono::steady_clock;
  struct Options {
    std::chrono::seconds interval{60};
    std::chrono::seconds firstPause{5};
    std::chrono::seconds longestPause{300};
    bool relogin = true;
  };
  struct Step {
    bool login = false;
    std::optional<CheckCause> check;
  };

  WatchPlan(Options options, Clock::time_point now);
  // When the caller should come back at the latest.
  Clock::time_point NextWake() const;
  // The time has come: what to do now.
  Step OnWake(Clock::time_point now);
  // The addresses moved.
  Step OnAddressChange(Clock::time_point now);
  // A result's outcome; `engineBusy`: the engine may still follow a failure
  // up (a probe was queued), so it is judged once the engine has settled.
  void OnOutcome(Outcome outcome, Clock::time_point now, bool engineBusy = false);
  // The engine has nothing more queued or running.
  void OnSettled(Clock::time_point now);
  bool Online() const { return m_online; }
  std::optional<Clock::time_point> LoginDue() const { return m_relogin; }

 private:
  void ScheduleLogin(Clock::time_point now);

  Options m_options;
  std::chrono::seconds m_pause;
  bool m_online = false;
  bool m_failurePending = false;
  Clock::time_point m_nextCheck;
  std::optional<Clock::time_point> m_relogin;
};

}  // namespace tarvox
