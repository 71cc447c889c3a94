#include "core/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/privatefile.h"

namespace tarvox {
namespace {

std::string WithSlash(std::string s) {
  if (!s.empty() && s.back() != '/') s.push_back('/');
  return s;
}

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v == '/') ? std::string(v) : fallback;
}


std::mutex& PathsMutex() {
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
  while (pos <= path.size()) {
    const size_t next = path.find('/', pos);
    cur = path.substr(0, next == std::string::npos ? path.size() : next);
    if (!cur.empty() && ::mkdir(cur.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return false;
    if (next == std::string::npos) break;
    pos = next + 1;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramDirectory() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "./";
  std::string exe(buf.data(), static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

std::string HomeFolder() {
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return h;
  // Without HOME (a service, su without -l, a cron job), the user's own
  // entry: never a shared folder such as /tmp, where another user could
  // have prepared the client's folders.
  std::vector<char> buf(16384);
  passwd pw {};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir == '/')
    return found->pw_dir;
  return {};
}

std::string FolderRefusal(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return {};  // said as unusable later
  if (!S_ISDIR(st.st_mode)) return "not a folder";
  if (st.st_uid != ::geteuid())
    return "the folder belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "the folder is writable by group or others";
  return {};
}

AppPaths ResolveAppPaths(const std::optional<std::string>& configDirOverride) {
  return ResolveAppPathsFor(configDirOverride, ProgramDirectory());
}

AppPaths ResolveAppPathsFor(const std::optional<std::string>& configDirOverride,
                            const std::string& programDir) {
  AppPaths p;
  p.programDir = programDir;
  std::string override = configDirOverride.value_or("");
  if (override.empty()) {
    const char* env = std::getenv("TARVOX_CONFIG_DIR");
    if (env) override = env;
  }
  if (!override.empty()) {
    p.configDir = p.logDir = p.dataDir = WithSlash(override);
  } else if (p.programDir.rfind("/usr/", 0) != 0 &&
             ::access(p.programDir.c_str(), W_OK) == 0 && FolderRefusal(p.programDir).empty()) {
    p.portable = true;
    p.configDir = p.logDir = p.dataDir = p.programDir;
  } else {
    const std::string home = HomeFolder();
    const std::string base = home.empty() ? std::string(kRefusedFolder) : home;
    p.configDir = WithSlash(EnvOr("XDG_CONFIG_HOME", base + "/.config")) + "TarvoxAssist/";
    const std::string state =
        WithSlash(EnvOr("XDG_STATE_HOME", base + "/.local/state")) + "TarvoxAssist/";
    p.logDir = state;
    p.dataDir = state;
  }
  for (std::string* dir : {&p.configDir, &p.logDir, &p.dataDir}) {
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
  auto usable = [](const std::string& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(dir.c_str(), R_OK | W_OK | X_OK) == 0;
  };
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
