// What the main window shows: the output pane and status line, the login
// and status views, the button, the links, the tray look and the heights.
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
#include <ctime>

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
#include "frontend/qt/windowresources.h"

#include "frontend/qt/mainwindow/mainwindowlayout.h"

namespace tarvox {

using namespace mainwindow;

// ---- Display routines ----

void CTarvoxAssistDlg::Output(const std::string& text, int mode) {
  // Any thread may call this: off the UI thread the call is queued to the dialog's thread with
  // copies of the text and mode, and returns at once.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, text, mode] { Output(text, mode); }, Qt::QueuedConnection);
    return;
  }
  ScopedProcessLock lock(LockId::Log);
  // Past the limit the whole pane is replaced by a single notice line and counting restarts at 1;
  // a text with embedded newlines counts every line, so "a\nb" adds 2.
  if (m_outputLines > kOutputMaxLines) {
    m_outputText = QString::fromStdString(FormatString(StringId::OutputCleared, kOutputMaxLines));
    m_outputLines = 1;
  }
  const QString line = QString::fromStdString(text);
  // Every text goes to the pane; the status mode also puts it on the status line.
  if (mode == kOutputStatus) m_statusLine->setText(line);
  m_outputText += QLatin1Char('\n') + line;
  m_outputLines += 1 + static_cast<int>(line.count(QLatin1Char('\n')));
  m_output->setPlainText(m_outputText);
  m_output->moveCursor(QTextCursor::End);
  m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
  WriteLog(0, kLogDebug, "Output(): %s", text.c_str());
}

QString CTarvoxAssistDlg::statusText() const { return m_statusLine->text(); }

// Toggle is resolved first: a minimised or hidden window is shown, any other is hidden.
void CTarvoxAssistDlg::ToTray(TrayMove how) {
  if (how == TrayMove::Toggle) how = (isMinimized() || !isVisible()) ? TrayMove::Show : TrayMove::Hide;
  if (how == TrayMove::Show) {
    showNormal();
    raise();
    activateWindow();
    return;
  }
  if (m_trayAvailable) {
    hide();
  } else {
    // Without a tray a hidden window could not be brought back.
    showMinimized();
  }
}

void CTarvoxAssistDlg::ChangeTrayIcon() {
  const LoginSnapshot s = m_Process->Snapshot();
  ShowTrayLook(TrayLookFor(s.state, IsKnown(s.netType)));
}

// The icon and tip are stored even without a tray icon, and are only applied to one that exists.
void CTarvoxAssistDlg::ShowTrayLook(const TrayLook& look) {
  m_trayIconId = look.icon;
  m_trayTip = Text(look.tip);
  if (m_tray) {
    m_tray->setIcon(WindowIcon(m_trayIconId));
    m_tray->setToolTip(m_trayTip);
  }
}

void CTarvoxAssistDlg::UpdateLinks() { ShowLinks(Session::CurrentLinks(*m_Process, m_services.deploy)); }

// The lock is held only while the user name and the recharge URL are read or written, not while
// the links are built or the widgets set.
void CTarvoxAssistDlg::ShowLinks(LinkInputs in) {
  {
    std::scoped_lock lock(m_shared);
    in.userName = m_engineUserName;
  }
  const AccountLinks links = BuildAccountLinks(in);
  m_registerLink->setUrl(QString::fromStdString(links.registerUrl));
  m_forgotLink->setUrl(QString::fromStdString(links.forgotUrl));
  m_rechargeLink->setUrl(QString::fromStdString(links.rechargeUrl));
  m_bindLink->setUrl(QString::fromStdString(links.bindUrl));
  m_gameHelpLink->setUrl(QString::fromStdString(links.gameHelpUrl));
  std::scoped_lock lock(m_shared);
  m_rechargeUrl = links.rechargeUrl;
}

