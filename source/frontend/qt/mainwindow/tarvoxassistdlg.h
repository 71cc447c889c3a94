#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
#include "engine/login/timers.h"
#include "engine/session/authlog.h"
#include "engine/session/logincontroller.h"
#include "engine/session/session.h"
#include "frontend/qt/account/accountdlg.h"
#include "frontend/qt/kit/rdialog.h"
#include "engine/session/selections.h"
#include "engine/session/stringlist.h"
#include "platform/platform.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QTimer;

namespace tarvox {

class CButtonLink;
class CHyperLink;
class CRButton;
class InstanceMarker;
class UpdateService;
struct VersionDecision;

// Control ids of dialog 102; each widget carries its id as its object name.
enum MainControl : int {
  kIdcAuth = 1,  // 认证上网 / 下线 / 连接Tarvox
  kIdcExit = 2,  // hidden
  kIdcBanner = 1000,
  kIdcOutputToggle = 1001,
  kIdcSettings = 1002,  // hidden
  kIdcDetect = 1003,
  kIdcHelp = 1004,
  kIdcClear = 1005,
  kIdcAdapter = 1007,
  kIdcStatusLine = 1008,
  kIdcOutput = 1009,
  kIdcAccount = 1013,
  kIdcPassword = 1014,
  kIdcOnlineTime = 1031,
  kIdcSavePwd = 1033,
  kIdcRegister = 1034,
  kIdcForgot = 1035,
  kIdcRecharge = 1036,
  kIdcLabelAccount = 1038,
  kIdcLabelPassword = 1039,
  kIdcLabelAdapter = 1040,
  kIdcLabelOnline = 1041,
  kIdcBind = 1088,
  kIdcGameLine = 1097,
  kIdcLabelService = 3000,
  kIdcService = 3001,
  kIdcLabelGameFilter = 3002,
  kIdcGameFilter = 3003,
  kIdcGameHelp = 3213,
  kIdcLabelScope = 3336,
  kIdcScopeOuter = 3337,
  kIdcScopeInner = 3338,
  kIdcLabelHint = 3339,
  kIdcHint = 3340,
};

// Commands of the tray menu 136, the caption menu 138 and the window menu.
enum MainCommand : int {
  kCmdShowHide = 32771,
  kCmdConnect = 32772,
  kCmdSettings = 32773,
  kCmdHelp = 32774,
  kCmdAbout = 32775,
  kCmdExit = 32776,
  kCmdCheckUpdate = 32777,
  kCmdDetect = 32781,
  kCmdPing = 32782,
  kCmdOpenLog = 32784,
  kCmdPortalAuth = 32785,
  kCmdAccountInfo = 32786,
  kCmdGameLine = 32787,
  kCmdStatusRow = 32788,
  // Window-menu items.
  kSysAbout = 16,
  kSysSettings = 17,
  kSysHelp = 18,
  kSysCheckUpdate = 19,
  kSysDetect = 20,
  kSysPing = 21,
  kSysOpenLog = 23,
  kSysAccountInfo = 25,
  kSysGameLine = 26,
  kSysStatusRow = 27,
};

// Where ToTray moves the window: on screen, into the tray, or the other
// of the two from where it is.
enum class TrayMove { Show, Hide, Toggle };

// Output modes: the status line and the pane, or the pane only.
enum OutputMode : int { kOutputStatus = 0, kOutputPane = 2 };

// The pane is emptied once it holds more lines than this.
constexpr int kOutputMaxLines = 500;
// Longest terminal model (the system description in quotes).
constexpr size_t kStaModelQuoted = 254;
// Read sizes of the window's own keys.
constexpr size_t kCaptionSize = 100;
constexpr size_t kLinkSize = 100;

// What the main window works with; the application (or a test) owns every
// object here and keeps it alive longer than the window.
struct MainWindowServices {
  Platform* platform = nullptr;
  HttpTransport* http = nullptr;
  HostProbes* probes = nullptr;
  CredentialStore* credentials = nullptr;
  std::string configIni;   // Config.ini
  std::string profileIni;  // the application profile
  std::string programDir;  // where help.chm is looked for
  std::string logDir;      // the daily log files
  DeploySettings deploy;
  // A password that wins over the remembered one (TARVOX_PASSWORD); used,
  // never remembered.
  std::optional<std::string> passwordOverride;
  // The instance marker's socket; empty: no marker.
  QString instanceSocket;
  // Whether the desktop has a tray; unset: ask the desktop.
  std::optional<bool> trayAvailable;
  std::chrono::milliseconds actionSpacing{100};
};

// The client's main window (dialog 102): it owns the engine, the session and
// the login controller, turns commands and timer ticks into requests to the
// controller and applies the session's answers. Its sources:
// tarvoxassistdlg.cpp (controls, start, end), mainwindowform.cpp (lists,
// selections, what the engine and the controller ask of the form),
// mainwindowanswers.cpp (results), mainwindowview.cpp (views, pane, tray
// look), mainwindowcommands.cpp (menus, commands), mainwindowtimers.cpp.
//
// Threads: every widget is touched on the UI thread only. The engine posts
// results through Post (a queued call onto the UI thread); engine threads
// call GetAccount and the other EngineUi operations, which read the form
// snapshot and queue anything that touches the window. When to log in, out
// or re-check is the login controller's; its worker threads call the
// LoginFrontEnd operations, which read the form snapshot.
class CTarvoxAssistDlg : public CRDialog,
                         public EngineSink,
                         public EngineUi,
                         private LoginFrontEnd {
  Q_OBJECT

 public:
  static constexpr int IDD = 102;

  explicit CTarvoxAssistDlg(MainWindowServices services, QWidget* parent = nullptr);
  ~CTarvoxAssistDlg() override;

  // The start of the window: marker, menus, fonts, InitialiseAndStart. False when
  // the program has to end at once (no adapter), with exit code 0.
  bool OnInitDialog();
  // The end of the window: stops and joins every thread (engine, address
  // listener, workers), removes the tray icon, saves the authentication log
  // and closes the log file. Runs once; the destructor runs it at the latest.
  void Shutdown();
  // Closes the window without the exit question (end of the session).
  void EndDialog();

  // ---- EngineSink / EngineUi (any thread) ----
  void Post(uint32_t code, intptr_t lParam) override;
  bool GetAccount(std::string& userName, std::string& password) override;
  void Ask(PromptKind kind, const std::string& text, std::function<void(bool)> answer) override;
  void OpenUrl(const std::string& url) override;
  std::string RechargeUrl() override;
  void SetHomeLink(const std::string& url) override;
  void GameConfigReload() override;

 private:
  // ---- LoginFrontEnd (the controller's worker threads) ----
  bool HandSelectionsToEngine() override;
  void SaveSelections() override;
  bool ReloadAdapters() override;
  void ApplyChangedSettings() override;
  int AdapterType() override { return m_Process->AdapterType(); }
  void Warn(StringId text) override;
  void LocateAccessPoint() override;

 public:

  // ---- Display routines (UI thread; Output also from any thread) ----
  void Output(const std::string& text, int mode);
  void ToTray(TrayMove how);
  void ChangeTrayIcon();
  void ShowTrayLook(const TrayLook& look);
  void UpdateLinks();
  // The account links from these inputs and the account the engine has.
  void ShowLinks(LinkInputs inputs);
  void ShowLoginView();
  void ShowStatusView(bool outerNetOk);
  void EnableInputs();
  void DisableInputs();
  void ToggleOutputPane();
  void ToggleStatusRow();
  void StatusRowOn();
  void StatusRowOff();
  void SetButtonText(StringId stringId);
  void EnableAuthButton(bool on);

  // ---- Commands (UI thread) ----
  void OnCommand(int id);
  void OnOK();
  void OnCancel();
  // Asks "关闭客户端，您确定退出？"; true for OK.
  bool ConfirmExit();
  void OnHelp();
  void OnOpenLog();
  void OnAccountInfo();
  // The game line's button: enters or leaves the game line.
  void OnGameButton();
  // Runs a modal dialog with the output pane collapsed for its lifetime.
  int RunModal(QDialog& dialog);
  // The windows other parts of the client add (settings, fault detection,
  // ping, about, update): a factory per command; without one the command
  // only logs.
  using DialogFactory = std::function<std::unique_ptr<QDialog>(CTarvoxAssistDlg&)>;
  void SetDialogFactory(int command, DialogFactory factory);

  // ---- Lists and selections ----
  void InitServiceList();
  void InitGameFilterList(const std::vector<GameExit>& exits);
  bool InitAdapterList(bool skipAddress);
  // Worker threads: hand the selections to the engine.
  bool GetService();
  bool GetGameFilter();
  bool GetAdapter();

  // ---- Results (UI thread) ----
  void OnUserMessage(uint32_t code, intptr_t lParam);
  // Shows the session's answer to one result; touches widgets only.
  void ApplyAnswer(const Answer& answer);
  // The game line's button and help link shown or hidden.
  void ShowGameControls(const GameControlsAnswer& controls);

  // ---- Timers (UI thread) ----
  // A set timer counts as active even while it rests: a timer whose period
  // is whole minutes ticks with the state check's timer, and the timers that
  // only act on something pending (an address change, a game configuration
  // request, a clock nobody sees) sleep until it is there.
  void SetTimer(int id, int periodMs);
  void KillTimer(int id);
  bool IsTimerActive(int id) const;
  virtual void OnTimer(int id);
  void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);

