// The main window's tray icon, its menus, showing and hiding, and timers.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <optional>

#include "core/catalogue.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/windows/widetext.h"
#include "engine/login/actions.h"
#include "engine/login/adapterlist.h"
#include "engine/login/timers.h"
#include "engine/login/traylook.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/kit/skindialog.h"
#include "frontend/win32/mainwindow/mainwindow.h"
#include "frontend/win32/mainwindow/resource.h"
#include "platform/windows/winspawn.h"

namespace tarvox::win32 {
namespace {

// 10000 ms, so the balloon stays for 10 seconds.
constexpr UINT kBalloonTimeoutMs = 10000;
// Pixels added to y when a menu is centred under the cursor.
constexpr int kMenuBelowCursor = 5;

template <size_t N>
void CopyText(wchar_t (&out)[N], const std::string& text) {
  const std::wstring wide = Widen(text);
  // _TRUNCATE cuts the text to fit N - 1 characters and always ends it with a null, so a long tip
  // or title cannot overrun the fixed array.
  wcsncpy_s(out, wide.c_str(), _TRUNCATE);
}

}  // namespace

// ---- Tray icon ----

void MainWindow::InitTrayIcon() {
  // The icon starts as offline with the disconnected tip, and AddTrayIcon builds it from these two
  // members.
  m_trayIconId = kIconOffline;
  m_trayTip = LoadStringById(StringId::TrayDisconnected);
  AddTrayIcon();
}

void MainWindow::AddTrayIcon() {
  // The full icon data is rebuilt from m_trayIconId and m_trayTip on every call. This serves both
  // the first add and each later change of look.
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = m_window;
  // Id 0 is the only icon this window keeps.
  nid.uID = 0;
  nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
  // Mouse events on the icon arrive as command 0 with the mouse message as
  // its parameter.
  nid.uCallbackMessage = WM_COMMAND;
  nid.hIcon = LoadIconW(m_instance, MAKEINTRESOURCEW(m_trayIconId));
  CopyText(nid.szTip, m_trayTip);
  CopyText(nid.szInfoTitle, LoadStringById(StringId::SystemInfo));
  nid.uTimeout = kBalloonTimeoutMs;
  nid.dwInfoFlags = NIIF_INFO;
  // An add of an icon that is there already fails harmlessly; the modify
  // brings it up to date either way.
  if (!m_trayAdded) m_trayAdded = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
  // m_trayAdded ends true when either the add or the modify succeeds. The warning is logged only
  // when both fail. ToTray depends on this flag to decide whether it may hide the window.
  if (!Shell_NotifyIconW(NIM_MODIFY, &nid) && !m_trayAdded)
    WriteLog(0, kLogWarn, "InitTrayIcon: the shell has no notification area (yet)");
  else
    m_trayAdded = true;
}

void MainWindow::ShowTrayLook(const TrayLook& look) {
  m_trayIconId = look.icon;
  m_trayTip = LoadStringById(look.tip);
  AddTrayIcon();
}

void MainWindow::ToTray(TrayMove how) {
  if (how == TrayMove::Toggle)
    how = (IsIconic(m_window) || !IsWindowVisible(m_window)) ? TrayMove::Show : TrayMove::Hide;
  if (how == TrayMove::Show) {
    // The window is restored first, in case it was minimised, then shown, brought forward, and
    // focus goes to the auth button.
    ShowWindow(m_window, SW_RESTORE);
    ShowWindow(m_window, SW_SHOW);
    SetForegroundWindow(m_window);
    SetFocus(Item(IDC_AUTH));
    return;
  }
  if (m_trayAdded) {
    // The window is minimised before it is hidden, so a later restore brings it back from the
    // minimised state.
    ShowWindow(m_window, SW_MINIMIZE);
    ShowWindow(m_window, SW_HIDE);
  } else {
    // Without a tray icon a hidden window could not be brought back.
    ShowWindow(m_window, SW_MINIMIZE);
  }
}

void MainWindow::OnTrayMouse(LPARAM mouseMessage) {
  switch (mouseMessage) {
    case WM_LBUTTONDOWN:
      // A single click toggles after a moment unless a double click follows.
      SetTimer(kTimerTrayClick, kPeriodTrayClickMs);
      break;
    case WM_LBUTTONDBLCLK:
      KillTimer(kTimerTrayClick);
      ToTray(TrayMove::Toggle);
      break;
    case WM_RBUTTONUP: {
      POINT at{};
      GetCursorPos(&at);
      // The window is brought forward first so the popup menu closes when the user clicks
      // elsewhere.
      SetForegroundWindow(m_window);
      PopUpMenu(IDM_TRAY, at, false);
      break;
    }
    default:
      break;
  }
}

void MainWindow::PopUpMenu(int menuId, POINT at, bool centred) {
  // Only the first submenu of the menu resource is shown, and every item is relabelled before
  // display.
  const HMENU bar = LoadMenuW(m_instance, MAKEINTRESOURCEW(menuId));
  if (bar == nullptr) return;
  const HMENU menu = GetSubMenu(bar, 0);
  PrepareMenu(menu);
  // TPM_RETURNCMD makes the chosen command the return value and posts no WM_COMMAND; 0 means the
  // menu was dismissed.
  UINT flags = TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY;
  if (centred) {
    flags |= TPM_CENTERALIGN | TPM_TOPALIGN;
    // When centred, the menu's top middle sits kMenuBelowCursor pixels below the given point.
    at.y += kMenuBelowCursor;
  }
  const int command = TrackPopupMenu(menu, flags, at.x, at.y, 0, m_window, nullptr);
  // The menu is destroyed before the command runs, so OnCommand may open another menu.
  DestroyMenu(bar);
  // The menu closes properly once the window has seen another message.
  PostMessageW(m_window, WM_NULL, 0, 0);
  // The chosen item runs through OnCommand, the same handler as a click on a control.
  if (command != 0) OnCommand(command);
}

void MainWindow::PrepareMenu(HMENU menu) {
  const LoginSnapshot s = m_process->Snapshot();
  // The mode comes from the wireless or wired setting, matching the engine's current adapter type.
  const int lineMode = m_process->AdapterType() == kAdapterWireless ? m_process->WirelessAuthMode()
                                                                    : m_process->WiredAuthMode();
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    const auto id = static_cast<int>(GetMenuItemID(menu, i));
    // Separators (id 0) and submenus (id -1 after the cast) keep their text.
    if (id <= 0) continue;
    std::optional<std::string> text;
    switch (id) {
      case ID_CONNECT:
        // When no connect text applies to the state, the item falls back to its resource text
        // below.
        if (const std::optional<StringId> t = TrayConnectItemText(s.state, s.netType))
          text = LoadStringById(*t);
        break;
      case ID_GAME_LINE:
        // The game line is offered only where its configuration allows it.
        EnableMenuItem(menu, static_cast<UINT>(id),
                       static_cast<UINT>(MF_BYCOMMAND | (m_gameControlsShown ? MF_ENABLED : MF_GRAYED)));
        // Mode 1 shows the enter text and any other mode the leave text.
        text = LoadStringById(lineMode == 1 ? StringId::GameLineEnter : StringId::GameLineLeave);
        break;
      case ID_ACCOUNT_INFO:
        text = LoadStringById(StringId::AccountInfo);
        break;
      case ID_DETECT:
        text = LoadStringById(StringId::FaultDetection);
        break;
      case ID_PING:
        text = LoadStringById(StringId::PingTool);
        break;
      case ID_STATUS_ROW:
        text = LoadStringById(StringId::ShowStatusRow);
        CheckMenuItem(menu, static_cast<UINT>(id),
                      static_cast<UINT>(MF_BYCOMMAND | (m_showStatus.load() ? MF_CHECKED : MF_UNCHECKED)));
        break;
      case ID_PORTAL_AUTH:
        // Only the check mark is set for this item; its label is the resource text.
        CheckMenuItem(menu, static_cast<UINT>(id),
                      static_cast<UINT>(MF_BYCOMMAND | (m_portalAuth ? MF_CHECKED : MF_UNCHECKED)));
        break;
      default:
        break;
    }
    if (!text) {
      // The resource's own text, in the user's language.
      wchar_t buffer[128] = {};
      // The resource label is read into a 128-character buffer and looked up in the "TarvoxAssist"
      // catalogue.
      GetMenuStringW(menu, static_cast<UINT>(i), buffer, 128, MF_BYPOSITION);
      text = CatalogText("TarvoxAssist", Narrow(buffer).c_str());
    }
    // Rewriting an item by position with MF_STRING replaces its state flags. The checked and
    // grayed bits set above are therefore read back and passed on, or they would be lost.
    ModifyMenuW(menu, static_cast<UINT>(i),
                MF_BYPOSITION | MF_STRING | (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) &
                                             (MF_CHECKED | MF_GRAYED)),
                static_cast<UINT_PTR>(id), Widen(*text).c_str());
  }
}

