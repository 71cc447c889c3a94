// The main window's menus and commands: the tray menu, the caption and
// window menus, the buttons, and the windows they open.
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
#include "frontend/qt/kit/uitext.h"
#include "frontend/qt/kit/urlopener.h"
#include "frontend/qt/mainwindow/mainwindowlayout.h"
#include "frontend/qt/mainwindow/singleinstance.h"
#include "frontend/qt/mainwindow/tarvoxassistapp.h"
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"
#include "frontend/qt/update/updatewindows.h"
#include "frontend/qt/windowresources.h"

namespace tarvox {

using namespace mainwindow;

// Each action carries its command id as both object name and data, and triggering it sends that id
// to OnCommand. A text that loads empty adds no action, and the helper then returns nullptr.
void CTarvoxAssistDlg::createMenus() {
  auto add = [this](QMenu* menu, int id, const QString& text) {
    if (text.isEmpty()) return static_cast<QAction*>(nullptr);
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::number(id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
  };
  m_trayMenu = new QMenu(this);
  m_trayMenu->setObjectName(QStringLiteral("136"));
  add(m_trayMenu, kCmdConnect, UiText("TarvoxAssist", "认证上网(&C)\tALT+C"));
  add(m_trayMenu, kCmdShowHide, UiText("TarvoxAssist", "显示/隐藏(&S)\tALT+S"));
  add(m_trayMenu, kCmdGameLine, Text(StringId::GameLineEnter));
  m_trayMenu->addSeparator();
  add(m_trayMenu, kCmdAccountInfo, Text(StringId::AccountInfo));
  add(m_trayMenu, kCmdDetect, Text(StringId::FaultDetection));
  add(m_trayMenu, kCmdPing, Text(StringId::PingTool));
  add(m_trayMenu, kCmdSettings, UiText("TarvoxAssist", "设置(&P)\tALT+P"));
  add(m_trayMenu, kCmdPortalAuth, UiText("TarvoxAssist", "进入本地认证"))->setCheckable(true);
  m_trayMenu->addSeparator();
  add(m_trayMenu, kCmdHelp, UiText("TarvoxAssist", "帮助(&H)\tALT+H"));
  add(m_trayMenu, kCmdCheckUpdate, UiText("TarvoxAssist", "检查更新(&U)\tALT+U"));
  add(m_trayMenu, kCmdOpenLog, UiText("TarvoxAssist", "查看日志(&L)\tALT+L"));
  add(m_trayMenu, kCmdAbout, UiText("TarvoxAssist", "关于(&A)\tALT+A"));
  m_trayMenu->addSeparator();
  add(m_trayMenu, kCmdExit, UiText("TarvoxAssist", "退出(&X)\tALT+X"));
  // The tray menu's texts and checks are refreshed each time it is about to show, and the window
  // is activated at the same moment.
  connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
    PrepareTrayMenu();
    activateWindow();
  });

  m_captionMenu = new QMenu(this);
  m_captionMenu->setObjectName(QStringLiteral("138"));
  add(m_captionMenu, kCmdAccountInfo, Text(StringId::AccountInfo));
  add(m_captionMenu, kCmdDetect, Text(StringId::FaultDetection));
  add(m_captionMenu, kCmdPing, Text(StringId::PingTool));
  add(m_captionMenu, kCmdSettings, UiText("TarvoxAssist", "设置(&P)\tALT+P"));
  add(m_captionMenu, kCmdPortalAuth, UiText("TarvoxAssist", "进入本地认证"))->setCheckable(true);
  add(m_captionMenu, kCmdStatusRow, Text(StringId::ShowStatusRow))->setCheckable(true);
  m_captionMenu->addSeparator();
  add(m_captionMenu, kCmdHelp, UiText("TarvoxAssist", "帮助(&H)\tALT+H"));
  add(m_captionMenu, kCmdCheckUpdate, UiText("TarvoxAssist", "检查更新(&U)\tALT+U"));
  add(m_captionMenu, kCmdOpenLog, UiText("TarvoxAssist", "查看日志(&L)\tALT+L"));
  add(m_captionMenu, kCmdAbout, UiText("TarvoxAssist", "关于(&A)\tALT+A"));
  // The checks follow m_portalAuth and m_showStatus, which can change elsewhere, so they are set
  // again each time the menu opens.
  connect(m_captionMenu, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : m_captionMenu->actions()) {
      if (a->data().toInt() == kCmdPortalAuth) a->setChecked(m_portalAuth);
      if (a->data().toInt() == kCmdStatusRow) a->setChecked(m_showStatus.load());
    }
  });

  // The window menu: what the system menu of the window offers beside its
  // own items. Texts that load empty add nothing.
  m_windowMenu = new QMenu(this);
  m_windowMenu->setObjectName(QStringLiteral("window"));
  m_windowMenu->addSeparator();
  add(m_windowMenu, kSysAccountInfo, Text(StringId::AccountInfo));
  m_windowMenu->addSeparator();
  add(m_windowMenu, kSysSettings, Text(StringId::SettingsMenu));
  add(m_windowMenu, kSysDetect, Text(StringId::FaultDetection));
  add(m_windowMenu, kSysPing, Text(StringId::PingTool));
  add(m_windowMenu, kSysGameLine, Text(StringId::GameLineEnter));
  m_windowMenu->addSeparator();
  add(m_windowMenu, kSysAbout, Text(StringId::About));
  add(m_windowMenu, kSysHelp, Text(StringId::HelpMenu));
  add(m_windowMenu, kSysCheckUpdate, Text(StringId::CheckUpdateMenu));
  add(m_windowMenu, kSysOpenLog, Text(StringId::OpenLogMenu));
  add(m_windowMenu, kSysStatusRow, Text(StringId::ShowStatusRow));
}