  // ---- State for the other parts of the client and for tests ----
  CProcess& process() { return *m_Process; }
  GameLine& gameLine() { return *m_gameLine; }
  LoginController& controller() { return *m_controller; }
  AuthLog& authLog() { return m_authLog; }
  FormValues form() const { return m_form.Get(); }
  const Settings& settings() const { return m_settings; }
  QString outputText() const { return m_outputText; }
  QString statusText() const;
  int outputLineCount() const { return m_outputLines; }
  bool showStatus() const { return m_showStatus.load(); }
  int fullHeight() const { return m_fullHeight; }
  int normalHeight() const { return m_normalHeight; }
  int compactHeight() const { return m_compactHeight; }
  bool trayAvailable() const { return m_trayAvailable; }
  int trayIconId() const { return m_trayIconId; }
  QString trayTip() const { return m_trayTip; }
  QSystemTrayIcon* trayIcon() const { return m_tray; }
  QMenu* trayMenu() const { return m_trayMenu; }
  QMenu* captionMenu() const { return m_captionMenu; }
  QMenu* windowMenu() const { return m_windowMenu; }
  // Adjusts the tray menu's items to the state, as right before it opens.
  void PrepareTrayMenu();
  const StringList* serviceList() const { return m_pServiceList.get(); }
  const StringList* gameFilterList() const { return m_pGameFilterList.get(); }
  const StringList* adapterList() const { return m_pAdapterList.get(); }
  std::string defaultGameFilter() const;
  int adapterType() const { return m_Process->AdapterType(); }
  bool addressChanged() const;
  // Results handled so far, in order of arrival.
  int resultsHandled() const { return m_resultsHandled; }
  // The settings dialog saved new settings: they apply after the next
  // logout or address re-check.
  void SetSettingsChanged() { m_controller->SetSettingsChanged(); }
  // The settings dialog saved new settings: while no session runs the window
  // reads them back at once, else through SetSettingsChanged. The PortalAuth
  // flag it sets at once itself.
  void ApplySavedSettings();
  void SetPortalAuth(bool on) { m_portalAuth = on; }
  // Automatic and periodic version checks started so far.
  int versionChecksStarted() const { return m_versionChecks; }
  // The version checks, the update prompt and the installers.
  UpdateService& updates();
  // What an update handed over, to start once the window is gone.
  std::vector<std::string> TakeStartAtExit() { return std::move(m_startAtExit); }
  // The system announced a suspension and no resume yet.
  bool sleeping() const { return m_controller->Sleeping(); }
  // The low-disk warning is open and not answered yet.
  bool diskWarningOpen() const { return m_diskWarningOpen; }

