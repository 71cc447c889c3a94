// The main window's timers and what each tick does.
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <ctime>

#include "core/catalogue.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/profile.h"
#include "core/stringtable.h"
#include "engine/login/hosts.h"
#include "engine/login/links.h"
#include "engine/login/traylook.h"
#include "frontend/qt/account/accountdlg.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/urlopener.h"
#include "frontend/qt/mainwindow/singleinstance.h"
#include "frontend/qt/mainwindow/tarvoxassistapp.h"
#include "frontend/qt/update/updatewindows.h"
#include "frontend/qt/windowresources.h"

#include "frontend/qt/mainwindow/mainwindowlayout.h"

namespace tarvox {

using namespace mainwindow;

// ---- Timers ----

namespace {

// Whole-minute periods ride on the state check's own wake-up.
bool RidesOnCheck(int id, int periodMs) {
  // Timers whose period is a whole multiple of the state check's period, other than the state
  // check itself, are counted in check ticks instead of getting a QTimer of their own; a period of
  // three check periods becomes periodTicks 3.
  return id != kTimerAuthCheck && periodMs > 0 && periodMs % kPeriodAuthCheckMs == 0;
}

}  // namespace

void CTarvoxAssistDlg::SetTimer(int id, int periodMs) {
  // Clearing the id first keeps it in only one of the minute, resting and running sets, whichever
  // the new period and due state choose.
  KillTimer(id);
  if (RidesOnCheck(id, periodMs)) {
    MinuteTimer& t = m_minuteTimers[id];
    t.periodTicks = periodMs / kPeriodAuthCheckMs;
    // The first tick nearest to a full period from now.
    const auto check = m_timers.find(kTimerAuthCheck);
    // The time left until the next check tick; when the check timer is absent or stopped, a full
    // check period is assumed.
    const int untilCheck = check != m_timers.end() && check->second->isActive()
                               ? check->second->remainingTime()
                               : kPeriodAuthCheckMs;
    // With check period P, periodMs 3P and the next check in P/4: (3P - P/4 + P/2) / P + 1 = 3 + 1
    // = 4 ticks, so it fires at 3.25P rather than 2.25P, the one nearer to 3P.
    t.ticksLeft = std::max(
        1, (periodMs - untilCheck + kPeriodAuthCheckMs / 2) / kPeriodAuthCheckMs + 1);
    return;
  }
  // The QTimer for an id is created once, parented to the dialog, and reused by every later
  // SetTimer, so each id has one connection to OnTimer.
  QTimer*& timer = m_timers[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    timer->setObjectName(QString::number(id));
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  timer->setInterval(periodMs);
  // A timer that is not due keeps its interval but does not run; it is recorded as resting, with
  // the moment it began, until wakeTimer finds it due.
  if (timerDue(id)) {
    timer->start();
  } else {
    m_restingTimers[id] = periodMs;
    m_restingSince[id] = std::chrono::steady_clock::now();
    // The clock also records the value it stopped at, so the wake-up can add the seconds that
    // passed unseen.
    if (id == kTimerOnlineClock) restOnlineClock();
  }
}

// The QTimer object stays in m_timers, only stopped, so SetTimer can restart it.
void CTarvoxAssistDlg::KillTimer(int id) {
  m_minuteTimers.erase(id);
  m_restingTimers.erase(id);
  const auto it = m_timers.find(id);
  if (it != m_timers.end()) it->second->stop();
}

// Minute and resting timers count as active even though no QTimer is running for them.
bool CTarvoxAssistDlg::IsTimerActive(int id) const {
  if (m_minuteTimers.count(id) != 0 || m_restingTimers.count(id) != 0) return true;
  const auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive();
}

// Whether a timer should really run now: the address and game configuration timers only while the
// controller reports work, and never without a controller; the online clock only while the window
// is shown and not minimised.
bool CTarvoxAssistDlg::timerDue(int id) const {
  switch (id) {
    case kTimerAddrChange:
      return m_controller && m_controller->AddressChanged();
    case kTimerGameConfig:
      return m_controller && m_controller->GameConfigNeeded();
    case kTimerOnlineClock:
      return isVisible() && !isMinimized();
    default:
      return true;
  }
}

// Only a timer that is resting is restarted, so showEvent and changeEvent can call this on every
// event; a killed or running timer is left alone.
void CTarvoxAssistDlg::wakeTimer(int id) {
  const auto resting = m_restingTimers.find(id);
  // A wake-up queued before the window shut down starts nothing.
  if (m_shutDown || resting == m_restingTimers.end() || !timerDue(id)) return;
  // Measured before the entry is erased; m_restingSince keeps its old value but is only read for
  // ids that are resting.
  const auto rested = std::chrono::steady_clock::now() - m_restingSince[id];
  m_restingTimers.erase(resting);
  if (id != kTimerOnlineClock) {
    // A resting id always has a QTimer, since only SetTimer and restTimerIfIdle rest timers and
    // both do it for ids in m_timers.
    m_timers.at(id)->start();
    // An address check that rested a whole period would have ticked by now
    // and found nothing: the tick that finds the change is due at once. One
    // that rested less waits a full period from now, so re-checks are never
    // closer than a period. (The game configuration keeps its period: asked
    // at once it would hold the request lock in the middle of the login
    // that the same answer started.)
    if (id == kTimerAddrChange && rested >= std::chrono::milliseconds(m_timers.at(id)->interval()))
      OnTimer(id);
    return;
  }
  // The seconds that passed unseen count all the same: since the clock
  // stopped, or, when a reply set the online time meanwhile, since the
  // last state check that could have asked for it.
  const int shown = m_Process->Snapshot().onlineTime;
  const auto since = shown == m_clockRestingValue
                         ? m_clockRestingSince
                         : std::max(m_clockRestingSince, m_lastCheckTick);
  const auto unseen = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - since);
  // Rounded to the nearest second: shown 100 and unseen 2600 ms give (2600 + 500) / 1000 = 3, so
  // 103.
  const int n = shown + static_cast<int>((unseen.count() + 500) / 1000);
  m_Process->SetOnlineTime(n);
  setOnlineClockText(QString::fromStdString(FormatOnlineClock(n)));
  m_timers.at(id)->start();
}

// Called after each address, game configuration and clock tick and on window state changes: a
// running timer that is no longer due stops and rests with its interval, and a missing, stopped or
// still due one is left as it is.
void CTarvoxAssistDlg::restTimerIfIdle(int id) {
  const auto it = m_timers.find(id);
  if (it == m_timers.end() || !it->second->isActive() || timerDue(id)) return;
  it->second->stop();
  m_restingTimers[id] = it->second->interval();
  m_restingSince[id] = std::chrono::steady_clock::now();
  if (id == kTimerOnlineClock) restOnlineClock();
}

void CTarvoxAssistDlg::restOnlineClock() {
  m_clockRestingSince = std::chrono::steady_clock::now();
  m_clockRestingValue = m_Process->Snapshot().onlineTime;
}

void CTarvoxAssistDlg::minuteTimersTick() {
  // Each state check tick counts every minute timer down; one at zero is reloaded with periodTicks
  // and fired after the loop, so OnTimer cannot change the map while it is being walked.
  std::vector<int> due;
  for (auto& [id, t] : m_minuteTimers) {
    if (--t.ticksLeft > 0) continue;
    t.ticksLeft = t.periodTicks;
    due.push_back(id);
  }
  // A tick may set or kill timers.
  for (int id : due) OnTimer(id);
}

void CTarvoxAssistDlg::showEvent(QShowEvent* event) {
  CRDialog::showEvent(event);
  wakeTimer(kTimerOnlineClock);
}

// After a state change only one of the two calls acts, since both test timerDue: a restored window
// wakes the clock, a minimised one rests it.
void CTarvoxAssistDlg::changeEvent(QEvent* event) {
  CRDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  wakeTimer(kTimerOnlineClock);
  restTimerIfIdle(kTimerOnlineClock);
}

void CTarvoxAssistDlg::OnTimer(int id) {
  switch (id) {
    // A single tray click starts this timer; if no double click kills it first, the delayed tick
    // toggles the window once, and onTrayDoubleClick also kills the timer so it fires only once.
    case kTimerTrayClick:
      onTrayDoubleClick();
      break;
    case kTimerAuthCheck:
      // This stamp is what wakeTimer counts unseen clock seconds from when a reply changed the
      // online time while the clock was resting.
      m_lastCheckTick = std::chrono::steady_clock::now();
      m_controller->CheckNow(CheckCause::Timer);
      minuteTimersTick();
      break;
    case kTimerOnlineClock:
      onlineClockTick();
      restTimerIfIdle(id);
      break;
    case kTimerHeartbeat:
      if (m_settings.startMode) WriteLog(0, kLogInfo, "sendHeartbeat: no need\n");
      break;
    case kTimerDeleteLogs:
      DeleteOldLogs();
      break;
    case kTimerMemoryTrim:
      memoryTrimTick();
      break;
    case kTimerVersionCheck:
      // A check started by the timer is marked as neither manual nor user asked and installs in
      // the background.
      m_session->SetManualVersionCheck(false);
      m_backgroundInstall = true;
      startVersionCheck();
      break;
    case kTimerAddrChange:
      m_controller->CheckAddressChange();
      restTimerIfIdle(id);
      break;
    case kTimerDiskSpace:
      diskSpaceTick();
      break;
    case kTimerGameConfig:
      gameConfigTick();
      restTimerIfIdle(id);
      break;
    default:
      break;
  }
}

// Each tick adds one to the stored online time and shows it formatted.
void CTarvoxAssistDlg::onlineClockTick() {
  const int n = m_Process->Snapshot().onlineTime + 1;
  m_Process->SetOnlineTime(n);
  setOnlineClockText(QString::fromStdString(FormatOnlineClock(n)));
}

void CTarvoxAssistDlg::memoryTrimTick() {
  // Hidden in the tray counts as minimised.
  if (MemoryTrimAllowed(isMinimized() || !isVisible(), m_Process->getState())) {
    m_services.platform->TrimMemory();
  }
}

void CTarvoxAssistDlg::diskSpaceTick() {
  // One warning at a time: an unanswered one still says it all.
  if (m_diskWarningOpen) return;
  // Free space is checked on the program folder, or on the root folder when that is empty.
  const std::string where = m_services.programDir.empty() ? "/" : m_services.programDir;
  if (!DiskSpaceLow(m_services.platform->FreeDiskBytes(where))) return;
  m_diskWarningOpen = true;
  // The answer may come after the dialog is gone; the guarded pointer then makes the callback do
  // nothing.
  QPointer<CTarvoxAssistDlg> self(this);
  AskRMessageBox(CatalogText("Engine", kDiskSpaceLowText), kMbIconWarning, [self](int) {
    CTarvoxAssistDlg* dlg = self.data();  // checked once, used as checked
    if (dlg == nullptr) return;
    dlg->m_diskWarningOpen = false;
    dlg->ToTray(TrayMove::Show);
  });
}

void CTarvoxAssistDlg::gameConfigTick() { m_controller->GameConfigTick(); }

bool CTarvoxAssistDlg::startVersionCheck() {
  ++m_versionChecks;
  WriteLog(0, kLogInfo, "version check %d requested (manual %d)", m_versionChecks,
           m_session->ManualVersionCheck() ? 1 : 0);
  // Both flags are copied now, so later changes to m_backgroundInstall or the manual flag cannot
  // change how this check's decision is handled.
  const bool background = m_backgroundInstall;
  const bool userAsked = !background && m_session->ManualVersionCheck();
  return updates().StartCheck(this, [this, background, userAsked](const VersionDecision& d) {
    onVersionDecision(d, background, userAsked);
  });
}

// Built on first use only; the data folder falls back to the program folder, launching and opening
// URLs fail quietly without a platform, and exiting ends the dialog only while it still exists.
UpdateService& CTarvoxAssistDlg::updates() {
  if (!m_updates) {
    UpdateService::Services s;
    s.process = m_Process.get();
    s.http = m_services.http;
    s.deploy = m_services.deploy;
    s.dataDir = GetAppPaths().dataDir.empty() ? m_services.programDir : GetAppPaths().dataDir;
    s.executableName = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    Platform* platform = m_services.platform;
    s.launch = [platform](const std::vector<std::string>& argv) {
      return platform != nullptr && platform->StartProgram(argv);
    };
    s.openUrl = [platform](const std::string& url) {
      if (platform != nullptr) platform->OpenUrl(url);
    };
    QPointer<CTarvoxAssistDlg> self(this);
    s.exitClient = [self] {
      if (self) self->EndDialog();
    };
    m_updates = std::make_unique<UpdateService>(std::move(s));
  }
  return *m_updates;
}

void CTarvoxAssistDlg::onVersionDecision(const VersionDecision& d, bool background,
                                         bool userAsked) {
  DeliverVersionDecision(
      d, false, [this](uint32_t code) { OnUserMessage(code, 0); },
      [&] { updates().PromptAndInstall(d, background, this, userAsked); });
}

void CTarvoxAssistDlg::setOnlineClockText(const QString& text) { m_onlineTime->setText(text); }

// Qt reports a double click after its first click's Trigger, so the Trigger's timer is killed by
// the double click and the window toggles once, either at once or after the tray click delay.
void CTarvoxAssistDlg::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      SetTimer(kTimerTrayClick, kPeriodTrayClickMs);
      break;
    case QSystemTrayIcon::DoubleClick:
      onTrayDoubleClick();
      break;
    default:
      break;
  }
}

void CTarvoxAssistDlg::onTrayDoubleClick() {
  KillTimer(kTimerTrayClick);
  ToTray(TrayMove::Toggle);
}

}  // namespace tarvox
