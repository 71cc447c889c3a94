// The main window's timers and what each tick does.
#include "ui/tarvoxassistdlg.h"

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
#include <ctime>

#include "core/locks.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/profile.h"
#include "core/stringtable.h"
#include "engine/hosts.h"
#include "net/hostprobe.h"
#include "ui/accountdlg.h"
#include "ui/kit/hyperlink.h"
#include "ui/kit/rbutton.h"
#include "ui/kit/rmessagebox.h"
#include "ui/kit/urlopener.h"
#include "engine/links.h"
#include "ui/singleinstance.h"
#include "ui/tarvoxassistapp.h"
#include "engine/traylook.h"
#include "ui/updatewindows.h"
#include "ui/windowresources.h"

#include "ui/mainwindowlayout.h"

namespace tarvox {

using namespace mainwindow;

// ---- Timers ----

void CTarvoxAssistDlg::SetTimer(int id, int periodMs) {
  // operator[] leaves a null slot for a new id, so each id gets one QTimer, made on first use and
  // parented to the window; start on a running timer restarts its period, so calling this again
  // for kTimerTrayClick pushes its tick back by a full period.
  QTimer*& timer = m_timers[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    timer->setObjectName(QString::number(id));
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  timer->start(periodMs);
}

// Stops without deleting, so SetTimer reuses the object; an id never set is ignored.
void CTarvoxAssistDlg::KillTimer(int id) {
  const auto it = m_timers.find(id);
  if (it != m_timers.end()) it->second->stop();
}

bool CTarvoxAssistDlg::IsTimerActive(int id) const {
  const auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive();
}

// Runs on the UI thread for each tick; ids with no case are ignored. A tray click arms
// kTimerTrayClick, so a lone click toggles the window once its period passes, while a double click
// toggles at once and disarms it.
void CTarvoxAssistDlg::OnTimer(int id) {
  switch (id) {
    case kTimerTrayClick:
      onTrayDoubleClick();
      break;
    case kTimerAuthCheck:
      m_controller->CheckNow(CheckCause::Timer);
      break;
    case kTimerOnlineClock:
      onlineClockTick();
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
      m_session->SetManualVersionCheck(false);
      // A timed check counts as automatic, and whatever it finds is handled as a background
      // install.
      m_backgroundInstall = true;
      startVersionCheck();
      break;
    case kTimerAddrChange:
      m_controller->CheckAddressChange();
      break;
    case kTimerDiskSpace:
      diskSpaceTick();
      break;
    case kTimerGameConfig:
      gameConfigTick();
      break;
    default:
      break;
  }
}

void CTarvoxAssistDlg::onlineClockTick() {
  // The count lives in the engine's snapshot and goes up by one per tick; the text is formatted
  // from the new count.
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
  // An empty program directory checks the root file system instead.
  const std::string where = m_services.programDir.empty() ? "/" : m_services.programDir;
  if (!DiskSpaceLow(m_services.platform->FreeDiskBytes(where))) return;
  // Set before the box opens and cleared only by its callback, so ticks meanwhile return early;
  // the QPointer keeps the callback from touching a window already gone.
  m_diskWarningOpen = true;
  QPointer<CTarvoxAssistDlg> self(this);
  AskRMessageBox(kDiskSpaceLowText, kMbIconWarning, [self](int) {
    if (!self) return;
    self->m_diskWarningOpen = false;
    self->ToTray(TrayMove::Show);
  });
}

// Skipped while the system sleeps; otherwise it takes the same lock that the login sequences take
// briefly in their prelude, and clears the pending request unanswered.
void CTarvoxAssistDlg::gameConfigTick() {
  if (m_controller->Sleeping()) {
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::CheckAddrChange System is Sleeping.");
    return;
  }
  ScopedProcessLock lock(LockId::GameConfig);
  // The game line asks for its configuration here once it exists; until
  // then the request is only taken off.
  m_gameConfigNeeded.exchange(false);
}

void CTarvoxAssistDlg::startVersionCheck() {
  ++m_versionChecks;
  WriteLog(0, kLogInfo, "version check %d requested (manual %d)", m_versionChecks,
           m_session->ManualVersionCheck() ? 1 : 0);
  // Read at request time, so a later change of m_backgroundInstall does not alter how this check's
  // result is handled.
  const bool background = m_backgroundInstall;
  updates().StartCheck(this, [this, background](const VersionDecision& d) {
    onVersionDecision(d, background);
  });
}

UpdateService& CTarvoxAssistDlg::updates() {
  // Built once, on first use; dataDir falls back to the program directory when the app paths give
  // none, and launch reports failure when there is no platform.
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
    // Ends the window through EndDialog, which skips the exit question, and does nothing once the
    // window is gone.
    s.exitClient = [self] {
      if (self) self->EndDialog();
    };
    m_updates = std::make_unique<UpdateService>(std::move(s));
  }
  return *m_updates;
}

void CTarvoxAssistDlg::onVersionDecision(const VersionDecision& d, bool background) {
  switch (d.verdict) {
    case VersionVerdict::Fail:
      // Failure and newest go through OnUserMessage as if the engine had posted them.
      OnUserMessage(MSG_VERSION_CHECK_FAIL, 0);
      break;
    case VersionVerdict::Newest:
      OnUserMessage(MSG_VERSION_CHECK_NEWEST, 0);
      break;
    case VersionVerdict::Update:
      if (!background) {
        // An earlier prompt's update window goes first; only our own.
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* window = qobject_cast<CAutoUpdateDlg*>(w)) window->close();
      }
      updates().PromptAndInstall(d, background, this);
      break;
    case VersionVerdict::Nothing:
      break;
  }
}

void CTarvoxAssistDlg::setOnlineClockText(const QString& text) { m_onlineTime->setText(text); }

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
