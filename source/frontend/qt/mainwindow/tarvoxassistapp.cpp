/*
 * Starts the desktop client and runs its main window until it ends. ParseAppOptions reads the
 * command line, a crash-handler installer registered beforehand is run at start, and the console
 * functions only count requests. InitInstance sets up the process-wide facilities and claims the
 * single instance; a second instance returns 0 at once. It then builds the services the window
 * borrows, runs the dialog and the event loop, and removes the process-wide hooks afterwards in
 * reverse. SIGINT and SIGTERM reach the UI thread through a socket pair and end the dialog as the
 * end of the session does.
 */
#include "frontend/qt/mainwindow/tarvoxassistapp.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cstdlib>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/credstore.h"
#include "core/deploy.h"
#include "core/inistore.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/updatetexts.h"
#include "crash/crashdump.h"
#include "engine/login/netglue.h"
#include "frontend/qt/detection/detectdialog.h"
#include "frontend/qt/kit/skin.h"
#include "frontend/qt/kit/uitext.h"
#include "frontend/qt/kit/urlopener.h"
#include "frontend/qt/mainwindow/singleinstance.h"
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"
#include "frontend/qt/ping/pingwindow.h"
#include "frontend/qt/settings/settingsdialog.h"
#include "frontend/qt/update/updatewindows.h"
#include "platform/platform.h"

namespace tarvox {
namespace {

// Atomic because RegisterCrashHandler may store the installer before the application starts, while
// InstallCrashHandler reads it later.
std::atomic<CrashHandlerInstaller> g_crashInstaller{nullptr};
std::atomic<int> g_consoleToggles{0};

// SIGINT and SIGTERM end the window as the end of the session does: the
// handler only writes a byte, the UI thread reads it.
int g_quitPipe[2] = {-1, -1};

// Does nothing but write one byte. The socket is non-blocking, so a full buffer makes the write
// fail instead of stalling the handler, and its result is ignored.
extern "C" void OnQuitSignal(int /*signal*/) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_quitPipe[1], &byte, 1);
}

class QuitSignals {
 public:
  explicit QuitSignals(CTarvoxAssistDlg& dialog) {
    // When this fails, no handler is installed and signals keep their default action. The
    // destructor then sees no notifier and restores nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_quitPipe) != 0) {
      WriteLog(0, kLogWarn, "QuitSignals: no socket pair; signals end the process at once.");
      return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_quitPipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &dialog, [&dialog] {
      char byte = 0;
      // Drains every queued byte, so several signals that arrive before one activation end the
      // dialog once. The non-blocking read returns -1 when the socket is empty, which ends the
      // loop.
      while (::read(g_quitPipe[0], &byte, 1) > 0) {
      }
      dialog.EndDialog();
    });
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &m_oldInt);
    ::sigaction(SIGTERM, &action, &m_oldTerm);
  }
  // Restores the old handlers before closing the pair, so a late signal cannot write to a closed
  // descriptor. The notifier is reset before its descriptor is closed.
  ~QuitSignals() {
    if (!m_notifier) return;
    ::sigaction(SIGINT, &m_oldInt, nullptr);
    ::sigaction(SIGTERM, &m_oldTerm, nullptr);
    m_notifier.reset();
    ::close(g_quitPipe[0]);
    ::close(g_quitPipe[1]);
    g_quitPipe[0] = g_quitPipe[1] = -1;
  }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> m_notifier;
  struct sigaction m_oldInt {};
  struct sigaction m_oldTerm {};
};

constexpr LockId kProcessLocks[] = {LockId::Log,        LockId::CertAction, LockId::AddrChange,
                                    LockId::GameConfig, LockId::Wlan,       LockId::Event};

}  // namespace

