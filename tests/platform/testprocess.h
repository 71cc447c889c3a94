/*
 * Test helpers that run a child program directly from an argument vector with posix_spawnp, with
 * pipes on its stdin and stdout. Start sets up the pipes and the environment, and ReadLine and
 * ReadAll pull buffered output against a deadline. Wait reaps the child and turns its status into
 * an exit code. Stop, also run by the destructor, closes stdin, sends SIGTERM, reaps the child and
 * closes stdout. RunCommand chains these into one run-to-end call.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The process environment, copied to build the child's environment.
extern char** environ;

namespace tarvox::test {

// A child process started from an argument list (never a shell), with its
// stdin and stdout on pipes. Killed and reaped when the object goes away.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() { Stop(); }

  // extraEnv entries replace variables of the same name ("NAME=value").
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
             bool quietStderr = false) {
    int in[2], out[2];
    // Both pipes are close-on-exec. The dup2 file actions give the child new descriptors 0 and 1,
    // which do not carry the flag, so only those ends reach the child.
    if (::pipe2(in, O_CLOEXEC) != 0) return false;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // With quietStderr the child's stderr goes to /dev/null; otherwise it shares this process's
    // stderr.
    if (quietStderr) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);

    // Keyed by the text before '=', so an extraEnv entry replaces an inherited variable of the
    // same name. For example, with PATH=/bin inherited and extra PATH=/x, only PATH=/x reaches the
    // child.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      env[kv.substr(0, kv.find('='))] = kv;
    }
    for (const auto& kv : extraEnv) env[kv.substr(0, kv.find('='))] = kv;
    std::vector<std::string> envStrings;
    for (auto& [k, v] : env) envStrings.push_back(v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    // posix_spawnp takes non-const char*, so argv is copied. The copies and envStrings must stay
    // alive until the spawn call returns.
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);

    const int r = ::posix_spawnp(&m_pid, args[0], &fa, nullptr, args.data(), envp.data());
    // The parent closes the child's ends even on success. While the parent still holds out[1],
    // reads on stdout would never see end-of-file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    if (r != 0) {
      ::close(in[1]);
      ::close(out[0]);
      m_pid = -1;
      return false;
    }
    m_stdin = in[1];
    m_stdout = out[0];
    return true;
  }

  // One line of stdout (without its newline), or nullopt at the end of the
  // output or when `timeout` passes first.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // Lines already buffered are returned before the pipe is polled again.
      const size_t nl = m_buffer.find('\n');
      if (nl != std::string::npos) {
        std::string line = m_buffer.substr(0, nl);
        m_buffer.erase(0, nl + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // The time left is recomputed each round, so timeout bounds the whole call rather than each
      // poll.
      if (left.count() <= 0 || m_stdout < 0) return std::nullopt;
      pollfd p{m_stdout, POLLIN, 0};
      // A poll timeout or error loops back. The next round then returns nullopt once the deadline
      // has passed.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(m_stdout, buf, sizeof buf);
      // On end of output or a read error, a trailing partial line without a newline is returned
      // once. Later calls read end-of-file again with an empty buffer and return nullopt.
      if (n <= 0) {
        if (m_buffer.empty()) return std::nullopt;
        std::string rest;
        rest.swap(m_buffer);
        return rest;
      }
      m_buffer.append(buf, static_cast<size_t>(n));
    }
  }

  // Everything up to the end of stdout.
  std::string ReadAll(std::chrono::milliseconds timeout) {
    std::string all;
    while (auto line = ReadLine(timeout)) all += *line + "\n";
    return all;
  }

  bool Write(const std::string& text) {
    // A short write counts as failure and is not retried.
    return m_stdin >= 0 && ::write(m_stdin, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void CloseStdin() {
    if (m_stdin >= 0) ::close(m_stdin);
    m_stdin = -1;
  }

  // Exit status after waiting for the end, or -1.
  int Wait() {
    if (m_pid <= 0) return -1;
    int status = 0;
    // waitpid is retried only when a signal interrupted it.
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    // A child ended by a signal reports 128 plus the signal number, e.g. 143 after SIGTERM (15).
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  void Stop() {
    CloseStdin();
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      Wait();
    }
    if (m_stdout >= 0) ::close(m_stdout);
    m_stdout = -1;
  }

  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
  std::string m_buffer;
};

// Runs a command to its end; its exit status.
inline int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr) {
  ChildProcess p;
  // Stderr is silenced only when the caller does not collect output. Closing stdin at once gives
  // the child end-of-file on any read.
  if (!p.Start(argv, {}, output == nullptr)) return -1;
  p.CloseStdin();
  // Output is drained to end-of-file before Wait, so a child that fills the pipe is not left
  // blocked on a reader.
  const std::string out = p.ReadAll(std::chrono::seconds(60));
  if (output) *output = out;
  return p.Wait();
}

inline bool HaveProgram(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

}  // namespace tarvox::test
