#include "core/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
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

std::string Home() {
  const char* h = std::getenv("HOME");
  return h && *h ? std::string(h) : std::string("/tmp");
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

AppPaths ResolveAppPaths(const std::optional<std::string>& configDirOverride) {
  AppPaths p;
  p.programDir = ProgramDirectory();
  std::string override = configDirOverride.value_or("");
  if (override.empty()) {
    const char* env = std::getenv("TARVOX_CONFIG_DIR");
    if (env) override = env;
  }
  if (!override.empty()) {
    p.configDir = p.logDir = p.dataDir = WithSlash(override);
  } else if (p.programDir.rfind("/usr/", 0) != 0 &&
             ::access(p.programDir.c_str(), W_OK) == 0) {
    p.portable = true;
    p.configDir = p.logDir = p.dataDir = p.programDir;
  } else {
    p.configDir = WithSlash(EnvOr("XDG_CONFIG_HOME", Home() + "/.config")) + "TarvoxAssist/";
    const std::string state =
        WithSlash(EnvOr("XDG_STATE_HOME", Home() + "/.local/state")) + "TarvoxAssist/";
    p.logDir = state;
    p.dataDir = state;
  }
  MakeDirs(p.configDir, 0700);
  MakeDirs(p.logDir, 0700);
  MakeDirs(p.dataDir, 0700);
  return p;
}

void NoteUnusableFolders(const AppPaths& paths) {
  auto usable = [](const std::string& dir) {
    struct stat st {};
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(dir.c_str(), R_OK | W_OK | X_OK) == 0;
  };
  if (!usable(paths.configDir))
    NoteFileProblemOnce("AppPaths", paths.configDir,
                        "the configuration folder cannot be used; built-in defaults apply and "
                        "nothing is saved");
  if (!usable(paths.logDir))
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
