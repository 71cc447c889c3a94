#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/log.h"
#include "core/passwordsource.h"

extern char** environ;

namespace tarvox {
namespace {

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attrReady = false;
  bool actionsReady = false;
  ~SpawnSetup() {
    if (attrReady) posix_spawnattr_destroy(&attr);
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

std::vector<std::string> CleanedEnvironment() {
  std::vector<std::string> env;
  const std::string secret = std::string(kPasswordVariable) + "=";
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, secret.c_str(), secret.size()) == 0) continue;
    env.emplace_back(*e);
  }
  return env;
}

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  while (pos <= dirs.size()) {
    size_t end = dirs.find(':', pos);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(pos, end - pos);
    pos = end + 1;
    if (dir.empty() || dir.front() != '/') continue;  // never the current folder
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const char* logName, std::string* why) {
  const std::string path = FindProgram(program);
  if (path.empty()) {
    if (why) *why = program + " not found";
    return false;
  }
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(path);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup s;
  int r = posix_spawnattr_init(&s.attr);
  s.attrReady = r == 0;
  if (r == 0) r = posix_spawn_file_actions_init(&s.actions);
  s.actionsReady = s.attrReady && r == 0;
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  if (r == 0)
    r = posix_spawnattr_setflags(&s.attr, static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETSIGDEF));
  if (r == 0) r = posix_spawnattr_setsigmask(&s.attr, &none);
  if (r == 0) r = posix_spawnattr_setsigdefault(&s.attr, &pipeOnly);
  if (r == 0) r = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> env = CleanedEnvironment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (r == 0) r = posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
  if (r != 0) {
    if (why) *why = std::strerror(r);
    return false;
  }
  std::thread([pid, logName] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) WriteLog(0, kLogError, "%s: exit code %d", logName, code);
  }).detach();
  return true;
}

}  // namespace tarvox
