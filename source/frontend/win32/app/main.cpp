// tarvoxassist.exe: the desktop client on Windows.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/credstore.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/passwordsource.h"
#include "core/paths.h"
#include "core/updatetexts.h"
#include "core/windows/widetext.h"
#include "engine/login/netglue.h"
#include "frontend/win32/app/instance.h"
#include "frontend/win32/mainwindow/dialoglauncher.h"
#include "frontend/win32/mainwindow/dpi.h"
#include "frontend/win32/mainwindow/mainwindow.h"
#include "net/asynchttp.h"
#include "platform/platform.h"
#include "platform/processguard.h"
#if defined(TARVOX_HAVE_CRASH_FILTER)
#include "crash/crashdump.h"
#endif

namespace tarvox::win32 {
namespace {

constexpr LockId kProcessLocks[] = {LockId::Log,        LockId::CertAction, LockId::AddrChange,
                                    LockId::GameConfig, LockId::Wlan,       LockId::Event};

// --config-dir DIR, as tarvox-cli takes it; nothing else.
std::optional<std::string> ConfigDirArgument() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::optional<std::string> dir;
  for (int i = 1; argv != nullptr && i + 1 < argc; ++i) {
    if (std::wstring_view(argv[i]) == L"--config-dir") dir = Narrow(argv[i + 1]);
  }
  LocalFree(argv);
  return dir;
}

void InstallCrashFilter() {
#if defined(TARVOX_HAVE_CRASH_FILTER)
  InstallDefaultCrashDumpFilter();
#else
  // The crash dump writer's filter goes here once the Windows build has one:
  // before the window exists, so a crash on any thread reaches it.
#endif
}

int RunClient(HINSTANCE instance, std::optional<std::string> password) {
  InstallCrashFilter();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  // The texts in the language of the user's Windows.
  const UiLanguage language = UiLanguageFromLangId(SystemUiLanguageId());
  SetUiLanguage(language);
  SetCatalogLanguage(language);
  ResetLogState();
  for (LockId id : kProcessLocks) ProcessLock(id);
  SetLogLevel(0);

  // Only one client per desktop: a later start hands over to the first.
  if (HandOverToRunningInstance()) return 0;

  const AppPaths paths = ResolveAppPaths(ConfigDirArgument());
  SetAppPaths(paths);
  SetLogDirectory(paths.logDir);
#if defined(TARVOX_HAVE_CRASH_FILTER)
  SetCrashLogDirectory(paths.logDir);
#endif
  NoteUnusableFolders(paths);
  const DeploySettings deploy = LoadDeploySettings(FindDeployIni(paths.configDir, paths.programDir));
  SetDeploySettings(deploy);
  HttpService::instance().setCaFile(deploy.caFile);
  const IniFile config(ConfigIniPath());
  std::unique_ptr<Platform> platform = CreatePlatform(LoadPlatformSettings(config));
  RouteDnsFlushTo(platform.get());
  std::unique_ptr<CredentialStore> credentials = OpenCredentialStore(paths.configDir);
  NetTransport http;
  NetProbes probes;
  DialogLauncher dialogs;

  MainWindowServices services;
  services.platform = platform.get();
  services.http = &http;
  services.probes = &probes;
  services.credentials = credentials.get();
  services.dialogs = &dialogs;
  services.configIni = ConfigIniPath();
  services.profileIni = ProfileIniPath();
  services.programDir = paths.programDir;
  services.logDir = paths.logDir;
  services.deploy = deploy;
  services.passwordOverride = std::move(password);
  {
    MainWindow window(std::move(services));
    window.Run(instance);
    window.Shutdown();
  }
  RouteDnsFlushTo(nullptr);
  return 0;
}

}  // namespace
}  // namespace tarvox::win32

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int /*show*/) {
  tarvox::ProtectProcessMemory();
  tarvox::win32::EnablePerMonitorDpi();
  // Before any thread exists, and before anything is started that would
  // inherit it.
  std::optional<std::string> password = tarvox::TakePasswordFromEnvironment();
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const int code = tarvox::win32::RunClient(instance, std::move(password));
  CoUninitialize();
  return code;
}
