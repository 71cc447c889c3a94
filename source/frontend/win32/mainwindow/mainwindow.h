#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/credstore.h"
#include "core/deploy.h"
#include "core/inistore.h"
#include "core/stringtable.h"
#include "engine/engineio.h"
#include "engine/gameline/gameline.h"
#include "engine/login/adapterlist.h"
#include "engine/login/platformglue.h"
#include "engine/login/process.h"
#include "engine/session/authlog.h"
#include "engine/session/logincontroller.h"
#include "engine/session/selections.h"
#include "engine/session/session.h"
#include "engine/session/stringlist.h"
#include "frontend/win32/kit/mailbox.h"
#include "frontend/win32/mainwindow/dialoglauncher.h"
#include "frontend/win32/mainwindow/layout.h"
#include "frontend/win32/update/updateservice.h"
#include "platform/platform.h"

namespace tarvox::win32 {

// What the main window works with; the application owns every object here
// and keeps it alive longer than the window.
struct MainWindowServices {
  Platform* platform = nullptr;
  HttpTransport* http = nullptr;
  HostProbes* probes = nullptr;
  CredentialStore* credentials = nullptr;
  DialogLauncher* dialogs = nullptr;
  std::string configIni;
  std::string profileIni;
  std::string programDir;  // where help.chm is looked for
  std::string logDir;
  DeploySettings deploy;
  // A password that wins over the remembered one; used, never remembered.
  std::optional<std::string> passwordOverride;
};

// Where ToTray moves the window.
enum class TrayMove { Show, Hide, Toggle };

// Output modes: the status line and the pane, or the pane only.
enum OutputMode : int { kOutputStatus = 0, kOutputPane = 2 };

// The client's main window on Windows (dialog 102): it owns the engine, the
// session and the login controller, turns commands and timer ticks into
// requests to the controller and applies the session's answers. Its sources:
// mainwindow.cpp (start, end, messages), mainwindowview.cpp (what it shows),
// mainwindowform.cpp (lists and what the engine asks of the form),
// mainwindowtray.cpp (tray icon, menus, timers).
//
// Threads: every control is touched on the UI thread only. Engine results
// arrive as posted window messages; engine and worker threads read the form
// snapshot and hand anything that touches the window to the UI thread
// (RunOnUi, a posted message).
class MainWindow : public EngineSink, public EngineUi, private LoginFrontEnd {
 public:
  explicit MainWindow(MainWindowServices services);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the dialog from its resource and runs it until it ends. Returns
  // false when the program has to end at once (no adapter).
  bool Run(HINSTANCE instance);
  // Stops and joins every thread (engine, address listener, workers),
  // removes the tray icon and saves the authentication log. Runs once.
  void Shutdown();

  // ---- EngineSink / EngineUi (any thread) ----
  void Post(uint32_t code, intptr_t lParam) override;
  bool GetAccount(std::string& userName, std::string& password) override;
  void Ask(PromptKind kind, const std::string& text, std::function<void(bool)> answer) override;
  void OpenUrl(const std::string& url) override;
  std::string RechargeUrl() override;
  void SetHomeLink(const std::string& url) override;
  void GameConfigReload() override;

  // Output from any thread: the status line and the pane (UI thread).
  void Output(const std::string& text, int mode);

 private:
  // ---- LoginFrontEnd (the controller's worker threads) ----
  bool HandSelectionsToEngine() override;
  void SaveSelections() override;
  bool ReloadAdapters() override;
  void ApplyChangedSettings() override;
  int AdapterType() override { return m_process->AdapterType(); }
  void Warn(StringId text) override;
  void LocateAccessPoint() override;

  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Runs `work` on the UI thread (at once when called there); nothing runs
  // once the window is closing.
  void RunOnUi(std::function<void()> work);
  // Runs `work` on the UI thread once the current message is handled.
  void RunOnUiLater(std::function<void()> work);

  // ---- Start (mainwindow.cpp) ----
  bool OnInitDialog();
  void ApplyTexts();
  void AttachLinks();
  // Where the layout's (0, 0) lies in the client area, and a control put
  // at its place of the layout.
  POINT LayoutOrigin() const;
  void PlaceControl(int id, const PixelRect& rect);
  void PlaceControls();
  void CentreOnScreen();
  // Labels and links whose text is longer than their place grow into the
  // margins (UI thread, after the fonts).
  void FitTexts();
  // Logs every text that is still wider or taller than its control.
  void NoteCutTexts();
  int TextWidth(int id) const;
  void CreateFonts();
  void AppendWindowMenu();
  bool InitialiseAndStart();
  void StartEngine();
  void ReadConfigAndApply();
  void InitAccountList();
  void InitServiceList();
  bool InitAdapterList(bool skipAddress);

  // ---- Commands ----
  void OnCommand(int id);
  bool OnSystemCommand(WPARAM command, LPARAM lParam);
  void OnOK();
  void OnCancel();
  bool ConfirmExit();
  // Ends the dialog without asking (exit confirmed, end of the session).
  void EndDialog();
  void OnHelp();
  void OnOpenLog();
  void OnGameButton();
  void RunModal(const std::function<void()>& open);
  DialogOwner DialogOwnerNow();

