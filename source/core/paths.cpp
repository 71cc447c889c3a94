/*
 * Decides and remembers where the client keeps its configuration, logs and data.
 * ResolveAppPathsFor picks the folders from an override, from a portable install beside the
 * program, or from the user's default folders, and creates them. It replaces any folder that
 * FolderRefusal rejects with kRefusedFolder and records the reason. NoteUnusableFolders reports
 * those results. SetAppPaths stores one copy under a mutex, which GetAppPaths and the ini path
 * helpers then read.
 */
#include "core/paths.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/privatefile.h"
#include "core/systemfiles.h"

namespace tarvox {
namespace {

// An empty string stays empty, so callers can still test it for emptiness.
std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

std::mutex& PathsMutex() {
  // These heap objects are never destroyed, so they remain valid while static objects are being
  // torn down at exit.
  static auto* m = new std::mutex();
  return *m;
}
AppPaths& Stored() {
  static auto* p = new AppPaths();
  return *p;
}

}  // namespace

bool MakeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string cur;
  size_t pos = 0;
  // Each prefix up to a '/' is created in turn: "/a/b" tries "/a" and then "/a/b". The empty
  // prefix before a leading '/' is skipped.
  while (pos <= path.size()) {
    const size_t next = path.find('/', pos);
    cur = path.substr(0, next == std::string::npos ? path.size() : next);
    // The root and a drive ("C:") exist already.
    if (!cur.empty() && cur.back() != ':' && !sys::MakeDir(cur, mode)) return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  // Success is judged by whether the final folder exists, not by the results of the individual
  // calls.
  return sys::IsDirectory(path);
}

std::string ProgramDirectory() {
  const std::string exe = sys::ProgramPath();
  if (exe.empty()) return "./";
  const size_t slash = exe.rfind('/');
  // The trailing '/' is kept: /opt/t/bin gives /opt/t/.
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

AppPaths ResolveAppPaths(const std::optional<std::string>& configDirOverride) {
  return ResolveAppPathsFor(configDirOverride, ProgramDirectory());
}

AppPaths ResolveAppPathsFor(const std::optional<std::string>& configDirOverride,
                            const std::string& programDir) {
  AppPaths p;
  p.programDir = programDir;
  std::string override = configDirOverride.value_or("");
  // An override that is given but empty counts as none, so TARVOX_CONFIG_DIR is consulted.
  if (override.empty()) {
    const char* env = std::getenv("TARVOX_CONFIG_DIR");
    if (env) override = env;
  }
  if (!override.empty()) {
    p.configDir = p.logDir = p.dataDir = WithSlash(override);
  } else if (sys::IsPortableCopy(p.programDir) && FolderRefusal(p.programDir).empty()) {
    p.portable = true;
    p.configDir = p.logDir = p.dataDir = p.programDir;
  } else {
    const sys::UserFolders folders = sys::DefaultUserFolders();
    p.configDir = folders.config.empty() ? std::string(kRefusedFolder)
                                         : WithSlash(folders.config) + "TarvoxAssist/";
    p.logDir = folders.state.empty() ? std::string(kRefusedFolder)
                                     : WithSlash(folders.state) + "TarvoxAssist/";
    // Data shares the state folder with the logs.
    p.dataDir = p.logDir;
  }
  // With an override or a portable install, all three fields hold the same folder, so the find_if
  // keeps the same reason from being recorded three times.
  for (std::string* dir : {&p.configDir, &p.logDir, &p.dataDir}) {
    // A folder that was already refused is neither created nor checked again.
    if (*dir == kRefusedFolder) continue;
    MakeDirs(*dir, 0700);
    const std::string why = FolderRefusal(*dir);
    if (why.empty()) continue;
    if (std::find_if(p.refused.begin(), p.refused.end(),
                     [&](const auto& r) { return r.first == *dir; }) == p.refused.end())
      p.refused.emplace_back(*dir, why);
    *dir = kRefusedFolder;
  }
  return p;
}

void NoteUnusableFolders(const AppPaths& paths) {
  for (const auto& [dir, why] : paths.refused)
    NoteFileProblemOnce("AppPaths", dir,
                        why + "; it is not used: built-in defaults apply, nothing is saved "
                              "and no log file is written there");
  // Refused folders were reported in the loop above and are skipped here.
  auto usable = [](const std::string& dir) { return sys::IsUsableDirectory(dir); };
  if (paths.configDir != kRefusedFolder && !usable(paths.configDir))
    NoteFileProblemOnce("AppPaths", paths.configDir,
                        "the configuration folder cannot be used; built-in defaults apply and "
                        "nothing is saved");
  if (paths.logDir != kRefusedFolder && !usable(paths.logDir))
    NoteFileProblemOnce("AppPaths", paths.logDir,
                        "the log folder cannot be used; no log file is written");
}

void SetAppPaths(const AppPaths& paths) {
  std::scoped_lock lock(PathsMutex());
  Stored() = paths;
}

const AppPaths& GetAppPaths() {
  std::scoped_lock lock(PathsMutex());
  return Stored();
}

std::string ConfigIniPath() { return GetAppPaths().configDir + "Config.ini"; }
std::string ProfileIniPath() { return GetAppPaths().configDir + "Profile.ini"; }

}  // namespace tarvox
