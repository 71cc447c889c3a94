// The main window: its start, its end and its window messages.
#include "frontend/win32/mainwindow/mainwindow.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <ctime>
#include <string_view>

#include "core/catalogue.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/profile.h"
#include "core/windows/widetext.h"
#include "engine/login/timers.h"
#include "engine/login/traylook.h"
#include "engine/session/windowglue.h"
#include "frontend/win32/app/instance.h"
#include "frontend/win32/mainwindow/dpi.h"
#include "frontend/win32/kit/kitlink.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/kit/skindialog.h"
#include "frontend/win32/mainwindow/layout.h"
#include "frontend/win32/mainwindow/messages.h"
#include "frontend/win32/mainwindow/resource.h"

namespace tarvox::win32 {
namespace {

constexpr size_t kCaptionSize = 100;
// The home-page link and its tip.
constexpr size_t kLinkSize = 100;

// Ends the session.
constexpr WPARAM kSysEndSession = 1129;
// The system's own help command (F1 in a frame window): the help file too.
constexpr int kStandardHelpCommand = 57670;
// Exchanges the form's values between the controls and the window: with
// parameter 0 the window's values go into the controls, else the controls'
// into the window (the fault detection window refreshes the form so).
constexpr WPARAM kSysExchangeForm = 65278;

}  // namespace

MainWindow::MainWindow(MainWindowServices services)
    : m_services(std::move(services)),
      m_config(m_services.configIni),
      m_profile(m_services.profileIni),
      m_outputText(LoadStringById(StringId::Welcome)) {
  m_uiThread = GetCurrentThreadId();
  m_addresses = std::make_unique<PlatformAddresses>(*m_services.platform);
  CProcess::Options options;
  options.deploy = m_services.deploy;
  // The installation identifier goes into every login.
  options.appUuid = LoadAppUuid(m_profile);
  m_process = std::make_unique<CProcess>(
      CProcess::Services{m_services.http, m_addresses.get(), m_services.probes, this, this},
      options);
  m_session = std::make_unique<Session>(*m_process, m_services.deploy);
  GameLine::Services game;
  game.process = m_process.get();
  game.sink = this;
  game.storeWiredAuthMode = [this](int mode) {
    // Config.ini is the window's; written on its thread before the switch's
    // result is handled there.
    RunOnUi([this, mode] { m_config.WriteString(kParameters, "WiredAuthMode", std::to_string(mode)); });
  };
  m_gameWifi = std::make_unique<WlanGameLineWifi>(
      m_services.platform->Wlan(), [this] { return m_process->Snapshot().address.adapterName; });
  game.wifi = m_gameWifi.get();
  m_gameLine = std::make_unique<GameLine>(game);
  m_session->SetGameLine(m_gameLine.get());
  LoginFrontEnd& frontEnd = *this;
  m_controller = std::make_unique<LoginController>(*m_process, *this, frontEnd);
  m_controller->SetGameLine(m_gameLine.get());
  m_controller->SetWlan(&m_services.platform->Wlan());
}

MainWindow::~MainWindow() { Shutdown(); }

int MainWindow::Scale(int pixels96) const { return MulDiv(pixels96, static_cast<int>(m_dpi), 96); }

bool MainWindow::Run(HINSTANCE instance) {
  m_instance = instance;
  m_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
  const INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_MAIN), nullptr,
                                         &MainWindow::DialogProc, reinterpret_cast<LPARAM>(this));
  if (result == -1) {
    WriteLog(0, kLogError, "MainDialog: the dialog could not be created (%lu)", GetLastError());
    return false;
  }
  Shutdown();
  return m_continue;
}

INT_PTR CALLBACK MainWindow::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindow* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<MainWindow*>(lParam);
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->m_window = window;
    self->m_windowForPosts.store(window);
    self->m_mailbox.Attach(window);
  } else {
    self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, DWLP_USER));
  }
  if (self == nullptr) return FALSE;
  return self->OnMessage(message, wParam, lParam);
}

void MainWindow::RunOnUi(std::function<void()> work) {
  if (m_closing.load()) return;
  if (GetCurrentThreadId() == m_uiThread) {
    work();
    return;
  }
  m_mailbox.Post(std::move(work));
}