  // ---- Version check (mainwindowtray.cpp) ----
  // Starts a check owned by the window; `background`: a newer version is
  // prepared without a question first. False when one is running already.
  bool StartVersionCheck(bool background);
  void OnVersionDecision(const VersionDecision& d, bool background, bool userAsked);
  UpdateService& Updates();
  // Carries a task to the UI thread as a window message.
  UiPoster UiPost();

  // ---- Results (mainwindowview.cpp) ----
  void OnUserMessage(uint32_t code, intptr_t lParam);
  void ApplyAnswer(const Answer& answer);
  void ShowGameControls(const GameControlsAnswer& controls);
  void ShowBox(const std::string& text, UINT style);
  void ShowTimedPrompt(const TimedPrompt& prompt);
  void ShowLoginView();
  void ShowStatusView(bool outerNetOk);
  void EnableInputs(bool on);
  void SetButtonText(StringId id);
  void SetButtonTextOf(int id, StringId text);
  void ToggleOutputPane();
  void ToggleStatusRow();
  void StatusRowOn();
  void StatusRowOff();
  void SetWindowHeight(int height96);
  void UpdateLinks();
  void ShowLinks(LinkInputs inputs);
  void OpenLink(int id);

  // ---- Tray, timers (mainwindowtray.cpp) ----
  void InitTrayIcon();
  void AddTrayIcon();
  void ShowTrayLook(const TrayLook& look);
  void ToTray(TrayMove how);
  void OnTrayMouse(LPARAM mouseMessage);
  void PopUpMenu(int menuId, POINT at, bool centred);
  void PrepareMenu(HMENU menu);
  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  void OnTimer(int id);
  void OnlineStart();
  void StopClock();
  void SetOnlineClockText(const std::string& text);

  // ---- Form (mainwindowform.cpp) ----
  void SyncForm();
  std::string ControlText(int id) const;
  void SetControlText(int id, const std::string& text);
  void FillList(int id, const std::vector<std::string>& lines, int selected);
  int ListSelection(int id) const;
  AdapterListResult ReadAdapters();
  void ShowAdapterList(const AdapterListResult& list);
  void AdoptAdapters(const AdapterListResult& list);
  void InitGameFilterList(const std::vector<GameExit>& exits);
  void SaveSelect(const FormValues& f);
  std::string DefaultGameFilter() const;

  HWND Item(int id) const { return GetDlgItem(m_window, id); }
  int Scale(int pixels96) const;

  MainWindowServices m_services;
  IniFile m_config;
  IniFile m_profile;
  Settings m_settings;
  std::unique_ptr<PlatformAddresses> m_addresses;
  std::unique_ptr<CProcess> m_process;
  std::unique_ptr<Session> m_session;
  std::unique_ptr<WlanGameLineWifi> m_gameWifi;
  std::unique_ptr<GameLine> m_gameLine;
  // Declared after the engine: stopped and destroyed before it.
  std::unique_ptr<LoginController> m_controller;
  // Its checks use the engine: ended before it.
  std::unique_ptr<UpdateService> m_updates;
  std::unique_ptr<PowerMonitor> m_power;
  AuthLog m_authLog;
  FormSnapshot m_form;

  // Lists, replaced on the UI thread only.
  std::unique_ptr<StringList> m_adapterList;
  std::unique_ptr<StringList> m_serviceList;
  std::unique_ptr<StringList> m_gameFilterList;

  // Shared with worker and engine threads.
  mutable std::mutex m_shared;
  std::string m_defaultGameFilter;
  std::string m_engineUserName;
  std::string m_rechargeUrl;
  // The home page of the network kind found last, and its tip.
  std::string m_homeLink;
  std::string m_homeLinkTip;
  std::atomic<bool> m_showStatus{true};
  std::atomic<bool> m_closing{false};
  std::atomic<HWND> m_windowForPosts{nullptr};
  // Work for the UI thread (RunOnUi); the posted message carries none of it.
  KitMailbox m_mailbox;
  DWORD m_uiThread = 0;

  // UI thread only.
  HINSTANCE m_instance = nullptr;
  HWND m_window = nullptr;
  bool m_initialised = false;
  bool m_framed = false;  // the kit's frame is around the layout
  bool m_engineStarted = false;
  bool m_shutDown = false;
  bool m_ended = false;
  bool m_continue = true;  // false: end at once (no adapter)
  bool m_passwordFromOutside = false;
  bool m_heartbeatStarted = false;
  bool m_gameControlsShown = false;
  bool m_portalAuth = false;
  bool m_diskWarningOpen = false;
  bool m_outputOpen = true;  // the window has its full height
  int m_heightNow = 0;       // at 96 dpi
  std::string m_outputText;
  int m_outputLines = 1;
  std::string m_linkUrls[5];
  UINT m_taskbarCreated = 0;
  bool m_trayAdded = false;
  int m_trayIconId = 0;
  std::string m_trayTip;
  HFONT m_fontLabel = nullptr;
  HFONT m_fontLink = nullptr;
  HFONT m_fontNormal = nullptr;
  HFONT m_fontSmall = nullptr;
  UINT m_dpi = 96;
};

}  // namespace tarvox::win32