// Index 0 is skipped as the program name. Example: {"prog", "--config-dir", "/x"} gives configDir
// "/x", and a repeated option keeps its last value. "--config-dir" as the last argument, or any
// other argument, gives nullopt.
std::optional<AppOptions> ParseAppOptions(const QStringList& arguments) {
  AppOptions options;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QLatin1String("--config-dir") && i + 1 < arguments.size()) {
      options.configDir = arguments[++i].toStdString();
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void RegisterCrashHandler(CrashHandlerInstaller installer) { g_crashInstaller.store(installer); }

bool InstallCrashHandler() {
  const CrashHandlerInstaller installer = g_crashInstaller.load();
  if (installer == nullptr) return false;
  installer();
  return true;
}

bool InitConsoleWindow() { return false; }

void ToggleConsoleWindow() {
  g_consoleToggles.fetch_add(1);
  WriteLog(0, kLogDebug, "ToggleConsoleWindow: no console window in this session.");
}

int ConsoleToggleCount() { return g_consoleToggles.load(); }

int CTarvoxAssistApp::InitInstance() {
  InitConsoleWindow();
  InstallCrashHandler();
  // Tests run several starts in one process under one skin.
  const bool ownSkin = !SkinIsSetUp();
  // The skin is released only when this call set it up, both on the early return and at the end.
  if (ownSkin) SkinSetUp();
  const UiLanguage language = UiLanguageFromLocaleEnvironment();
  SetUiLanguage(language);
  SetCatalogLanguage(language);
  InstallUiTranslator();
  ResetLogState();
  for (LockId id : kProcessLocks) ProcessLock(id);
  SetLogLevel(0);

  const AppPaths paths = ResolveAppPaths(m_options.configDir);
  SetAppPaths(paths);
  SetLogDirectory(paths.logDir);
  SetCrashLogDirectory(paths.logDir);
  const QString socket = InstanceSocketPath(paths.configDir);
  // Another instance holds the socket, so this one returns 0 without opening a window.
  const InstanceClaim instance = ClaimInstance(socket);
  if (!instance.isInstance) {
    if (ownSkin) SkinRelease();
    return 0;
  }
  NoteUnusableFolders(paths);

  const DeploySettings deploy =
      LoadDeploySettings(FindDeployIni(paths.configDir, paths.programDir));
  SetDeploySettings(deploy);
  HttpService::instance().setCaFile(deploy.caFile);
  const IniFile config(ConfigIniPath());
  std::unique_ptr<Platform> platform = CreatePlatform(LoadPlatformSettings(config));
  // The lambdas below keep this raw pointer. The URL opener and the DNS route are cleared before
  // platform leaves scope.
  Platform* p = platform.get();
  RouteDnsFlushTo(p);
  SetUrlOpener([p](const std::string& url) { return p->OpenUrl(url); });
  std::unique_ptr<CredentialStore> credentials = OpenCredentialStore(paths.configDir);
  NetTransport http;
  NetProbes probes;

  MainWindowServices services;
  services.platform = p;
  services.http = &http;
  services.probes = &probes;
  services.credentials = credentials.get();
  services.configIni = ConfigIniPath();
  services.profileIni = ProfileIniPath();
  services.programDir = paths.programDir;
  services.logDir = paths.logDir;
  services.deploy = deploy;
  // Moved out of the options, so a later InitInstance on the same object gets no password.
  services.passwordOverride = std::move(m_options.password);
  services.instanceSocket = socket;
  std::vector<std::string> startAfterExit;
  {
    // Scoped so that the dialog is destroyed before the handed-over program starts.
    CTarvoxAssistDlg dialog(services);
    // Each factory captures services by reference; services outlives the dialog.
    dialog.SetDialogFactory(kCmdPing, [&services](CTarvoxAssistDlg& owner) {
      return std::unique_ptr<QDialog>(MakePingWindow(owner.process(), services.profileIni, &owner));
    });
    dialog.SetDialogFactory(kCmdAbout, [](CTarvoxAssistDlg& owner) {
      return std::unique_ptr<QDialog>(
          new CAboutDlg(&owner.updates(), owner.process().Snapshot().suggestPhone, &owner));
    });
    dialog.SetDialogFactory(kCmdDetect, [&services](CTarvoxAssistDlg& owner) {
      return std::unique_ptr<QDialog>(
          MakeDetectWindow(owner, *services.platform, services.programDir));
    });
    dialog.SetDialogFactory(kCmdSettings, [&services](CTarvoxAssistDlg& owner) {
      return std::unique_ptr<QDialog>(
          MakeSettingsDialog(owner, services.configIni, services.platform));
    });
    // False (no adapter) skips the event loop, but Shutdown still runs.
    if (dialog.OnInitDialog()) {
      // The window hides into the tray; only its own end quits.
      QApplication::setQuitOnLastWindowClosed(false);
      // Queued, so quit runs after closeEvent has returned.
      QObject::connect(&dialog, &CTarvoxAssistDlg::ended, qApp, &QCoreApplication::quit,
                       Qt::QueuedConnection);
      // The handlers are installed only while the event loop runs and are restored when exec
      // returns.
      const QuitSignals quitSignals(dialog);
      dialog.show();
      QApplication::exec();
    }
    dialog.Shutdown();
    startAfterExit = dialog.TakeStartAtExit();
  }
  // An update's new program, now that this instance is gone.
  if (!startAfterExit.empty()) p->StartProgram(startAfterExit);
  SetUrlOpener({});
  RouteDnsFlushTo(nullptr);
  if (ownSkin) SkinRelease();
  return 0;
}

}  // namespace tarvox
