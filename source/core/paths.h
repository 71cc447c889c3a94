#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvox {

// Where the client keeps its files. Every folder ends with '/'.
struct AppPaths {
  std::string programDir;  // folder of the executable
  std::string configDir;   // Config.ini, the application profile, credentials
  std::string logDir;      // daily logs
  std::string dataDir;     // Update/, Backup/ and other state
  bool portable = false;   // everything beside the program
  // Folders that were refused (another owner, or writable by group or
  // others), with the reason; each is replaced by kRefusedFolder.
  std::vector<std::pair<std::string, std::string>> refused;
};

// Stands in for a refused folder: nothing there can exist for the user, so
// nothing is read from it or written to it.
inline constexpr char kRefusedFolder[] = "/nonexistent/TarvoxAssist-refused/";

// Why `dir` may not hold the client's files, or empty when it may: it must
// be a folder that belongs to the effective user and that neither group nor
// others can write to (anyone who can write there could plant deploy.ini, a
// Config.ini or a log link).
std::string FolderRefusal(const std::string& dir);

// Decides the folders:
//  1. an explicit folder (--config-dir) or TARVOX_CONFIG_DIR: everything there;
//  2. a program folder outside /usr that belongs to the user and only the
//     user can write: a portable install, everything beside the program;
//  3. otherwise the XDG folders ($XDG_CONFIG_HOME/TarvoxAssist/,
//     $XDG_STATE_HOME/TarvoxAssist/), under the home folder from HOME, or
//     from the password database when HOME is not set.
// The folders are created (mode 0700) when missing; a folder that
// FolderRefusal refuses is not used (see AppPaths::refused).
AppPaths ResolveAppPaths(const std::optional<std::string>& configDirOverride);
// The same for a given program folder (ending in '/').
AppPaths ResolveAppPathsFor(const std::optional<std::string>& configDirOverride,
                            const std::string& programDir);

// The user's home folder: HOME when it is set to an absolute path, else the
// password database's entry of the effective user; empty when neither.
std::string HomeFolder();

// Says once, in the log and on the standard error, when the configuration
// or the log folder cannot be used (refused, missing and not creatable, not
// a folder, not readable and writable), so that compiled-in defaults or a
// missing log never go unexplained.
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