// ---- Timers ----

void MainWindow::SetTimer(int id, int periodMs) {
  ::SetTimer(m_window, static_cast<UINT_PTR>(id), static_cast<UINT>(periodMs), nullptr);
}

// SetTimer with no callback sends WM_TIMER to the window. Setting an id that is already running
// restarts it with the new period.
void MainWindow::KillTimer(int id) { ::KillTimer(m_window, static_cast<UINT_PTR>(id)); }

void MainWindow::OnTimer(int id) {
  // Ticks that arrive after shutdown are ignored.
  if (m_shutDown) return;
  switch (id) {
    case kTimerTrayClick:
      KillTimer(kTimerTrayClick);
      ToTray(TrayMove::Toggle);
      break;
    case kTimerAuthCheck:
      m_controller->CheckNow(CheckCause::Timer);
      break;
    case kTimerOnlineClock: {
      // The stored online time goes up by one on each tick and is shown formatted, so 59 becomes
      // 60.
      const int n = m_process->Snapshot().onlineTime + 1;
      m_process->SetOnlineTime(n);
      SetOnlineClockText(FormatOnlineClock(n));
      break;
    }
    case kTimerHeartbeat:
      // The heartbeat tick only logs, and only in startMode.
      if (m_settings.startMode) WriteLog(0, kLogInfo, "sendHeartbeat: no need\n");
      break;
    case kTimerDeleteLogs:
      DeleteOldLogs();
      break;
    case kTimerMemoryTrim:
      // Hidden in the tray counts as minimised.
      if (MemoryTrimAllowed(IsIconic(m_window) || !IsWindowVisible(m_window),
                            m_process->getState()))
        m_services.platform->TrimMemory();
      break;
    case kTimerVersionCheck:
      // The manual flag is cleared so this periodic check is not taken as a check the user asked
      // for.
      m_session->SetManualVersionCheck(false);
      StartVersionCheck(true);
      break;
    case kTimerAddrChange:
      m_controller->CheckAddressChange();
      break;
    case kTimerDiskSpace: {
      // One warning at a time: an unanswered one still says it all.
      if (m_diskWarningOpen) break;
      // An empty program folder falls back to the C: root.
      const std::string where = m_services.programDir.empty() ? "C:\\" : m_services.programDir;
      if (!DiskSpaceLow(m_services.platform->FreeDiskBytes(where))) break;
      m_diskWarningOpen = true;
      ShowBox(CatalogText("Engine", kDiskSpaceLowText), MB_ICONWARNING | MB_OK);
      m_diskWarningOpen = false;
      // The window is brought back only after the warning has been closed.
      ToTray(TrayMove::Show);
      break;
    }
    case kTimerGameConfig:
      m_controller->GameConfigTick();
      break;
    default:
      break;
  }
}