// The line mode comes from the auth mode of the current adapter's kind, wireless or wired. A mode
// of 1 offers to enter the game line and any other mode offers to leave it. When the state and
// network type give no connect text, the default connect text stays.
void CTarvoxAssistDlg::PrepareTrayMenu() {
  const LoginSnapshot s = m_Process->Snapshot();
  const int lineMode = m_Process->AdapterType() == kAdapterWireless ? m_Process->WirelessAuthMode()
                                                                    : m_Process->WiredAuthMode();
  for (QAction* a : m_trayMenu->actions()) {
    switch (a->data().toInt()) {
      case kCmdConnect: {
        const std::optional<StringId> text = TrayConnectItemText(s.state, s.netType);
        a->setText(text ? Text(*text) : UiText("TarvoxAssist", "认证上网(&C)\tALT+C"));
        break;
      }
      case kCmdGameLine:
        // The game line is offered only where its configuration allows it.
        a->setEnabled(m_gameControlsShown);
        a->setText(Text(lineMode == 1 ? StringId::GameLineEnter : StringId::GameLineLeave));
        break;
      case kCmdPortalAuth:
        a->setChecked(m_portalAuth);
        break;
      default:
        break;
    }
  }
}


// ---- Commands ----

void CTarvoxAssistDlg::OnCommand(int id) {
  // Button ids, menu ids and window-menu ids reach the same handlers; ids not listed here are only
  // logged.
  switch (id) {
    case kIdcAuth:
    case kCmdConnect:
      OnOK();
      break;
    case kIdcExit:
    case kCmdExit:
      OnCancel();
      break;
    case kIdcOutputToggle:
      ToggleOutputPane();
      break;
    // The pane starts over with the welcome text, counted as one line.
    case kIdcClear:
      m_outputText = Text(StringId::Welcome);
      m_outputLines = 1;
      m_output->setPlainText(m_outputText);
      break;
    case kIdcHelp:
    case kCmdHelp:
    case kSysHelp:
      OnHelp();
      break;
    case kCmdOpenLog:
    case kSysOpenLog:
      OnOpenLog();
      break;
    case kCmdAccountInfo:
    case kSysAccountInfo:
      OnAccountInfo();
      break;
    // Dialogs are looked up by their menu command id whichever id asked for them, so factories
    // must be registered under the kCmd ids.
    case kIdcDetect:
    case kCmdDetect:
    case kSysDetect:
      openDialog(kCmdDetect);
      break;
    case kCmdPing:
    case kSysPing:
      openDialog(kCmdPing);
      break;
    case kIdcSettings:
    case kCmdSettings:
    case kSysSettings:
      openDialog(kCmdSettings);
      break;
    case kCmdAbout:
    case kSysAbout:
      openDialog(kCmdAbout);
      break;
    // The session is told this check was asked for, and the check is run in the foreground.
    case kCmdCheckUpdate:
    case kSysCheckUpdate:
      m_session->SetManualVersionCheck(true);
      m_backgroundInstall = false;
      // The user asked: a check still running is worth a word.
      if (!startVersionCheck()) ShowRMessageBox(UpdateCheckRunningText(), kMbIconInformation, this);
      break;
    case kIdcGameLine:
    case kCmdGameLine:
    case kSysGameLine:
      OnGameButton();
      break;
    // The new mode is reported on the status row and saved as "1" or "0", so it persists across
    // runs.
    case kCmdPortalAuth:
      m_portalAuth = !m_portalAuth;
      Output(LoadStringById(m_portalAuth ? StringId::LocalAuthMode : StringId::CloudAuthMode),
             kOutputStatus);
      m_config.WriteString(kParameters, "PortalAuth", m_portalAuth ? "1" : "0");
      break;
    case kCmdStatusRow:
    case kSysStatusRow:
      ToggleStatusRow();
      break;
    case kCmdShowHide:
      ToTray(TrayMove::Toggle);
      break;
    default:
      WriteLog(0, kLogDebug, "OnCommand: unknown command %d", id);
      break;
  }
}