void CTarvoxAssistDlg::ShowLoginView() {
  for (int id : {kIdcLabelOnline, kIdcOnlineTime, kIdcLabelScope, kIdcScopeOuter, kIdcScopeInner,
                 kIdcLabelHint, kIdcHint}) {
    control(id)->hide();
  }
  // Which line's authentication mode counts depends on the adapter type; mode 1 shows the service
  // choice, any other shows the game filter.
  const int lineMode = m_Process->AdapterType() == kAdapterWireless ? m_Process->WirelessAuthMode()
                                                                    : m_Process->WiredAuthMode();
  const bool services = lineMode == 1;
  control(kIdcLabelService)->setVisible(services);
  m_service->setVisible(services);
  control(kIdcLabelGameFilter)->setVisible(!services);
  m_gameFilter->setVisible(!services);
  for (int id : {kIdcLabelAccount, kIdcLabelPassword, kIdcLabelAdapter, kIdcAccount, kIdcPassword,
                 kIdcAdapter, kIdcSavePwd, kIdcForgot, kIdcRegister, kIdcBind}) {
    control(id)->show();
  }
  EnableInputs();
}

// Outer shows only the outer scope and drops the status row; inner shows the inner scope and the
// hint and brings the status row back.
void CTarvoxAssistDlg::ShowStatusView(bool outer) {
  for (int id : {kIdcLabelAccount, kIdcLabelPassword, kIdcLabelService, kIdcLabelGameFilter,
                 kIdcLabelAdapter, kIdcAccount, kIdcPassword, kIdcService, kIdcGameFilter,
                 kIdcAdapter, kIdcSavePwd, kIdcForgot, kIdcRegister, kIdcBind}) {
    control(id)->hide();
  }
  for (int id : {kIdcLabelOnline, kIdcOnlineTime, kIdcLabelScope}) control(id)->show();
  control(kIdcScopeOuter)->setVisible(outer);
  for (int id : {kIdcScopeInner, kIdcLabelHint, kIdcHint}) control(id)->setVisible(!outer);
  if (outer) {
    StatusRowOff();
  } else {
    StatusRowOn();
  }
}

void CTarvoxAssistDlg::EnableInputs() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_account, m_password, m_service, m_gameFilter, m_adapter}) {
    w->setEnabled(true);
  }
}

void CTarvoxAssistDlg::DisableInputs() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_account, m_password, m_service, m_gameFilter, m_adapter}) {
    w->setEnabled(false);
  }
}

void CTarvoxAssistDlg::SetButtonText(StringId stringId) { m_authButton->setText(Text(stringId)); }

void CTarvoxAssistDlg::EnableAuthButton(bool on) { m_authButton->setEnabled(on); }

// The current height is taken as the full one; normal ends where the output pane starts and
// compact where the status line starts.
void CTarvoxAssistDlg::measureHeights() {
  const int clientTop = clientRect().top();
  m_fullHeight = height();
  m_normalHeight = clientTop + kOutputRect.top();
  m_compactHeight = clientTop + kStatusLineRect.top();
}

void CTarvoxAssistDlg::setWindowHeight(int h) { setFixedSize(width(), h); }

// From the normal or compact height the window grows to full; only at full height does it shrink,
// and then to normal.
void CTarvoxAssistDlg::ToggleOutputPane() {
  if (height() < m_fullHeight) {
    setWindowHeight(m_fullHeight);
    m_outputToggle->setText(Text(StringId::OutputHide));
  } else {
    setWindowHeight(m_normalHeight);
    m_outputToggle->setText(Text(StringId::OutputShow));
  }
}

// Below the normal height the window returns to normal, otherwise it becomes compact; StatusRowOn
// and StatusRowOff flip only when the flag differs, so repeated calls change nothing.
void CTarvoxAssistDlg::ToggleStatusRow() {
  m_showStatus.store(!m_showStatus.load());
  setWindowHeight(height() < m_normalHeight ? m_normalHeight : m_compactHeight);
}

void CTarvoxAssistDlg::StatusRowOn() {
  if (!m_showStatus.load()) ToggleStatusRow();
}

void CTarvoxAssistDlg::StatusRowOff() {
  if (m_showStatus.load()) ToggleStatusRow();
}

}  // namespace tarvox