 signals:
  // The dialog has ended (exit, end of session); the application quits.
  void ended();

 protected:
  void onSystemCommand(SystemCommand command, QPoint globalPos) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;
  void accept() override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void createControls();
  void createMenus();
  void createFonts();
  void fitTextsIntoClient();
  void syncForm();
  // Reads the configuration, fills the form and sets the timers
  // ("MyInitDialog" in the log); the engine follows with StartEngine().
  bool InitialiseAndStart();
  // Starts the threads and the first login, once: right after the window's
  // first paint, so that they do not hold up what the user sees first, or a
  // moment after the start when the window is not shown.
  void StartEngine();
  void InitInterface();
  void ReadConfigAndApply();
  void InitAccountList();
  void InitTrayIcon();
  void startThreads();
  void measureHeights();
  void setWindowHeight(int height);
  void applyAdapter(const std::string& name, const std::string& label);
  // The adapter table read and chosen from; any thread.
  AdapterListResult readAdapters();
  // Fills list 1007 and the adapter list (UI thread).
  void showAdapterList(const AdapterListResult& list);
  // A worker's rebuild: the form and the engine get the new choice at once,
  // list 1007 follows on the UI thread.
  void adoptAdapters(const AdapterListResult& list);
  void memoryTrimTick();
  void diskSpaceTick();
  void gameConfigTick();
  // False when a check is already running.
  bool startVersionCheck();
  void onVersionDecision(const VersionDecision& d, bool background, bool userAsked);
  void onPowerEvent(PowerEvent event);
  // The listener saw an address change (UI thread).
  void onAddressChange();
  // Runs the address check now and starts its period anew.
  void checkAddressesNow();
  void saveSelect(const FormValues& f);
  void setOnlineClockText(const QString& text);
  void onlineStart();
  void showTimedPrompt(const TimedPrompt& prompt);
  void heartbeatTimerOnce();
  void stopClock();
  void onlineClockTick();
  bool timerDue(int id) const;
  void wakeTimer(int id);
  void restTimerIfIdle(int id);
  void restOnlineClock();
  void minuteTimersTick();
  void onTrayDoubleClick();
  void openDialog(int command);
  void showMenuCentred(QMenu* menu, QPoint globalPos);
  QWidget* control(int id) const;