INT_PTR MainWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == m_taskbarCreated && m_taskbarCreated != 0) {
    // The shell started again: the icon has to be added anew.
    m_trayAdded = false;
    AddTrayIcon();
    return TRUE;
  }
  switch (message) {
    case WM_INITDIALOG:
      if (!OnInitDialog()) {
        m_continue = false;
        EndDialog();
      }
      return FALSE;  // the focus was set
    case kMsgResult:
      OnUserMessage(static_cast<uint32_t>(wParam), static_cast<intptr_t>(lParam));
      return TRUE;
    case kKitTaskMessage:
      if (!m_shutDown) m_mailbox.RunNext();
      return TRUE;
    case kMsgStartEngine:
      StartEngine();
      return TRUE;
    case WM_COMMAND:
      // The tray icon's mouse events arrive as command 0 with the mouse
      // message as parameter.
      if (wParam == 0) {
        OnTrayMouse(lParam);
        return TRUE;
      }
      if (lParam != 0) {
        // A control's notification: only a few mean anything here.
        const int id = LOWORD(wParam);
        if (HIWORD(wParam) == CBN_SELCHANGE) {
          SyncForm();
          if (id == IDC_ADAPTER) m_controller->ChangeAdapter();
          return TRUE;
        }
        if (HIWORD(wParam) == EN_CHANGE) {
          if (id == IDC_PASSWORD) m_passwordFromOutside = false;
          if (m_initialised) SyncForm();
          return TRUE;
        }
        if (id == IDC_SAVE_PWD) {
          SyncForm();
          return TRUE;
        }
        if (HIWORD(wParam) != BN_CLICKED && HIWORD(wParam) != STN_CLICKED) return TRUE;
      }
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      if (OnSystemCommand(wParam, lParam)) {
        SetWindowLongPtrW(m_window, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    case WM_TIMER:
      OnTimer(static_cast<int>(wParam));
      return TRUE;
    case WM_HELP:
      OnHelp();
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      // The links' colours are theirs (set when they were made); the kit's
      // step after this one gives the background.
      const HWND control = reinterpret_cast<HWND>(lParam);
      const HDC dc = reinterpret_cast<HDC>(wParam);
      switch (GetDlgCtrlID(control)) {
        case IDC_SCOPE_INNER:
          SetTextColor(dc, RGB(255, 0, 0));
          break;
        case IDC_ONLINE_TIME:
        case IDC_SCOPE_OUTER:
          SetTextColor(dc, RGB(0, 0, 0));
          break;
        default:
          break;
      }
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    case WM_CTLCOLORDLG:
      return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    case WM_RBUTTONDBLCLK: {
      const int x = static_cast<short>(LOWORD(lParam)) - LayoutOrigin().x;
      const int y = static_cast<short>(HIWORD(lParam)) - LayoutOrigin().y;
      const PixelRect& s = kConsoleSquare;
      if (x >= Scale(s.x) && x < Scale(s.x + s.w) && y >= Scale(s.y) && y < Scale(s.y + s.h))
        WriteLog(0, kLogDebug, "ToggleConsoleWindow: no console window in this session.");
      return TRUE;
    }
    case WM_DPICHANGED: {
      m_dpi = HIWORD(wParam);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(m_window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      CreateFonts();
      PlaceControls();
      FitTexts();
      SetWindowHeight(m_heightNow);
      NoteCutTexts();
      return TRUE;
    }
    case WM_QUERYENDSESSION:
      // The Windows session ends: the window goes without asking.
      SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
      PostMessageW(m_window, kMsgEndNow, 0, 0);
      return TRUE;
    case WM_ENDSESSION:
      if (wParam != 0) {
        // The process may end right after this returns.
        Shutdown();
        EndDialog();
      }
      return TRUE;
    case kMsgEndNow:
      EndDialog();
      return TRUE;
    case WM_DESTROY: {
      UnmarkInstance(m_window);
      m_windowForPosts.store(nullptr);
      // Work still queued for the window goes with it.
      m_mailbox.Attach(nullptr);
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// ---- Start ----

bool MainWindow::OnInitDialog() {
  WriteLog(0, kLogInfo, "MainDialog OnInitDialog..");
  MarkInstance(m_window);
  m_dpi = WindowDpi(m_window);
  ApplyTexts();
  AttachLinks();
  CreateFonts();
  PlaceControls();
  FitTexts();
  // The kit's look goes over the finished layout (its fonts and button looks
  // by control id win).
  ApplyKitLook(m_window, IDD_MAIN);
  m_framed = true;
  // The kit paints the whole background off-screen: not over the controls,
  // which draw their own (white) ground.
  SetWindowLongPtrW(m_window, GWL_STYLE, GetWindowLongPtrW(m_window, GWL_STYLE) | WS_CLIPCHILDREN);
  for (int id : {IDC_LABEL_GAME_FILTER, IDC_GAME_FILTER, IDC_GAME_LINE, IDC_GAME_HELP,
                 IDC_LABEL_ONLINE, IDC_ONLINE_TIME, IDC_LABEL_SCOPE, IDC_SCOPE_OUTER,
                 IDC_SCOPE_INNER, IDC_LABEL_HINT, IDC_HINT}) {
    ShowWindow(Item(id), SW_HIDE);
  }
  AppendWindowMenu();
  const auto icon = reinterpret_cast<LPARAM>(LoadIconW(m_instance, MAKEINTRESOURCEW(IDI_MAIN)));
  SendMessageW(m_window, WM_SETICON, ICON_BIG, icon);
  SendMessageW(m_window, WM_SETICON, ICON_SMALL, icon);
  SetControlText(IDC_STATUS_LINE, m_outputText);
  SetControlText(IDC_OUTPUT, m_outputText);
  m_heightNow = kClientHeight;
  SetWindowHeight(kClientHeight);
  CentreOnScreen();
  m_initialised = true;
  return InitialiseAndStart();
}

bool MainWindow::InitialiseAndStart() {
  auto step = [](const char* name, auto&& body) {
    WriteLog(0, kLogInfo, "BEGIN MyInitDialog %s()", name);
    body();
    WriteLog(0, kLogInfo, "END MyInitDialog %s()", name);
  };
  step("InitInterface", [this] {
    ToggleOutputPane();  // start at the normal height
    SetKitLinkCursor(LoadCursorW(m_instance, MAKEINTRESOURCEW(IDC_LINK_CURSOR)));
    const std::string caption = m_config.GetString(kParameters, "Caption", "", kCaptionSize);
    if (!caption.empty()) SetWindowTextW(m_window, Widen(caption).c_str());
    std::scoped_lock lock(m_shared);
    m_homeLink = m_config.GetString(kParameters, "LinkURL", LoadStringById(StringId::HomePage),
                                    kLinkSize);
    m_homeLinkTip = m_config.GetString(kParameters, "LinkTip", LoadStringById(StringId::LinkTip),
                                       kLinkSize);
  });
  step("ReadConfig", [this] { ReadConfigAndApply(); });
  // Once the log writes what the settings ask for.
  NoteCutTexts();
  step("InitAccountList", [this] { InitAccountList(); });
  step("InitServiceList", [this] { InitServiceList(); });
  {
    std::scoped_lock lock(m_shared);
    m_defaultGameFilter =
        m_config.GetString(kParameters, "DefaultGameFilter", "", kDefaultGameFilterSize);
  }
  bool haveAdapter = false;
  step("InitAdapterList", [&] { haveAdapter = InitAdapterList(false); });
  if (!haveAdapter) {
    WriteLog(0, kLogWarn, "MyInitDialog Can't Find Adpater.");
    ShowBox(LoadStringById(StringId::NoAdapter), MB_ICONWARNING | MB_OK);
    OnHelp();
    return false;
  }
  step("InitTrayIcon", [this] { InitTrayIcon(); });
  HandSystemNameToEngine(*m_process, *m_services.platform);
  for (const TimerStart& t : kTimersAtStart) SetTimer(t.id, t.periodMs);
  m_authLog.LoadAuthLog(m_profile);
  // The engine may ask for the recharge address before any result came.
  UpdateLinks();
  SyncForm();
  // The threads start once the window is on screen.
  PostMessageW(m_window, kMsgStartEngine, 0, 0);
  return true;
}

void MainWindow::StartEngine() {
  if (m_engineStarted || m_shutDown) return;
  m_engineStarted = true;
  m_controller->WatchAddresses(m_services.platform->WatchAddresses(), [this] {
    RunOnUi([this] { m_controller->CheckAddressChange(); });
  });
  m_power = m_services.platform->WatchPower([this](PowerEvent e) {
    const bool suspend = e == PowerEvent::Suspend;
    WriteLog(0, kLogInfo, "OnPowerBroadcast: %s", suspend ? "suspend" : "resume");
    m_controller->SetSleeping(suspend);
    if (suspend) return;
    // The user opens the lid and expects to be online: addresses that
    // changed during the sleep and the session are looked at now.
    RunOnUi([this] {
      if (m_controller->AfterResume()) m_controller->CheckAddressChange();
    });
  });
  m_controller->Start();
  DeleteOldLogs();
  // Every start begins with a login attempt.
  m_controller->StartAutoLogin(false);
}

void MainWindow::ApplyTexts() {
  // The resource holds the texts as written; the catalogue has them in the
  // user's language. Texts the engine's string table owns come from there.
  const std::pair<int, StringId> owned[] = {{IDC_AUTH, StringId::Login},
                                            {IDC_GAME_LINE, StringId::GameLineEnter},
                                            {IDC_OUTPUT_TOGGLE, StringId::OutputHide},
                                            {IDC_DETECT, StringId::FaultDetection}};
  for (const ControlPlace& place : kMainLayout) {
    const int id = place.id;
    // The banner's text names its picture; the pane and the status line
    // hold output.
    if (id == IDC_BANNER || id == IDC_OUTPUT || id == IDC_STATUS_LINE) continue;
    const std::string text = ControlText(id);
    if (!text.empty()) SetControlText(id, CatalogText("TarvoxAssist", text.c_str()));
  }
  for (const auto& [id, text] : owned) SetControlText(id, LoadStringById(text));
  SetWindowTextW(m_window, Widen(LoadStringById(StringId::WindowTitle)).c_str());
}

void MainWindow::AttachLinks() {
  // The account links underlined from the start; "忘记密码?" once the pointer
  // has been over it. Their colours are the window's own.
  for (int id : {IDC_REGISTER, IDC_RECHARGE, IDC_BIND, IDC_GAME_HELP})
    AttachKitLink(Item(id), {kHyperLinkStyle | kLinkUnderline, RGB(85, 4, 0)});
  AttachKitLink(Item(IDC_FORGOT), {kHyperLinkStyle, RGB(255, 167, 15)});
}

void MainWindow::CentreOnScreen() {
  // Centred at its full height once it has its size: the template's own
  // size (at this DPI) may not fit the screen, and the window only ever
  // grows and shrinks at its bottom edge.
  RECT r{};
  GetWindowRect(m_window, &r);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(m_window, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& area = info.rcWork;
  const int x = area.left + std::max(0L, (area.right - area.left - (r.right - r.left)) / 2);
  const int y = area.top + std::max(0L, (area.bottom - area.top - (r.bottom - r.top)) / 2);
  SetWindowPos(m_window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT MainWindow::LayoutOrigin() const {
  // Inside the kit's band and left border once the kit has framed the window.
  if (!m_framed) return POINT{0, 0};
  return POINT{Scale(kKitBorderWidth), Scale(kKitTitleBandHeight)};
}

void MainWindow::PlaceControl(int id, const PixelRect& r) {
  const POINT o = LayoutOrigin();
  SetWindowPos(Item(id), nullptr, o.x + Scale(r.x), o.y + Scale(r.y), Scale(r.w), Scale(r.h),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::PlaceControls() {
  for (const ControlPlace& p : kMainLayout) PlaceControl(p.id, p.rect);
  if (m_gameControlsShown) PlaceControl(IDC_AUTH, kAuthButtonGameRect);
}

int MainWindow::TextWidth(int id) const {
  const HWND control = Item(id);
  const std::wstring text = Widen(ControlText(id));
  const HDC dc = GetDC(control);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  if (old) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size.cx;
}

void MainWindow::FitTexts() {
  // Translations run longer than the texts the window was laid out for: a
  // form label grows up to its field and then to the left into the margin,
  // a link sized to its text moves left to end inside the window.
  const int origin = LayoutOrigin().x;
  const int margin = origin + Scale(4);
  auto rectOf = [this](int id) {
    RECT r{};
    GetWindowRect(Item(id), &r);
    MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  for (int id : {IDC_LABEL_ACCOUNT, IDC_LABEL_PASSWORD, IDC_LABEL_SERVICE, IDC_LABEL_GAME_FILTER,
                 IDC_LABEL_ADAPTER}) {
    const int need = TextWidth(id) + Scale(2);
    RECT r = rectOf(id);
    if (need <= r.right - r.left) continue;
    r.right = std::min<LONG>(r.left + need, origin + Scale(kFieldX) - Scale(2));
    if (need > r.right - r.left) r.left = std::max<LONG>(r.right - need, margin);
    SetWindowPos(Item(id), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  for (int id : {IDC_REGISTER, IDC_FORGOT, IDC_RECHARGE, IDC_BIND, IDC_GAME_HELP}) {
    RECT r = rectOf(id);
    const int width = TextWidth(id) + Scale(2);
    const int left =
        std::min(static_cast<int>(r.left), origin + Scale(kClientWidth) - Scale(4) - width);
    SetWindowPos(Item(id), nullptr, left, r.top, width, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void MainWindow::NoteCutTexts() {
  // What FitTexts could not make room for shows cut on the screen: a
  // translation too long for the layout, or a font bigger than expected.
  for (const ControlPlace& place : kMainLayout) {
    const int id = place.id;
    if (id == IDC_BANNER || id == IDC_OUTPUT || id == IDC_STATUS_LINE || id == IDC_SETTINGS ||
        id == IDC_EXIT) {
      continue;
    }
    const HWND control = Item(id);
    wchar_t className[16] = {};
    GetClassNameW(control, className, 16);
    const std::wstring_view kind(className);
    const std::wstring text = Widen(ControlText(id));
    if (text.empty() || (kind != L"Static" && kind != L"Button")) continue;
    RECT room{};
    GetClientRect(control, &room);
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    const bool box = kind == L"Button" && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
    if (box) room.right -= GetSystemMetricsForDpi(SM_CXMENUCHECK, m_dpi) + Scale(4);
    if (kind == L"Button" && !box) InflateRect(&room, -Scale(2), -Scale(2));
    // The hint wraps; every other text keeps to one line.
    const UINT lines = id == IDC_HINT ? DT_WORDBREAK : DT_SINGLELINE;
    RECT need{0, 0, room.right - room.left, 0};
    const HDC dc = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
              DT_CALCRECT | DT_NOPREFIX | lines);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    if (need.right > room.right - room.left || need.bottom > room.bottom - room.top) {
      WriteLog(0, kLogWarn, "FitTexts: control %d is cut: '%s' needs %ldx%ld, has %ldx%ld", id,
               ControlText(id).c_str(), need.right, need.bottom, room.right - room.left,
               room.bottom - room.top);
    }
  }
}

void MainWindow::CreateFonts() {
  for (HFONT* f : {&m_fontLabel, &m_fontLink, &m_fontNormal, &m_fontSmall}) {
    if (*f != nullptr) DeleteObject(*f);
  }
  auto make = [this](int cellHeight, int weight, bool underline) {
    LOGFONTW lf{};
    // The face's letters take three quarters of a cell, as in the Qt window.
    lf.lfHeight = -Scale(cellHeight * 3 / 4);
    lf.lfWeight = weight;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    wcsncpy(lf.lfFaceName, KitFontFace(), LF_FACESIZE - 1);
    return CreateFontIndirectW(&lf);
  };
  m_fontLabel = make(22, FW_MEDIUM, false);
  m_fontLink = make(22, FW_MEDIUM, true);
  m_fontNormal = make(22, FW_NORMAL, false);
  m_fontSmall = make(18, FW_NORMAL, false);
  auto use = [this](HFONT font, std::initializer_list<int> ids) {
    for (int id : ids) SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  };
  use(m_fontLabel, {IDC_LABEL_ACCOUNT, IDC_LABEL_PASSWORD, IDC_LABEL_SERVICE,
                    IDC_LABEL_GAME_FILTER, IDC_LABEL_ADAPTER, IDC_FORGOT});
  use(m_fontLink, {IDC_REGISTER, IDC_RECHARGE, IDC_BIND, IDC_GAME_HELP});
  use(m_fontSmall, {IDC_OUTPUT_TOGGLE, IDC_CLEAR, IDC_DETECT, IDC_HELP_BUTTON, IDC_OUTPUT});
  use(m_fontNormal, {IDC_ACCOUNT, IDC_PASSWORD, IDC_SERVICE, IDC_GAME_FILTER, IDC_ADAPTER,
                     IDC_SAVE_PWD, IDC_AUTH, IDC_GAME_LINE, IDC_LABEL_ONLINE, IDC_ONLINE_TIME,
                     IDC_LABEL_SCOPE, IDC_SCOPE_OUTER, IDC_SCOPE_INNER, IDC_LABEL_HINT,
                     IDC_HINT, IDC_STATUS_LINE});
}

void MainWindow::AppendWindowMenu() {
  const HMENU menu = GetSystemMenu(m_window, FALSE);
  if (menu == nullptr) return;
  auto add = [menu](int id, StringId text) {
    const std::string s = LoadStringById(text);
    if (!s.empty())
      AppendMenuW(menu, MF_STRING, static_cast<UINT_PTR>(id), Widen(s).c_str());
  };
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  add(kSysAccountInfo, StringId::AccountInfo);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  add(kSysSettings, StringId::SettingsMenu);
  add(kSysDetect, StringId::FaultDetection);
  add(kSysPing, StringId::PingTool);
  add(kSysGameLine, StringId::GameLineEnter);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  add(kSysAbout, StringId::About);
  add(kSysHelp, StringId::HelpMenu);
  add(kSysCheckUpdate, StringId::CheckUpdateMenu);
  add(kSysOpenLog, StringId::OpenLogMenu);
  add(kSysStatusRow, StringId::ShowStatusRow);
}

void MainWindow::ReadConfigAndApply() {
  m_settings = ReadSettingsIntoEngine(*m_process, m_config, m_services.deploy);
  m_portalAuth = m_settings.portalAuth;
  const int trimMs = m_settings.extra.MemTrimPeriodMs();
  if (trimMs != 0) {
    SetTimer(kTimerMemoryTrim, trimMs);
  } else {
    KillTimer(kTimerMemoryTrim);
  }
}

// ---- Commands ----

void MainWindow::OnCommand(int id) {
  DialogLauncher fallback;
  DialogLauncher& dialogs = m_services.dialogs ? *m_services.dialogs : fallback;
  switch (id) {
    case IDC_AUTH:
    case ID_CONNECT:
      OnOK();
      break;
    case IDC_EXIT:
    case ID_EXIT:
      OnCancel();
      break;
    case IDC_OUTPUT_TOGGLE:
      ToggleOutputPane();
      break;
    case IDC_CLEAR:
      m_outputText = LoadStringById(StringId::Welcome);
      m_outputLines = 1;
      SetControlText(IDC_OUTPUT, m_outputText);
      break;
    case IDC_HELP_BUTTON:
    case ID_HELP:
    case kSysHelp:
    case kStandardHelpCommand:
      OnHelp();
      break;
    case ID_OPEN_LOG:
    case kSysOpenLog:
      OnOpenLog();
      break;
    case ID_ACCOUNT_INFO:
    case kSysAccountInfo:
      RunModal([&] { dialogs.OpenAccount(DialogOwnerNow()); });
      break;
    case IDC_DETECT:
    case ID_DETECT:
    case kSysDetect:
      RunModal([&] { dialogs.OpenDetection(DialogOwnerNow()); });
      break;
    case ID_PING:
    case kSysPing:
      RunModal([&] { dialogs.OpenPing(DialogOwnerNow()); });
      break;
    case IDC_SETTINGS:
    case ID_SETTINGS:
    case kSysSettings:
      RunModal([&] { dialogs.OpenSettings(DialogOwnerNow()); });
      break;
    case ID_ABOUT:
    case kSysAbout:
      RunModal([&] { dialogs.OpenAbout(DialogOwnerNow()); });
      break;
    case ID_CHECK_UPDATE:
    case kSysCheckUpdate:
      m_session->SetManualVersionCheck(true);
      // The user asked: a check still running is worth a word.
      if (!StartVersionCheck(false)) ShowBox(UpdateCheckRunningMessage(), MB_ICONINFORMATION | MB_OK);
      break;
    case IDC_GAME_LINE:
    case ID_GAME_LINE:
    case kSysGameLine:
      OnGameButton();
      break;
    case ID_PORTAL_AUTH:
      m_portalAuth = !m_portalAuth;
      Output(LoadStringById(m_portalAuth ? StringId::LocalAuthMode : StringId::CloudAuthMode),
             kOutputStatus);
      m_config.WriteString(kParameters, "PortalAuth", m_portalAuth ? "1" : "0");
      break;
    case ID_STATUS_ROW:
    case kSysStatusRow:
      ToggleStatusRow();
      break;
    case ID_SHOW_HIDE:
      ToTray(TrayMove::Toggle);
      break;
    case IDC_REGISTER:
    case IDC_FORGOT:
    case IDC_RECHARGE:
    case IDC_BIND:
    case IDC_GAME_HELP:
      OpenLink(id);
      break;
    default:
      WriteLog(0, kLogDebug, "OnCommand: unknown command %d", id);
      break;
  }
}

bool MainWindow::OnSystemCommand(WPARAM command, LPARAM lParam) {
  // The window menu's own items and the end of the session come first: their
  // numbers are below the system's.
  switch (command) {
    case kSysAbout:
    case kSysSettings:
    case kSysHelp:
    case kSysCheckUpdate:
    case kSysDetect:
    case kSysPing:
    case kSysOpenLog:
    case kSysAccountInfo:
    case kSysGameLine:
    case kSysStatusRow:
      OnCommand(static_cast<int>(command));
      return true;
    case kSysEndSession:
      WriteLog(0, kLogInfo, "OnSysCommand: end of the session asked for");
      m_controller->StartLogout(LogoutReason::User);
      return true;
    case kSysExchangeForm:
      if (lParam != 0) {
        SyncForm();
      } else {
        const FormValues f = m_form.Get();
        SetControlText(IDC_ACCOUNT, f.account);
        CheckDlgButton(m_window, IDC_SAVE_PWD, f.savePwd ? BST_CHECKED : BST_UNCHECKED);
        if (f.hasServiceList) SendMessageW(Item(IDC_SERVICE), CB_SETCURSEL, static_cast<WPARAM>(f.serviceIndex), 0);
        if (f.hasAdapterList) SendMessageW(Item(IDC_ADAPTER), CB_SETCURSEL, static_cast<WPARAM>(f.adapterIndex), 0);
      }
      return true;
    default:
      break;
  }
  switch (command & 0xFFF0) {
    case SC_MINIMIZE:
      ToTray(TrayMove::Hide);
      return true;
    case SC_RESTORE:
      ToTray(TrayMove::Show);
      return true;
    case SC_TASKLIST:
      m_controller->StartRecheck(true);
      return true;
    case SC_CLOSE:
      OnCancel();
      return true;
    case SC_KEYMENU:
      // The caption's menu button (no key with it): the caption menu,
      // centred below the cursor. Keys keep their usual meaning.
      if (lParam != 0) return false;
      {
        POINT at{};
        GetCursorPos(&at);
        PopUpMenu(IDM_CAPTION, at, true);
      }
      return true;
    default:
      return false;
  }
}

void MainWindow::OnOK() {
  SyncForm();
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK");
  m_controller->PressButton();
}

bool MainWindow::ConfirmExit() {
  return KitMessageBox(m_window, LoadStringById(StringId::CloseConfirm),
                       LoadStringById(StringId::CaptionTip), MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
}

void MainWindow::OnCancel() {
  if (ConfirmExit()) EndDialog();
}

namespace {

BOOL CALLBACK CloseOwnedWindow(HWND window, LPARAM owner) {
  if (window != reinterpret_cast<HWND>(owner) && IsWindowVisible(window))
    PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

void MainWindow::EndDialog() {
  if (m_ended) return;
  m_ended = true;
  // The engine's threads end while the window still exists.
  Shutdown();
  // Menus and boxes still open would hold the window's end up until
  // answered; their answers are no longer asked for.
  EndMenu();
  EnumThreadWindows(GetCurrentThreadId(), CloseOwnedWindow, reinterpret_cast<LPARAM>(m_window));
  ::EndDialog(m_window, 0);
}

void MainWindow::OnHelp() {
  const std::string path = m_services.programDir + "help.chm";
  if (GetFileAttributesW(Widen(path).c_str()) == INVALID_FILE_ATTRIBUTES ||
      !m_services.platform->OpenUrl(path)) {
    ShowBox(LoadStringById(StringId::NoHelpFile), MB_ICONWARNING | MB_OK);
  }
}

void MainWindow::OnOpenLog() {
  // The writer reopens its file at its next line.
  CloseLogFile();
  const std::string path = m_services.logDir + LogFileNameFor(std::time(nullptr));
  if (GetFileAttributesW(Widen(path).c_str()) == INVALID_FILE_ATTRIBUTES ||
      !m_services.platform->OpenUrl(path)) {
    ShowBox(LoadStringById(StringId::NoLogFile), MB_ICONWARNING | MB_OK);
  }
}

void MainWindow::OnGameButton() {
  const std::optional<StringId> refusal =
      m_controller->PressGameButton(m_process->WirelessAuthMode());
  if (refusal) {
    ShowBox(LoadStringById(*refusal), MB_ICONWARNING | MB_OK);
    return;
  }
  EnableWindow(Item(IDC_GAME_LINE), FALSE);
}

void MainWindow::RunModal(const std::function<void()>& open) {
  const bool collapse = m_outputOpen;
  if (collapse) ToggleOutputPane();
  open();
  if (collapse && !m_shutDown) ToggleOutputPane();
}

// ---- End ----

void MainWindow::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  WriteLog(0, kLogInfo, "MainDialog OnDestroy..");
  m_closing.store(true);
  if (m_window != nullptr) {
    for (int id : {kTimerTrayClick, kTimerMemoryTrim, kTimerVersionCheck, kTimerAuthCheck,
                   kTimerHeartbeat, kTimerOnlineClock, kTimerDeleteLogs, kTimerAddrChange,
                   kTimerDiskSpace, kTimerGameConfig}) {
      ::KillTimer(m_window, static_cast<UINT_PTR>(id));
    }
  }
  m_power.reset();
  // Requests in flight end, the engine threads stop; the listener and the
  // workers end next, so nothing runs once the log goes.
  m_controller->Shutdown();
  if (m_trayAdded) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = m_window;
    nid.uID = 0;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    m_trayAdded = false;
  }
  m_adapterList.reset();
  m_serviceList.reset();
  m_gameFilterList.reset();
  if (m_initialised) m_authLog.SaveAuthLog(m_profile);
  for (HFONT* f : {&m_fontLabel, &m_fontLink, &m_fontNormal, &m_fontSmall}) {
    if (*f != nullptr) DeleteObject(*f);
    *f = nullptr;
  }
  CloseLogFile();
}

// ---- EngineSink / EngineUi ----

void MainWindow::Post(uint32_t code, intptr_t lParam) {
  if (m_closing.load()) return;
  const HWND window = m_windowForPosts.load();
  if (window != nullptr) PostMessageW(window, kMsgResult, code, static_cast<LPARAM>(lParam));
}

void MainWindow::Ask(PromptKind kind, const std::string& text, std::function<void(bool)> answer) {
  // Being put offline is a warning; the other questions offer something.
  const UINT icon = kind == PromptKind::Offline ? MB_ICONWARNING : MB_ICONQUESTION;
  RunOnUi([this, icon, text, answer = std::move(answer)] {
    const int result = KitMessageBox(m_window, text, LoadStringById(StringId::CaptionTip),
                                     MB_OKCANCEL | icon);
    if (!m_closing.load() && answer) answer(result == IDOK);
  });
}

DialogOwner MainWindow::DialogOwnerNow() {
  DialogOwner owner;
  owner.window = m_window;
  owner.process = m_process.get();
  owner.platform = m_services.platform;
  owner.configIni = m_services.configIni;
  owner.profileIni = m_services.profileIni;
  owner.programDir = m_services.programDir;
  owner.deploy = m_services.deploy;
  owner.formAccount = [this] { return m_form.Get().account; };
  owner.authLog = [this] { return m_authLog.NewestFirst(); };
  owner.recheckAddresses = [this] { m_controller->StartRecheck(false); };
  owner.setPortalAuth = [this](bool on) { m_portalAuth = on; };
  // A login in progress takes the new settings once it has ended.
  owner.settingsSaved = [this] {
    if (m_process->getState() != EngineState::Idle) {
      m_controller->SetSettingsChanged();
    } else {
      ReadConfigAndApply();
    }
  };
  owner.openUrl = [this](const std::string& url) { return m_services.platform->OpenUrl(url); };
  owner.updates = &Updates();
  return owner;
}

void MainWindow::OpenUrl(const std::string& url) {
  RunOnUi([this, url] { m_services.platform->OpenUrl(url); });
}

std::string MainWindow::RechargeUrl() {
  std::scoped_lock lock(m_shared);
  return m_rechargeUrl;
}

void MainWindow::SetHomeLink(const std::string& url) {
  // Kept with its tip; no control of this window shows it.
  std::scoped_lock lock(m_shared);
  m_homeLink = url.substr(0, kLinkSize - 1);
}

void MainWindow::GameConfigReload() { m_controller->SetGameConfigNeeded(); }

void MainWindow::Warn(StringId text) {
  RunOnUi([this, text] { ShowBox(LoadStringById(text), MB_ICONWARNING | MB_OK); });
}

}  // namespace tarvox::win32
