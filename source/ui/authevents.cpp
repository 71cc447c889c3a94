// The main window's half of the conversation with the engine: the sequences
// that start and end logins (worker threads) and the handlers of the results
// the engine posts (UI thread).
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "core/locks.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "engine/actions.h"
#include "engine/hosts.h"
#include "net/hostprobe.h"
#include "ui/kit/rbutton.h"
#include "ui/kit/rmessagebox.h"
#include "ui/tarvoxassistdlg.h"

namespace tarvox {
namespace {

// A message box that does not hold up the handler that shows it.
void Box(const std::string& text, int style) { AskRMessageBox(text, style, nullptr); }
void Box(StringId textId, int style) { Box(LoadStringById(textId), style); }
QString Text(StringId id) { return QString::fromStdString(LoadStringById(id)); }

constexpr char kClockZero[] = "00 : 00 : 00";

}  // namespace

// ---- Sequences (worker threads) ----

void CTarvoxAssistDlg::sequencePrelude() {
  // The empty scope takes the GameConfig lock and lets it go at once, so the sequence waits while
  // a game-configuration tick holds it.
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::BEGIN CheckGameControl");
  { ScopedProcessLock lock(LockId::GameConfig); }
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::END CheckGameControl");
  {
    ScopedProcessLock lock(LockId::AddrChange);
    // Every sequence clears the flag here, so a login the user starts also drops a pending address
    // re-check.
    m_addrChanged = false;
  }
  WriteLog(0, kLogDebug, "m_netType=%u,g_adapterType=%u,m_Process.m_state=%u",
           static_cast<unsigned>(ToInt(m_Process->Snapshot().netType)),
           static_cast<unsigned>(m_adapterType.load()),
           static_cast<unsigned>(ToInt(m_Process->getState())));
}

// caller only labels the log line. A failed adapter lookup warns the user only when the auth
// button started the step; otherwise the step ends silently, before the selection is saved or a
// login starts.
void CTarvoxAssistDlg::startStep(const char* caller, bool userStarted, bool userButton) {
  GetService();
  if (!GetAdapter()) {
    WriteLog(0, kLogError, "%s: GetAdapter failed.", caller);
    if (userButton) Box(StringId::FillAccountAndAdapter, kMbIconWarning);
    return;
  }
  saveSelect(m_form.Get());
  m_Process->startCert(userStarted);
}

void CTarvoxAssistDlg::endStep() {
  m_Process->endCert(LogoutReason::User);
  // Runs on a worker, so settings saved during the session are re-read afterwards on the UI thread
  // through a queued call; exchange clears the flag so they are applied once.
  if (m_settingsChanged.exchange(false)) {
    QMetaObject::invokeMethod(
        this, [this] { ReadConfigAndApply(); }, Qt::QueuedConnection);
  }
}

void CTarvoxAssistDlg::connectAttempt() {
  // Moving a wireless adapter to the best Tarvox hotspot needs the WLAN
  // service; without it both kinds of adapter get the plug-in hint.
  Post(MSG_CONNECT_TARVOX_FAIL, 0);
}

void CTarvoxAssistDlg::OnOKAction() {
  sequencePrelude();
  // The CertAction lock is held through the decision and the start or end it leads to, so
  // sequences that take it never act on the engine at the same time.
  ScopedProcessLock lock(LockId::CertAction);
  const EngineState state = m_Process->getState();
  // An unknown network type goes to the connect path before the state is looked at, even when
  // idle.
  if (m_Process->Snapshot().netType == NetKind::Unknown) {
    connectAttempt();
  } else if (state == EngineState::Idle) {
    startStep("CTarvoxAssistDlg::OnOKAction", true, true);
  } else if (state == EngineState::OtherInternet) {
    connectAttempt();
  } else {
    endStep();
  }
}

void CTarvoxAssistDlg::OnOK2(bool userStarted) {
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK2");
  sequencePrelude();
  ScopedProcessLock lock(LockId::CertAction);
  const EngineState state = m_Process->getState();
  // Unlike OnOKAction, the network type is not checked and OtherInternet starts a login instead of
  // the connect path; any other busy state ends the session.
  if (state != EngineState::Idle && state != EngineState::OtherInternet) {
    endStep();
    return;
  }
  startStep("CTarvoxAssistDlg::OnOK2", userStarted, false);
}

namespace {

std::string Quad(uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return text;
}

}  // namespace

void CTarvoxAssistDlg::OnOK3(bool always) {
  static constexpr char kName[] = "CTarvoxAssistDlg::OnOK3";
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK3");
  WriteLog(0, kLogInfo, "g_adapterType=%d", m_adapterType.load());
  WriteLog(0, kLogInfo, "m_adapterTypeFromLocal=%d", m_Process->AdapterTypeFromLocal());
  // On a wireless adapter the hotspot data of the fault detection would be
  // refreshed here; that needs the WLAN service, which this client has not.
  sequencePrelude();
  ScopedProcessLock lock(LockId::CertAction);
  // Taken before the adapter list is read again, so the comparison covers whatever the refresh
  // changes.
  const AddressRecord before = m_Process->Snapshot().address;
  // Stays true on every path but a quiet comparison, so an empty adapter list, a start from idle
  // or a failed address read all post MSG_CERT_RESET.
  bool changed = true;
  WriteLog(0, kLogInfo, "%s: begin InitAdapterList.", kName);
  WriteLog(0, kLogInfo, "MainDialog InitAdapterList..");
  const AdapterListResult list = readAdapters();
  adoptAdapters(list);
  WriteLog(0, kLogInfo, "%s: end InitAdapterList.", kName);
  if (list.entries.empty()) {
    WriteLog(0, kLogWarn, "%s: Can't Find Adpater.", kName);
  } else {
    WriteLog(0, kLogWarn, "%s: Find Adpater.", kName);
    const EngineState state = m_Process->getState();
    WriteLog(0, kLogWarn, "%s: m_Process.m_state=%d.", kName, ToInt(state));
    if (state == EngineState::Idle || state == EngineState::OtherInternet) {
      startStep(kName, false, false);
    } else {
      WriteLog(0, kLogInfo, "%s: begin getAddress.", kName);
      if (!m_Process->getAddress()) {
        WriteLog(0, kLogError, "%s:getAddress failed.", kName);
      } else {
        WriteLog(0, kLogInfo, "%s:getAddress succeed.", kName);
        const AddressRecord after = m_Process->Snapshot().address;
        if (after.ip == 0 || after.gateway == 0) {
          WriteLog(0, kLogWarn, "%s:getAddress failed.", kName);
        } else {
          WriteLog(0, kLogInfo, "%s:getAddress valid.", kName);
          if (CompareAddresses(before, after, false) == AddressVerdict::Quiet) {
            changed = false;
            WriteLog(0, kLogWarn, "%s:getAddress ip/gateway not changed.", kName);
            // When nothing changed and always is false the sequence ends here, skipping the reset
            // message and any pending settings re-read; with always set it logs the addresses and
            // re-checks the auth state, still without the reset message.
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
          m_Process->checkAuthState(CheckCause::AddressChange);
        }
      }
    }
  }
  if (changed) Post(MSG_CERT_RESET, 0);
  if (m_settingsChanged.exchange(false)) {
    QMetaObject::invokeMethod(
        this, [this] { ReadConfigAndApply(); }, Qt::QueuedConnection);
  }
}

void CTarvoxAssistDlg::CheckAddrChange() {
  // While asleep the flag stays set, so the re-check runs at the first tick after resume.
  if (m_sleeping.load()) {
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::CheckAddrChange System is Sleeping.");
    return;
  }
  // The flag is cleared by the re-check's own prelude, so a change that
  // arrives while it runs is seen at the next tick.
  ScopedProcessLock lock(LockId::AddrChange);
  if (m_addrChanged) StartWorker("OnOK3", [this] { OnOK3(false); });
}

// ---- Results (UI thread) ----

void CTarvoxAssistDlg::Post(uint32_t code, intptr_t lParam) {
  // Callable from any thread: the handler is queued to the window's thread, Qt drops it if the
  // window is destroyed first, and nothing new is queued once closing has begun.
  if (m_closing.load()) return;
  QMetaObject::invokeMethod(
      this, [this, code, lParam] { OnUserMessage(code, lParam); }, Qt::QueuedConnection);
}

void CTarvoxAssistDlg::OnUserMessage(uint32_t code, intptr_t lParam) {
  // Messages queued before Shutdown but delivered after it are dropped here.
  if (m_shutDown) return;
  const Answer answer = m_session->Handle(code, lParam);
  if (!answer.known) {
    // Codes are logged relative to kWmUser.
    WriteLog(0, kLogInfo, "OnUserMessage: recv invalid msg %u", code - kWmUser);
    return;
  }
  WriteLog(0, kLogInfo, "OnUserMessage:recv msg %u", code - kWmUser);
  ApplyAnswer(answer);
  ++m_resultsHandled;
}

void CTarvoxAssistDlg::ApplyAnswer(const Answer& a) {
  // Order matters: notes not marked afterLines are logged first and the rest last, around the view
  // change, output lines and prompts. Any view but Keep first resets to the login view, and Status
  // then switches on to the status view.
  if (a.handler) WriteLog(0, kLogInfo, "TarvoxAssistDlg::%s", a.handler);
  for (const LogNote& n : a.notes)
    if (!n.afterLines) WriteLog(0, n.level, "%s", n.text.c_str());
  if (a.changes.forgotNetwork) {
    // The game line's controls go with the network's game configuration.
    m_gameLineButton->hide();
    control(kIdcGameHelp)->hide();
    m_authButton->show();
    WriteLog(0, kLogDebug, "g_stGameConfig off");
  }
  if (a.view != View::Keep) ShowLoginView();
  if (a.view == View::Status) ShowStatusView(a.statusOuter);
  if (a.inputs == Switch::On) EnableInputs();
  if (a.inputs == Switch::Off) DisableInputs();
  if (a.statusRow == Switch::On) StatusRowOn();
  if (a.statusRow == Switch::Off) StatusRowOff();
  if (a.links) ShowLinks(*a.links);
  if (a.tray) ShowTrayLook(*a.tray);
  // Stopping comes before onlineStart, so an answer carrying both restarts the online timer
  // instead of leaving it stopped.
  if (a.stopClock) stopClock();
  if (a.onlineStart) onlineStart();
  if (a.zeroClock) setOnlineClockText(QString::fromLatin1(kClockZero));
  for (const AnswerLine& line : a.lines)
    Output(line.text, line.target == LineTarget::Status ? kOutputStatus : kOutputPane);
  if (a.authLog) m_authLog.AddAuthLog(a.authLog->code, a.authLog->text);
  if (a.buttonText) SetButtonText(*a.buttonText);
  if (a.buttonEnabled) EnableAuthButton(*a.buttonEnabled);
  if (a.heartbeatOnce) heartbeatTimerOnce();
  if (a.box) Box(a.box->text, a.box->style == BoxStyle::Warning ? kMbIconWarning : kMbOk);
  if (a.timedPrompt) showTimedPrompt(*a.timedPrompt);
  // This follow-up runs right away; the one inside a timed prompt waits for that box's OK.
  runFollowUp(a.followUp);
  if (a.toTray) ToTray(TrayMove::Hide);
  if (a.startVersionCheck) startVersionCheck();
  if (a.gameConfigNeeded) m_gameConfigNeeded.store(true);
  if (a.flushDns) FlushDnsCache();
  if (a.rebuildGameFilterList) InitGameFilterList(m_gameExits);
  for (const LogNote& n : a.notes)
    if (n.afterLines) WriteLog(0, n.level, "%s", n.text.c_str());
}

void CTarvoxAssistDlg::runFollowUp(FollowUp f) {
  switch (f) {
    case FollowUp::None:
      break;
    case FollowUp::Login:
      m_Process->postCertAction(ACTION_CERT);
      break;
    case FollowUp::OfflinePrompt:
      m_Process->postCheckAction(ACTION_CHECK_HBKICKREAUTH);
      break;
  }
}

void CTarvoxAssistDlg::showTimedPrompt(const TimedPrompt& prompt) {
  const QString caption = Text(prompt.caption);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Closes any other visible top-level window with the same caption, so a repeated prompt
    // replaces the earlier one instead of stacking.
    if (w != this && w->isVisible() && w->windowTitle() == caption) w->close();
  }
  auto* box = new CRMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  MessageBoxRequest request;
  request.caption = caption;
  request.text = QString::fromStdString(prompt.text);
  request.style = kMbOk;
  box->setRequest(request);
  // The timer is tied to the box, so it is dropped if the box closes first; on expiry the box ends
  // with kIdNone, which runs no follow-up.
  QTimer::singleShot(prompt.closeAfterMs, box, [box] { box->done(kIdNone); });
  QPointer<CTarvoxAssistDlg> self(this);
  const FollowUp onOk = prompt.onOk;
  // self is a QPointer, so the follow-up is skipped when the window is gone or closing, and it
  // runs only when the user chose OK.
  connect(box, &QDialog::finished, box, [self, box, onOk](int) {
    if (self && !self->m_closing.load() && box->answer().result == kIdOk) self->runFollowUp(onOk);
  });
  box->show();
}

void CTarvoxAssistDlg::onlineStart() {
  FlushDnsCache();
  if (m_settings.startMode) WriteLog(0, kLogInfo, "sendHeartbeat: no need\n");
  SetTimer(kTimerOnlineClock, kPeriodOnlineClockMs);
}

void CTarvoxAssistDlg::heartbeatTimerOnce() {
  // SetTimer restarts a running timer, so without this guard each answer asking for the heartbeat
  // would push its first tick back.
  if (m_heartbeatStarted) return;
  SetTimer(kTimerHeartbeat, kPeriodHeartbeatMs);
  m_heartbeatStarted = true;
}

void CTarvoxAssistDlg::stopClock() {
  KillTimer(kTimerHeartbeat);
  // Clears the guard so the next heartbeatTimerOnce starts the timer again.
  m_heartbeatStarted = false;
  KillTimer(kTimerOnlineClock);
}

}  // namespace tarvox