  MainWindowServices m_services;
  IniFile m_config;
  IniFile m_profile;
  Settings m_settings;
  std::unique_ptr<PlatformAddresses> m_addresses;
  std::unique_ptr<CProcess> m_Process;
  // The game controls are shown (1435, 1436, 1437); 1438 and forgetting the
  // network clear it. UI thread.
  bool m_gameControlsShown = false;
  std::unique_ptr<Session> m_session;
  std::unique_ptr<WlanGameLineWifi> m_gameWifi;
  std::unique_ptr<GameLine> m_gameLine;
  // Declared after the engine: stopped and destroyed before it.
  std::unique_ptr<LoginController> m_controller;
  AuthLog m_authLog;
  FormSnapshot m_form;

  // Lists, replaced on the UI thread only.
  std::unique_ptr<StringList> m_pAdapterList;
  std::unique_ptr<StringList> m_pServiceList;
  std::unique_ptr<StringList> m_pGameFilterList;
  std::vector<GameExit> m_gameExits;

  // Shared with worker and engine threads.
  mutable std::mutex m_shared;
  std::string m_defaultGameFilter;
  std::string m_engineUserName;  // what GetAccount last gave the engine
  std::string m_adapterNameCopy;
  std::string m_rechargeUrl;
  std::atomic<bool> m_showStatus{true};
  std::atomic<bool> m_closing{false};

  // UI thread only.
  bool m_initialised = false;
  bool m_shutDown = false;
  bool m_engineStarted = false;
  bool m_allowClose = false;
  int m_resultsHandled = 0;
  bool m_heartbeatStarted = false;
  int m_versionChecks = 0;
  bool m_diskWarningOpen = false;
  bool m_portalAuth = false;
  QString m_outputText;
  int m_outputLines = 1;
  int m_fullHeight = 0;
  int m_normalHeight = 0;
  int m_compactHeight = 0;
  QString m_linkUrl;
  QString m_linkTip;
  bool m_trayAvailable = false;
  int m_trayIconId = 0;
  QString m_trayTip;
  std::map<int, DialogFactory> m_dialogFactories;
  std::map<int, QTimer*> m_timers;
  // Timers that tick with the state check: ticks left until the next one,
  // and the period in ticks.
  struct MinuteTimer {
    int ticksLeft = 0;
    int periodTicks = 0;
  };
  std::map<int, MinuteTimer> m_minuteTimers;
  std::map<int, int> m_restingTimers;  // id -> period in ms
  // When each timer last went to rest (its last tick, or its start).
  std::map<int, std::chrono::steady_clock::time_point> m_restingSince;
  // Where the resting online clock stopped, and when the state check last
  // ran: a reply to it may set the online time while the clock rests.
  std::chrono::steady_clock::time_point m_clockRestingSince;
  int m_clockRestingValue = 0;
  std::chrono::steady_clock::time_point m_lastCheckTick;

  // Widgets, owned by Qt.
  QSystemTrayIcon* m_tray = nullptr;
  QMenu* m_trayMenu = nullptr;
  QMenu* m_captionMenu = nullptr;
  QMenu* m_windowMenu = nullptr;
  QLabel* m_banner = nullptr;
  QLineEdit* m_account = nullptr;
  QLineEdit* m_password = nullptr;
  QComboBox* m_service = nullptr;
  QComboBox* m_gameFilter = nullptr;
  QComboBox* m_adapter = nullptr;
  QCheckBox* m_savePwd = nullptr;
  // The password field holds the password from outside, unchanged (UI thread).
  bool m_passwordFromOutside = false;
  CRButton* m_authButton = nullptr;
  CRButton* m_gameLineButton = nullptr;
  CRButton* m_outputToggle = nullptr;
  CHyperLink* m_registerLink = nullptr;
  CHyperLink* m_forgotLink = nullptr;
  CHyperLink* m_rechargeLink = nullptr;
  CHyperLink* m_bindLink = nullptr;
  CHyperLink* m_gameHelpLink = nullptr;
  QLabel* m_statusLine = nullptr;
  QLabel* m_onlineTime = nullptr;
  QPlainTextEdit* m_output = nullptr;
  InstanceMarker* m_marker = nullptr;

  // Threads started by the window.
  std::unique_ptr<PowerMonitor> m_power;
  // The next version check installs without asking (the periodic one).
  bool m_backgroundInstall = false;
  std::unique_ptr<UpdateService> m_updates;
  std::vector<std::string> m_startAtExit;
};

}  // namespace tarvox
