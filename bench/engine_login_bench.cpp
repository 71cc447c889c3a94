// Complete logins against tarvox-sim on loopback: the time a user waits from
// startCert to "认证成功", beside the floor that the action spacing of the
// certification thread sets; the CPU time one login costs; and how often the
// engine threads wake up when nothing is pending.
//
//   build/release/bench/engine_login_bench [logins] [idle seconds]
//
// Lines that start with '@' carry the figures for scripts/bench.sh.
#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/simrig.h"

namespace tarvox {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Calls `visit` with the /proc folder of each live thread of this process.
template <typename Visit>
void ForEachThread(Visit visit) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir("/proc/self/task"), closedir);
  while (const dirent* e = d ? readdir(d.get()) : nullptr) {
    if (e->d_name[0] != '.') visit(std::string("/proc/self/task/") + e->d_name);
  }
}

// Context switches of every thread of this process.
long ContextSwitches() {
  long total = 0;
  ForEachThread([&](const std::string& task) {
    std::ifstream in(task + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
    }
  });
  return total;
}

// CPU time of each live thread of this process, by thread name (the kernel's
// schedstat, in nanoseconds): where the CPU of a login goes.
std::map<std::string, double> ThreadCpuNs() {
  std::map<std::string, double> byName;
  ForEachThread([&](const std::string& task) {
    std::string name;
    double ns = 0;
    std::ifstream(task + "/comm") >> name;
    std::ifstream(task + "/schedstat") >> ns;
    byName[name] += ns;
  });
  return byName;
}

int Run(int logins, int idleSeconds) {
  test::SimRig rig(test::SimNetwork::Options{}, "127.77.7");
  if (!rig.sim.ok()) {
    std::fprintf(stderr, "tarvox-sim did not start\n");
    return 1;
  }
  CProcess& process = *rig.process;
  test::RecordingSink& sink = rig.sink;

  std::vector<double> ms;
  // The first login loads and sets up what later ones reuse (libcurl);
  // every later one is what a user pays again and again.
  process.setState(EngineState::Idle);
  process.startCert(true);
  if (!sink.WaitFor(MSG_CERT_FINISH_SUCCEED, 20s)) {
    std::fprintf(stderr, "the first login did not succeed\n");
    return 1;
  }
  process.endCert(LogoutReason::User);
  sink.WaitFor(MSG_LOGOUT_FINISH_SUCCEED, 20s);
  std::this_thread::sleep_for(150ms);
  const std::map<std::string, double> threads0 = ThreadCpuNs();
  const double cpu0 = CpuSeconds();
  for (int i = 0; i < logins; ++i) {
    sink.Clear();
    process.setState(EngineState::Idle);
    const auto t0 = Clock::now();
    process.startCert(true);
    if (!sink.WaitFor(MSG_CERT_FINISH_SUCCEED, 20s)) {
      std::fprintf(stderr, "login %d did not succeed\n", i);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Log out so the next login walks every step again.
    process.endCert(LogoutReason::User);
    sink.WaitFor(MSG_LOGOUT_FINISH_SUCCEED, 20s);
    std::this_thread::sleep_for(150ms);
  }
  const double cpu = (CpuSeconds() - cpu0) / logins;
  std::map<std::string, double> threads = ThreadCpuNs();
  for (auto& [name, ns] : threads) {
    const auto before = threads0.find(name);
    if (before != threads0.end()) ns -= before->second;
  }
  std::sort(ms.begin(), ms.end());

  // Certification thread actions of one gateway login: ACTION_CERT,
  // ACTION_CHECK_AUTHSTATE, ACTION_CERT_STEP1..3, at least 100 ms apart.
  const double floorMs = 4 * 100.0;
  // Settle first: the last logout's own follow-ups end.
  std::this_thread::sleep_for(1s);
  const long before = ContextSwitches();
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  // This thread's own wake-up at the end of the sleep is no engine's.
  const double idlePerMinute =
      static_cast<double>(ContextSwitches() - before - 1) * 60.0 / idleSeconds;
  process.stopThreads();

  const auto percentile = [&](double p) {
    const size_t i = static_cast<size_t>(p * static_cast<double>(ms.size() - 1) + 0.5);
    return ms[std::min(i, ms.size() - 1)];
  };

  std::printf("logins                      %d\n", logins);
  std::printf("startCert -> success p50 %.1f ms, p99 %.1f ms (min %.1f, max %.1f)\n",
              percentile(0.5), percentile(0.99), ms.front(), ms.back());
  std::printf("floor of the action spacing %.1f ms\n", floorMs);
  std::printf("CPU time per login/logout   %.2f ms\n", cpu * 1000);
  std::printf("idle wake-ups per minute    %.1f (whole process, %d s)\n", idlePerMinute,
              idleSeconds);
  for (const auto& [name, ns] : threads)
    std::printf("  CPU per login/logout in %-15s %.3f ms\n", name.c_str(), ns / 1e6 / logins);
  std::printf("@p50_ms=%.3f\n@p99_ms=%.3f\n@floor_ms=%.1f\n@cpu_ms=%.3f\n@idle_per_min=%.2f\n",
              percentile(0.5), percentile(0.99), floorMs, cpu * 1000, idlePerMinute);
  return 0;
}

}  // namespace
}  // namespace tarvox

int main(int argc, char** argv) {
  const int logins = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  return tarvox::Run(logins, idleSeconds);
}
