// The main window's half of the conversation with the engine: every result
// the engine posts is answered by the session and shown here (UI thread).
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <cstdio>

#include "core/locks.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "engine/login/actions.h"
#include "engine/login/hosts.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/mainwindow/mainwindowlayout.h"
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"

namespace tarvox {
namespace {

// A message box that does not hold up the handler that shows it.
void Box(const std::string& text, int style) { AskRMessageBox(text, style, nullptr); }
// Looks up a string-table entry and turns it into a QString, for the game button's text and the
// timed prompt's caption.
QString Text(StringId id) { return QString::fromStdString(LoadStringById(id)); }

// The online clock's text after it is reset, written when an answer asks for the clock to be
// zeroed.
constexpr char kClockZero[] = "00 : 00 : 00";

}  // namespace

// ---- Results (UI thread) ----

void CTarvoxAssistDlg::Post(uint32_t code, intptr_t lParam) {
  // Once closing has begun, results are dropped here. Others are queued to the UI thread, and
  // because the window is the call's context object, a queued call is discarded if the window is
  // destroyed first.
  if (m_closing.load()) return;
  QMetaObject::invokeMethod(
      this, [this, code, lParam] { OnUserMessage(code, lParam); }, Qt::QueuedConnection);
}

void CTarvoxAssistDlg::OnUserMessage(uint32_t code, intptr_t lParam) {
  // Results already queued before shutdown are still delivered, so they are ignored here instead.
  if (m_shutDown) return;
  // The session turns the raw code and parameter into an Answer. Codes it does not know are only
  // logged, offset by kWmUser, and change nothing on screen.
  const Answer answer = m_session->Handle(code, lParam);
  if (!answer.known) {
    WriteLog(0, kLogInfo, "OnUserMessage: recv invalid msg %u", code - kWmUser);
    return;
  }
  WriteLog(0, kLogInfo, "OnUserMessage:recv msg %u", code - kWmUser);
  ApplyAnswer(answer);
  // Counts only results the session recognised and applied.
  ++m_resultsHandled;
}

// Notes without afterLines are logged before anything changes on screen, and the rest after all
// changes. Order matters: a forgotten network hides the game controls before a gameControls answer
// can show them again, and the clock is stopped before it is restarted or zeroed.
void CTarvoxAssistDlg::ApplyAnswer(const Answer& a) {
  if (a.handler) WriteLog(0, kLogInfo, "TarvoxAssistDlg::%s", a.handler);
  for (const LogNote& n : a.notes)
    if (!n.afterLines) WriteLog(0, n.level, "%s", n.text.c_str());
  if (a.changes.forgotNetwork) {
    // The game line's controls go with the network's game configuration.
    ShowGameControls(GameControlsAnswer{});
    m_authButton->show();
    WriteLog(0, kLogDebug, "g_stGameConfig off");
  }
  // Any view other than Keep first returns to the login view; Status then lays the status view
  // over it with the answer's outer status.
  if (a.view != View::Keep) ShowLoginView();
  if (a.view == View::Status) ShowStatusView(a.statusOuter);
  if (a.inputs == Switch::On) EnableInputs();
  if (a.inputs == Switch::Off) DisableInputs();
  if (a.statusRow == Switch::On) StatusRowOn();
  if (a.statusRow == Switch::Off) StatusRowOff();
  if (a.links) ShowLinks(*a.links);
  if (a.tray) ShowTrayLook(*a.tray);
  if (a.stopClock) stopClock();
  if (a.onlineStart) onlineStart();
  if (a.zeroClock) setOnlineClockText(QString::fromLatin1(kClockZero));
  // Each line goes to the status row or to the output pane, after the view has been switched.
  for (const AnswerLine& line : a.lines)
    Output(line.text, line.target == LineTarget::Status ? kOutputStatus : kOutputPane);
  if (a.authLog) m_authLog.AddAuthLog(a.authLog->code, a.authLog->text);
  if (a.buttonText) SetButtonText(*a.buttonText);
  if (a.buttonEnabled) EnableAuthButton(*a.buttonEnabled);
  if (a.heartbeatOnce) heartbeatTimerOnce();
  // The box does not block this handler; only the Warning style gets the warning icon, and any
  // other style is a plain OK box.
  if (a.box) Box(a.box->text, a.box->style == BoxStyle::Warning ? kMbIconWarning : kMbOk);
  if (a.timedPrompt) showTimedPrompt(*a.timedPrompt);
  // Called for every answer, whatever its followUp holds.
  m_controller->RunFollowUp(a.followUp);
  if (a.toTray) ToTray(TrayMove::Hide);
  // A check started by an answer is a foreground one, so the background-install flag is cleared
  // first.
  if (a.startVersionCheck) {
    m_backgroundInstall = false;
    startVersionCheck();
  }
  if (a.gameConfigNeeded) {
    m_controller->SetGameConfigNeeded();
    wakeTimer(kTimerGameConfig);
  }
  if (a.checkGameAccount) m_controller->StartGameAccountCheck();
  if (a.flushDns) m_services.http->FlushDns();
  if (a.rebuildGameFilterList) InitGameFilterList(m_gameLine->Config().filters);
  if (a.gameControls) ShowGameControls(*a.gameControls);
  if (a.gameButtonText) m_gameLineButton->setText(Text(*a.gameButtonText));
  // The service list and the game-filter list share one place: showing one hides the other.
  if (a.serviceListShown) {
    control(kIdcLabelService)->setVisible(*a.serviceListShown);
    m_service->setVisible(*a.serviceListShown);
    control(kIdcLabelGameFilter)->setVisible(!*a.serviceListShown);
    m_gameFilter->setVisible(!*a.serviceListShown);
  }
  if (a.gameButtonEnabled) m_gameLineButton->setEnabled(*a.gameButtonEnabled);
  for (const LogNote& n : a.notes)
    if (n.afterLines) WriteLog(0, n.level, "%s", n.text.c_str());
}

// Hiding the controls gives the auth button back its full-width rectangle. Showing them narrows it
// to share the row with the game button. An empty help URL keeps the link's earlier target.
void CTarvoxAssistDlg::ShowGameControls(const GameControlsAnswer& g) {
  // Kept apart from the button's visibility: a window hidden in the tray
  // shows no button, yet its tray menu offers the line.
  m_gameControlsShown = g.shown;
  if (!g.shown) {
    m_gameLineButton->hide();
    m_gameHelpLink->hide();
    m_authButton->setGeometry(mainwindow::kAuthButtonRect);
    return;
  }
  m_authButton->setGeometry(mainwindow::kAuthButtonGameRect);
  m_gameLineButton->setText(Text(g.buttonText));
  m_gameLineButton->show();
  m_gameHelpLink->show();
  if (!g.helpUrl.empty()) m_gameHelpLink->setUrl(QString::fromStdString(g.helpUrl));
}

// Visible windows with the same caption are closed first, so one prompt of a kind is on screen.
// The timer is owned by the box, so it dies with a box that is closed early. The box deletes
// itself when closed, and its follow-up runs only on OK while the window lives and is not closing.
void CTarvoxAssistDlg::showTimedPrompt(const TimedPrompt& prompt) {
  const QString caption = Text(prompt.caption);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w != this && w->isVisible() && w->windowTitle() == caption) w->close();
  }
  auto* box = new CRMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  MessageBoxRequest request;
  request.caption = caption;
  request.text = QString::fromStdString(prompt.text);
  request.style = kMbOk;
  box->setRequest(request);
  QTimer::singleShot(prompt.closeAfterMs, box, [box] { box->done(kIdNone); });
  QPointer<CTarvoxAssistDlg> self(this);
  const FollowUp onOk = prompt.onOk;
  connect(box, &QDialog::finished, box, [self, box, onOk](int) {
    CTarvoxAssistDlg* dlg = self.data();  // checked once, used as checked
    if (dlg == nullptr || dlg->m_closing.load() || box->answer().result != kIdOk) return;
    if (LoginController* controller = dlg->m_controller.get()) controller->RunFollowUp(onOk);
  });
  box->show();
}

// DNS is flushed on every start; startMode only adds a log line.
void CTarvoxAssistDlg::onlineStart() {
  m_services.http->FlushDns();
  if (m_settings.startMode) WriteLog(0, kLogInfo, "sendHeartbeat: no need\n");
  SetTimer(kTimerOnlineClock, kPeriodOnlineClockMs);
}

// Repeated calls start the heartbeat once; stopClock clears the flag so the next online period
// starts it again.
void CTarvoxAssistDlg::heartbeatTimerOnce() {
  if (m_heartbeatStarted) return;
  SetTimer(kTimerHeartbeat, kPeriodHeartbeatMs);
  m_heartbeatStarted = true;
}

void CTarvoxAssistDlg::stopClock() {
  KillTimer(kTimerHeartbeat);
  m_heartbeatStarted = false;
  KillTimer(kTimerOnlineClock);
}

}  // namespace tarvox
