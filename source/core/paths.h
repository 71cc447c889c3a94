#pragma once

#include <optional>
#include <string>

namespace tarvox {

// Where the client keeps its files. Every folder ends with '/'.
struct AppPaths {
  std::string programDir;  // folder of the executable
  std::string configDir;   // Config.ini, the application profile, credentials
  std::string logDir;      // daily logs
  std::string dataDir;     // Update/, Backup/ and other state
  bool portable = false;   // everything beside the program
};

// Decides the folders:
//  1. an explicit folder (--config-dir) or TARVOX_CONFIG_DIR: everything there;
//  2. a writable program folder outside /usr: a portable install, everything
//     beside the program;
//  3. otherwise the XDG folders ($XDG_CONFIG_HOME/TarvoxAssist/,
//     $XDG_STATE_HOME/TarvoxAssist/).
// The folders are created (mode 0700) when missing.
AppPaths ResolveAppPaths(const std::optional<std::string>& configDirOverride);

// Says once, in the log and on the standard error, when the configuration
// or the log folder cannot be used (missing and not creatable, not a folder,
// not readable and writable), so that compiled-in defaults or a missing log
// never go unexplained.
void NoteUnusableFolders(const AppPaths& paths);

// Process-wide copy, set once at start-up.
void SetAppPaths(const AppPaths& paths);
const AppPaths& GetAppPaths();

// The folder of the running executable, with a trailing '/'.
std::string ProgramDirectory();

// mkdir -p with the given mode for every created folder.
bool MakeDirs(const std::string& path, unsigned mode);

std::string ConfigIniPath();   // <configDir>Config.ini
std::string ProfileIniPath();  // <configDir>Profile.ini

}  // namespace tarvox