// The form is copied into m_form first, because the controller's worker threads read the fields
// from there and not from the widgets.
void CTarvoxAssistDlg::OnOK() {
  syncForm();
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK");
  m_controller->PressButton();
}

// Only an OK answer confirms; Cancel or closing the box keeps the program running.
bool CTarvoxAssistDlg::ConfirmExit() {
  return ShowRMessageBox(Text(StringId::CloseConfirm), kMbOkCancel | kMbIconQuestion, this) == kIdOk;
}

void CTarvoxAssistDlg::OnCancel() {
  if (ConfirmExit()) EndDialog();
}

// A missing help file and a failed open both end in the same warning.
void CTarvoxAssistDlg::OnHelp() {
  const std::string path = m_services.programDir + "help.chm";
  if (!QFileInfo::exists(QString::fromStdString(path)) || !m_services.platform->OpenUrl(path)) {
    ShowRMessageBox(Text(StringId::NoHelpFile), kMbIconWarning, this);
  }
}

void CTarvoxAssistDlg::OnOpenLog() {
  // The writer reopens its file at its next line.
  CloseLogFile();
  // The log file is named after the current time, so this opens the file of the current period.
  const std::string path = m_services.logDir + LogFileNameFor(std::time(nullptr));
  if (!QFileInfo::exists(QString::fromStdString(path)) || !m_services.platform->OpenUrl(path)) {
    ShowRMessageBox(Text(StringId::NoLogFile), kMbIconWarning, this);
  }
}

void CTarvoxAssistDlg::OnAccountInfo() {
  CAccountDlg dialog(m_Process->GameAccountRecord(), this);
  RunModal(dialog);
}

// A refusal is shown as a warning and leaves the button as it is. On acceptance the button stays
// disabled until an answer sets it enabled again.
void CTarvoxAssistDlg::OnGameButton() {
  const std::optional<StringId> refusal = m_controller->PressGameButton(m_Process->WirelessAuthMode());
  if (refusal) {
    ShowRMessageBox(Text(*refusal), kMbIconWarning, this);
    return;
  }
  m_gameLineButton->setEnabled(false);
}

// When the window stands at its full height with the output pane open, the pane is folded for the
// dialog's lifetime and reopened after it closes.
int CTarvoxAssistDlg::RunModal(QDialog& dialog) {
  const bool collapse = height() >= m_fullHeight;
  if (collapse) ToggleOutputPane();
  const int result = dialog.exec();
  if (collapse) ToggleOutputPane();
  return result;
}

// Registering a command again replaces its factory.
void CTarvoxAssistDlg::SetDialogFactory(int command, DialogFactory factory) {
  m_dialogFactories[command] = std::move(factory);
}

// A missing or empty factory only logs. A factory may also return no dialog, and then nothing is
// shown. The dialog is destroyed when this returns.
void CTarvoxAssistDlg::openDialog(int command) {
  const auto it = m_dialogFactories.find(command);
  if (it == m_dialogFactories.end() || !it->second) {
    WriteLog(0, kLogInfo, "OnCommand: command %d has no window in this build", command);
    return;
  }
  std::unique_ptr<QDialog> dialog = it->second(*this);
  if (dialog) RunModal(*dialog);
}

// Centres the menu under the cursor: a menu 200 wide opened at x 500 starts at x 400,
// kMenuBelowCursor pixels below the cursor.
void CTarvoxAssistDlg::showMenuCentred(QMenu* menu, QPoint globalPos) {
  const QSize size = menu->sizeHint();
  menu->popup(QPoint(globalPos.x() - size.width() / 2, globalPos.y() + kMenuBelowCursor));
}

// Minimising sends the window to the tray instead, the key menu shows the caption menu, and
// TaskList starts a recheck.
void CTarvoxAssistDlg::onSystemCommand(SystemCommand command, QPoint globalPos) {
  switch (command) {
    case SystemCommand::Minimize:
      ToTray(TrayMove::Hide);
      break;
    case SystemCommand::KeyMenu:
      showMenuCentred(m_captionMenu, globalPos);
      break;
    case SystemCommand::TaskList:
      m_controller->StartRecheck(true);
      break;
  }
}

void CTarvoxAssistDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  // The click is measured from the client rectangle's corner, because kConsoleSquare is in client
  // coordinates.
  const QPoint inClient = event->position().toPoint() - clientRect().topLeft();
  if (event->button() == Qt::RightButton && kConsoleSquare.contains(inClient)) {
    ToggleConsoleWindow();
    event->accept();
    return;
  }
  CRDialog::mouseDoubleClickEvent(event);
}

void CTarvoxAssistDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The title band offers the window menu.
  if (event->pos().y() < kTitleBandHeight) {
    // Any click above kTitleBandHeight gets the window menu; the rest goes to the base dialog.
    m_windowMenu->popup(event->globalPos());
    event->accept();
    return;
  }
  CRDialog::contextMenuEvent(event);
}

}  // namespace tarvox