void MainWindow::OnlineStart() {
  // The clock timer starts after the DNS flush, and its ticks count up from the engine's current
  // online time.
  m_services.http->FlushDns();
  if (m_settings.startMode) WriteLog(0, kLogInfo, "sendHeartbeat: no need\n");
  SetTimer(kTimerOnlineClock, kPeriodOnlineClockMs);
}

void MainWindow::StopClock() {
  KillTimer(kTimerHeartbeat);
  // The flag is cleared so the next answer that asks for a heartbeat starts the timer again.
  m_heartbeatStarted = false;
  KillTimer(kTimerOnlineClock);
}

void MainWindow::SetOnlineClockText(const std::string& text) { SetControlText(IDC_ONLINE_TIME, text); }

// ---- Version check ----

UiPoster MainWindow::UiPost() {
  // Wraps RunOnUi so the update service can hand work to the UI thread. The wrapper captures this
  // window.
  return [this](std::function<void()> task) { RunOnUi(std::move(task)); };
}

bool MainWindow::StartVersionCheck(bool background) {
  // A check counts as asked for by the user only when it is in the foreground and the session's
  // manual flag is set.
  const bool userAsked = !background && m_session->ManualVersionCheck();
  WriteLog(0, kLogInfo, "version check requested (manual %d)", userAsked ? 1 : 0);
  return Updates().StartCheck(UiPost(), [this, background, userAsked](const VersionDecision& d) {
    OnVersionDecision(d, background, userAsked);
  });
}

void MainWindow::OnVersionDecision(const VersionDecision& d, bool background, bool userAsked) {
  // Messages from the decision go through OnUserMessage with parameter 0. The install step prompts
  // with this window as owner.
  DeliverVersionDecision(
      d, false, [this](uint32_t code) { OnUserMessage(code, 0); },
      [&] { Updates().PromptAndInstall(d, background, m_window, userAsked, UiPost()); });
}

UpdateService& MainWindow::Updates() {
  // The service is built on first use, and every later call returns the same instance.
  if (!m_updates) {
    UpdateServiceSettings s;
    s.process = m_process.get();
    s.http = m_services.http;
    s.deploy = m_services.deploy;
    // When the data directory is empty, the program directory is used.
    s.dataDir = GetAppPaths().dataDir.empty() ? m_services.programDir : GetAppPaths().dataDir;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, so the path fields are left empty. For
    // C:\App\tool.exe the folder is "C:/App/" and the name "tool.exe". A path with no slash gives
    // an empty folder and the whole path as the name.
    if (length > 0 && length < MAX_PATH) {
      // With forward slashes, as the installer takes paths apart.
      s.programPath = Narrow(std::wstring(path, length));
      std::replace(s.programPath.begin(), s.programPath.end(), '\\', '/');
      const size_t slash = s.programPath.rfind('/');
      s.programFolder = s.programPath.substr(0, slash + 1);
      s.executableName = s.programPath.substr(slash + 1);
    }
    // The runner is started by the system itself, whatever platform the
    // window's network view comes from: it has to outlive this client.
    s.launch = [](const std::vector<std::string>& argv) { return StartDetached(argv); };
    Platform* platform = m_services.platform;
    // Only the platform pointer is captured, not the window.
    s.openUrl = [platform](const std::string& url) { platform->OpenUrl(url); };
    // The runner installs once this client has ended.
    s.exitClient = [this] { EndDialog(); };
    m_updates = std::make_unique<UpdateService>(std::move(s));
  }
  return *m_updates;
}

}  // namespace tarvox::win32
