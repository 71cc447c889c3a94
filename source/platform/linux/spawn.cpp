/*
 * Finds programs on PATH and starts them with posix_spawn in a session of their own, with stdin on
 * /dev/null and an environment stripped of the password variable. SpawnDetached starts a program
 * and leaves a detached thread to reap it and log a nonzero exit. RunAndWait puts the child's
 * stdout and stderr on one pipe and reads it with poll until end of file, the deadline or the stop
 * flag, then waits for the exit. A child still running at that point goes to a detached thread
 * that drains the pipe and reaps it.
 */
#include "platform/linux/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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
  // The ready flags record which init succeeded, so the destructor destroys only what was
  // initialised.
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
  // Entries are matched on the exact prefix NAME=, so a variable whose name merely begins with the
  // same letters is kept.
  const std::string secret = std::string(kPasswordVariable) + "=";
  for (char** e = environ; e && *e; ++e) {
    if (std::strncmp(*e, secret.c_str(), secret.size()) == 0) continue;
    env.emplace_back(*e);
  }
  return env;
}

std::string FindProgram(const std::string& program) {
  if (program.empty()) return {};
  // A name containing a slash is used as given, relative or not, when it is executable; PATH is
  // not searched.
  if (program.find('/') != std::string::npos)
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  // pos <= size lets an empty entry after a trailing colon be visited and skipped: for "/bin:" the
  // second pass takes the empty dir and pos becomes 6, past size 5.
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

namespace {

int ExitCodeOf(int status) {
  // Death by a signal maps to 128 plus its number, so SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int WaitFor(pid_t pid) {
  int status = 0;
  // waitpid is retried only on EINTR; on any other failure status stays 0 and the result is 0.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ExitCodeOf(status);
}

// Starts `path` with `args` in a session of its own, stdin on /dev/null and
// the cleaned environment; stdout and stderr on `outFd` when it is not -1.
bool Spawn(const std::string& path, const std::vector<std::string>& args, int outFd, pid_t* pid,
           std::string* why, int* error = nullptr) {
  // argv needs char*, so path and args are copied into owned, which outlives the posix_spawn call;
  // argv[0] is the resolved path.
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(path);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnSetup s;
  // r keeps the first failure: each later step runs only while r is 0, and that error number goes
  // to why and error.
  int r = posix_spawnattr_init(&s.attr);
  s.attrReady = r == 0;
  if (r == 0) r = posix_spawn_file_actions_init(&s.actions);
  s.actionsReady = s.attrReady && r == 0;
  sigset_t none, pipeOnly;
  sigemptyset(&none);
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  // The child starts with no blocked signals and SIGPIPE set back to its default, whatever this
  // process blocks or ignores.
  if (r == 0)
    r = posix_spawnattr_setflags(
        &s.attr,
        static_cast<short>(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  if (r == 0) r = posix_spawnattr_setsigmask(&s.attr, &none);
  if (r == 0) r = posix_spawnattr_setsigdefault(&s.attr, &pipeOnly);
  // The child opens /dev/null as stdin; stdout and stderr are both duplicated from outFd when one
  // is given.
  if (r == 0) r = posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  if (r == 0 && outFd >= 0) r = posix_spawn_file_actions_adddup2(&s.actions, outFd, 1);
  if (r == 0 && outFd >= 0) r = posix_spawn_file_actions_adddup2(&s.actions, outFd, 2);
  std::vector<std::string> env = CleanedEnvironment();
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn returns its error number instead of setting errno.
  if (r == 0) r = posix_spawn(pid, path.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
  if (r != 0) {
    if (why) *why = std::strerror(r);
    if (error) *error = r;
    return false;
  }
  return true;
}

}  // namespace

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args,
                   const char* logName, std::string* why, int* error) {
  const std::string path = FindProgram(program);
  if (path.empty()) {
    if (why) *why = program + " not found";
    if (error) *error = ENOENT;
    return false;
  }
  pid_t pid = -1;
  if (!Spawn(path, args, -1, &pid, why, error)) return false;
  // The reaping thread keeps logName as a pointer, so it must stay valid for the child's whole
  // life.
  std::thread([pid, logName] {
    const int code = WaitFor(pid);
    if (code != 0) WriteLog(0, kLogError, "%s: exit code %d", logName, code);
  }).detach();
  return true;
}

ProgramRun RunAndWait(const std::string& program, const std::vector<std::string>& args,
                      const RunLimits& limits, const char* logName) {
  ProgramRun run;
  const std::string path = FindProgram(program);
  if (path.empty()) {
    run.why = program + " not found";
    return run;
  }
  int fds[2];
  // O_CLOEXEC keeps the pipe ends out of other programs started later; the child's stdout and
  // stderr are dup2 copies, which do not inherit that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.why = std::strerror(errno);
    return run;
  }
  pid_t pid = -1;
  // The write end is closed here, right after spawning, so that reading sees end of file once the
  // child closes its copies.
  const bool started = Spawn(path, args, fds[1], &pid, &run.why);
  ::close(fds[1]);
  if (!started) {
    ::close(fds[0]);
    return run;
  }
  run.started = true;
  const int out = fds[0];
  const auto deadline = std::chrono::steady_clock::now() + limits.timeout;
  auto giveUp = [&] {
    return std::chrono::steady_clock::now() >= deadline ||
           (limits.stop != nullptr && limits.stop->load());
  };
  bool eof = false;
  char buffer[4096];
  while (!eof && !giveUp()) {
    pollfd p{out, POLLIN, 0};
    // Polling in 100 ms slices lets the deadline and the stop flag be checked while the child is
    // quiet.
    const int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(out, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      eof = true;
      break;
    }
    // Output past maxOutput is read and dropped, with outputCut set: with maxOutput 10, 8 bytes
    // held and 4096 read, room is 2 and only 2 bytes are kept.
    const size_t room = limits.maxOutput - std::min(limits.maxOutput, run.output.size());
    run.output.append(buffer, std::min(room, static_cast<size_t>(n)));
    if (static_cast<size_t>(n) > room) run.outputCut = true;
  }
  // The output ended; the program itself may take a moment more.
  while (eof && !giveUp()) {
    int status = 0;
    // WNOHANG with 50 ms sleeps keeps the wait for the exit within the same deadline and stop
    // flag.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      run.finished = true;
      run.exitCode = ExitCodeOf(status);
      ::close(out);
      return run;
    }
    if (done < 0 && errno != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Still running: let it finish in peace, its output read and dropped.
  std::thread([pid, out, logName] {
    // The thread takes over out. Reading until end of file means a child that fills the pipe never
    // blocks on it, and out is closed only once reading ends.
    char sink[4096];
    ssize_t n;
    while ((n = ::read(out, sink, sizeof sink)) > 0 || (n < 0 && errno == EINTR)) {
    }
    ::close(out);
    const int code = WaitFor(pid);
    if (code != 0) WriteLog(0, kLogError, "%s: exit code %d", logName, code);
  }).detach();
  return run;
}

}  // namespace tarvox
