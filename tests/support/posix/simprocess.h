#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/uniquefd.h"

#ifndef TARVOX_SOURCE_DIR
#error "TARVOX_SOURCE_DIR must name the source tree"
#endif

namespace tarvox::test {

class SimProcess {
 public:
  std::string Start(const std::string& scenarioFile, const std::vector<std::string>& extraArgs,
                    std::chrono::seconds limit, std::string& why) {
    int pipeFd[2];
    if (::pipe(pipeFd) != 0) return {};
    m_pid = ::fork();
    if (m_pid == 0) {
      ::dup2(pipeFd[1], 1);
      ::close(pipeFd[0]);
      ::close(pipeFd[1]);
      const std::string sim = std::string(TARVOX_SOURCE_DIR) + "/tools/tarvox-sim/tarvox-sim";
      std::vector<std::string> args = {"python3", sim, "--scenario", scenarioFile};
      args.insert(args.end(), extraArgs.begin(), extraArgs.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv("/usr/bin/python3", argv.data());
      ::_exit(127);
    }
    ::close(pipeFd[1]);
    m_out.reset(pipeFd[0]);
    // Each line is waited for with what is left of the start-up limit, so a
    // simulator that hangs before READY fails the test instead of holding it.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string pending;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd pfd{m_out.get(), POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
        why = "tarvox-sim said nothing ready within " + std::to_string(limit.count()) + " s";
        return {};
      }
      char buf[4096];
      const ssize_t n = ::read(m_out.get(), buf, sizeof buf);
      if (n <= 0) return {};  // ended before READY
      pending.append(buf, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find('\n')) != std::string::npos) {
        const std::string l = pending.substr(0, end + 1);
        pending.erase(0, end + 1);
        if (l.rfind("READY ", 0) == 0) return l.substr(6);
      }
    }
  }

  // A simulator that does not end on its own is ended: a test must never
  // hang on its peer. False when it had to be killed.
  bool Stop(const std::string& /*control*/, std::chrono::seconds grace) {
    if (m_pid <= 0) return true;
    ::kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    bool ended = true;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
        ended = false;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    m_pid = -1;
    return ended;
  }

 private:
  pid_t m_pid = -1;
  UniqueFd m_out;  // the simulator's standard output
};

}  // namespace tarvox::test
