#pragma once

#include <QStringList>
#include <optional>
#include <string>

namespace tarvox {

// Command-line options of the desktop client.
struct AppOptions {
  std::optional<std::string> configDir;  // --config-dir DIR
  // TARVOX_PASSWORD, taken out of the environment by main: shown in the
  // password field, used for the login, never remembered.
  std::optional<std::string> password;
};
// nullopt for an option we do not know or one without its value.
std::optional<AppOptions> ParseAppOptions(const QStringList& arguments);
inline constexpr char kAppUsage[] =
    "usage: tarvoxassist [--config-dir DIR]\n"
    "  --config-dir DIR   folder of Config.ini, deploy.ini and the logs (or TARVOX_CONFIG_DIR)\n";

// The crash handler: installed as early as possible at start-up, so that a
// crash on any thread after that point reaches it. The crash dump writer
// registers its installer before the application starts; without one the
// process ends the default way.
using CrashHandlerInstaller = void (*)();
void RegisterCrashHandler(CrashHandlerInstaller installer);
// Runs the registered installer; true when there was one.
bool InstallCrashHandler();

// The debug console. A desktop process here has no console window of its
// own; its output goes where the session sends it, so creating and toggling
// the console only notes the request.
bool InitConsoleWindow();
void ToggleConsoleWindow();
int ConsoleToggleCount();

// The application's start-up: the process-wide facilities, the single-instance
// check, then the main window until it ends. Returns the exit code.
class CTarvoxAssistApp {
 public:
  explicit CTarvoxAssistApp(AppOptions options) : m_options(std::move(options)) {}
  int InitInstance();

 private:
  AppOptions m_options;
};

}  // namespace tarvox
