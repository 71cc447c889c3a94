#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/stringtable.h"
#include "engine/gameline/gameline.h"
#include "engine/login/links.h"
#include "engine/login/process.h"
#include "engine/login/traylook.h"

namespace tarvox {

// What a result notification means for the session, whatever shows it.
enum class Outcome {
  None,          // progress only
  Online,        // logged in (full or intranet-only access)
  Refused,       // the server said no (code and text in the lines)
  NoTarvox,      // no Tarvox network here
  NoAddress,     // the adapter has no usable address
  Failed,        // time-out, transport failure or an unreadable reply
  Down,          // on a Tarvox network, but the Internet is not reachable
  LoggedOut,
  LogoutFailed,
  NeedCert,      // the periodic check found the terminal put offline
};

// A line of the output: on the status line and in the pane, or in the pane
// only.
enum class LineTarget { Status, Pane };
struct AnswerLine {
  std::string text;
  LineTarget target = LineTarget::Status;
  bool operator==(const AnswerLine&) const = default;
};

// The window's two views: the login form, or the online time and scope.
enum class View { Keep, Login, Status };
enum class Switch { Keep, On, Off };

enum class BoxStyle { Plain, Warning };
struct AnswerBox {
  std::string text;
  BoxStyle style = BoxStyle::Plain;
  bool operator==(const AnswerBox&) const = default;
};

// What the front end does when the user answers yes.
enum class FollowUp {
  None,
  Login,          // start the login chain again (ACTION_CERT)
  OfflinePrompt,  // ask whether to log in again (ACTION_CHECK_HBKICKREAUTH)
};

// A box that closes itself; only a press on OK runs its follow-up. Open
// windows with the same caption close first.
struct TimedPrompt {
  StringId caption = StringId::CaptionTip;
  std::string text;
  int closeAfterMs = 0;
  FollowUp onOk = FollowUp::None;
};

// The game line's button and help link as a result wants them.
struct GameControlsAnswer {
  bool shown = false;
  StringId buttonText = StringId::GameLineEnter;
  std::string helpUrl;  // empty: the link keeps its target
};

struct AuthLogEntry {
  int code = 0;
  std::string text;
};

// A line for the window's log, written before the answer's output lines or
// after them.
struct LogNote {
  int level = 0;
  std::string text;
  bool afterLines = false;
};

// What the session changed in the engine while answering.
struct EngineChanges {
  std::optional<EngineState> state;
  bool forgotNetwork = false;  // network kind, gateway id and station serial
  std::optional<int> wirelessLineMode;  // 1 common line, 2 game line
  bool onlineTimeReset = false;
  std::optional<bool> certOk;
  std::optional<bool> outerNetOk;
};

// The whole answer to one result: the engine changes already made, the
// texts, and what a front end shows. The window applies it to its widgets;
// tarvox-cli prints its transcript and acts on the outcome.
struct Answer {
  bool known = true;  // false: no result of ours (logged and ignored)
  // The window's handler of the result ("OnMessageCertBegin"), for its log
  // line; null for results whose handling is not logged.
  const char* handler = nullptr;
  Outcome outcome = Outcome::None;
  EngineChanges changes;
  std::vector<AnswerLine> lines;
  std::vector<LogNote> notes;

  View view = View::Keep;
  bool statusOuter = false;  // the status view shows full Internet access
  Switch inputs = Switch::Keep;
  Switch statusRow = Switch::Keep;
  std::optional<StringId> buttonText;
  std::optional<bool> buttonEnabled;
  std::optional<TrayLook> tray;
  // The account links, built from the engine's values at that point of the
  // answer (the account name is the front end's to add).
  std::optional<LinkInputs> links;

  // Online clock and heartbeat timers.
  bool onlineStart = false;    // start the clock (and flush the DNS cache)
  bool heartbeatOnce = false;  // start the heartbeat timer unless it runs
  bool stopClock = false;
  bool zeroClock = false;      // show "00 : 00 : 00"
  bool flushDns = false;
  bool toTray = false;         // hide the window to the tray
  bool startVersionCheck = false;
  bool gameConfigNeeded = false;
  bool rebuildGameFilterList = false;
  bool checkGameAccount = false;  // start the account query of the game line
  std::optional<GameControlsAnswer> gameControls;
  std::optional<StringId> gameButtonText;
  std::optional<bool> gameButtonEnabled;
  // After a wired switch while no session runs: true shows the service
  // list (and hides the exits), false the reverse.
  std::optional<bool> serviceListShown;

  std::optional<AnswerBox> box;
  std::optional<TimedPrompt> timedPrompt;
  FollowUp followUp = FollowUp::None;  // to run at once
  std::optional<AuthLogEntry> authLog;

  // What a front end without widgets prints, in order: a progress text of
  // the disabled button, a box's text unless a line says the same, then
  // the lines.
  std::vector<std::string> Transcript() const;
};

// The one place that decides what each result means: it makes the engine
// changes and returns the answer. Runs on the front end's thread, one
// result at a time.
class Session {
 public:
  Session(CProcess& process, const DeploySettings& deploy) : m_process(process), m_deploy(deploy) {}
  Answer Handle(uint32_t code, intptr_t lParam);
  // The game line whose results this session answers (optional).
  void SetGameLine(GameLine* gameLine) { m_gameLine = gameLine; }

  // The next version check was asked for by the user (its failure is then
  // shown, not only logged).
  void SetManualVersionCheck(bool manual) { m_manualVersionCheck.store(manual); }
  bool ManualVersionCheck() const { return m_manualVersionCheck.load(); }

  // The account links' inputs as the engine's values stand now.
  static LinkInputs CurrentLinks(const CProcess& process, const DeploySettings& deploy);

  // The failure tip: the server's text with the site's phone numbers.
  static std::string FailureTip(const LoginSnapshot& s, bool portalNet,
                                const std::string& operatorNumber);

 private:
  void SetState(Answer& a, EngineState state);
  // A login attempt has ended: the engine rests in `state`, the button offers
  // `next` and can be pressed again, and the front end learns the outcome.
  void EndAttempt(Answer& a, EngineState state, StringId next, Outcome outcome);
  void ForgetNetwork(Answer& a);
  void RefreshTray(Answer& a);
  void CaptureLinks(Answer& a);
  void SetCertOk(Answer& a, bool certOk, bool outerNetOk);
  void ResetOnlineTime(Answer& a);
  void StatusView(Answer& a);
  void AfterOnline(Answer& a);
  bool HandleGameLine(uint32_t code, Answer& a);
  void ShowGameControls(Answer& a, StringId text);

  CProcess& m_process;
  const DeploySettings m_deploy;
  std::atomic<bool> m_manualVersionCheck{false};
  bool m_firstOnline = false;
  GameLine* m_gameLine = nullptr;
};

}  // namespace tarvox
