// Complete logins against tarvox-sim on loopback: the time a user waits from
// startCert to "认证成功" and the CPU time one login and logout cost, each
// beside the reference client (reference_login.h) that sends the same
// requests, login for login in turns; and how often the engine threads wake
// up when nothing is pending.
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
#include <optional>
#include <vector>

#include "core/json.h"
#include "reference_login.h"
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

// The request sequence of the client's last login and logout, from the
// simulator's record, for the reference client to send again.
struct RecordedSequence {
  std::vector<bench::ReferenceStep> login;
  std::vector<bench::ReferenceStep> logout;
};

std::string RecordedUrl(const JsonNode& r) {
  const std::string query = test::SimNetwork::Member(r, "query");
  return "http://" + test::SimNetwork::Member(r, "server") + test::SimNetwork::Member(r, "path") +
         (query.empty() ? "" : "?" + query);
}

std::optional<RecordedSequence> Recorded(const test::SimNetwork& sim) {
  auto last = [&](const char* endpoint) -> std::optional<JsonTree> {
    std::vector<JsonTree> all = sim.Requests(endpoint);
    if (all.empty()) return std::nullopt;
    return std::move(all.back());
  };
  const auto state = last("gateway.get_auth_state");
  const auto identity = last("cloud.authIdentity");
  const auto challenge = last("cloud.authChallege");
  const auto logout = last("gateway.userlogout");
  if (!state || !identity || !challenge || !logout) return std::nullopt;
  RecordedSequence s;
  const std::string gateway = test::SimNetwork::Member(state->get(), "server");
  s.login = {
      {"CONNECT", gateway, "", false},
      {"GET", RecordedUrl(state->get()), "", false},
      {"POST", RecordedUrl(identity->get()), test::SimNetwork::Member(identity->get(), "body"), false},
      {"POST", RecordedUrl(challenge->get()), test::SimNetwork::Member(challenge->get(), "body"), true},
      {"GET", "", "", false},  // the address the challenge reply names
  };
  s.logout = {{"GET", RecordedUrl(logout->get()), "", false}};
  return s;
}

size_t RecordCount(const test::SimNetwork& sim) {
  const JsonTree all = sim.Control("GET", "/requests");
  return all.get().Member("requests").Size();
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// The spread (min, max) of `figure` over blocks of `block` pairs.
struct Spread {
  double min, max;
};
template <typename Figure>
Spread OverBlocks(size_t pairs, size_t block, Figure figure) {
  Spread s{1e300, -1e300};
  for (size_t at = 0; at < pairs; at += block) {
    const double v = figure(at, std::min(pairs, at + block));
    s.min = std::min(s.min, v);
    s.max = std::max(s.max, v);
  }
  return s;
}

int Run(int logins, int idleSeconds) {
  test::SimRig rig(test::SimNetwork::Options{}, "127.77.7");
  if (!rig.sim.ok()) {
    std::fprintf(stderr, "tarvox-sim did not start\n");
    return 1;
  }
  CProcess& process = *rig.process;
  test::RecordingSink& sink = rig.sink;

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
  const std::optional<RecordedSequence> sequence = Recorded(rig.sim);
  if (!sequence) {
    std::fprintf(stderr, "the first login left no full record\n");
    return 1;
  }
  bench::ReferenceLogin reference(sequence->login, sequence->logout, rig.ui.pass);
  if (!reference.Login() || !reference.Logout()) {
    std::fprintf(stderr, "the reference login failed: %s\n", reference.error().c_str());
    return 1;
  }
  std::this_thread::sleep_for(150ms);

  // Client and reference take turns, so drift of the machine hits both.
  std::vector<double> ms, refMs, cpu, refCpu;
  size_t requests = 0, refRequests = 0;
  const std::map<std::string, double> threads0 = ThreadCpuNs();
  double clientCpuTotal = 0;
  for (int i = 0; i < logins; ++i) {
    sink.Clear();
    process.setState(EngineState::Idle);
    size_t records = RecordCount(rig.sim);
    double c0 = CpuSeconds();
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
    // The engine's last steps after the notification end too.
    std::this_thread::sleep_for(150ms);
    cpu.push_back((CpuSeconds() - c0) * 1000);
    clientCpuTotal += cpu.back();
    requests += RecordCount(rig.sim) - records;

    records = RecordCount(rig.sim);
    c0 = CpuSeconds();
    const auto r0 = Clock::now();
    if (!reference.Login()) {
      std::fprintf(stderr, "reference login %d failed: %s\n", i, reference.error().c_str());
      return 1;
    }
    refMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - r0).count());
    if (!reference.Logout()) {
      std::fprintf(stderr, "reference logout %d failed: %s\n", i, reference.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(150ms);
    refCpu.push_back((CpuSeconds() - c0) * 1000);
    refRequests += RecordCount(rig.sim) - records;
  }
  std::map<std::string, double> threads = ThreadCpuNs();
  for (auto& [name, ns] : threads) {
    const auto before = threads0.find(name);
    if (before != threads0.end()) ns -= before->second;
  }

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

  const size_t pairs = ms.size();
  const size_t block = std::max<size_t>(5, pairs / 5);
  auto slice = [](const std::vector<double>& v, size_t a, size_t b) {
    return std::vector<double>(v.begin() + static_cast<long>(a), v.begin() + static_cast<long>(b));
  };
  auto sum = [](const std::vector<double>& v) {
    double t = 0;
    for (double x : v) t += x;
    return t;
  };
  const Spread p50 = OverBlocks(pairs, block, [&](size_t a, size_t b) {
    return Percentile(slice(ms, a, b), 0.5) - Percentile(slice(refMs, a, b), 0.5);
  });
  const Spread p99 = OverBlocks(pairs, block, [&](size_t a, size_t b) {
    return Percentile(slice(ms, a, b), 0.99) - Percentile(slice(refMs, a, b), 0.99);
  });
  const Spread cpuRatio = OverBlocks(pairs, block, [&](size_t a, size_t b) {
    return sum(slice(cpu, a, b)) / std::max(1e-9, sum(slice(refCpu, a, b)));
  });

  std::printf("logins                      %d, each followed by one of the reference\n", logins);
  std::printf("startCert -> success p50 %.1f ms, p99 %.1f ms (min %.1f, max %.1f)\n",
              Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(ms, 0), Percentile(ms, 1));
  std::printf("reference login      p50 %.1f ms, p99 %.1f ms (min %.1f, max %.1f)\n",
              Percentile(refMs, 0.5), Percentile(refMs, 0.99), Percentile(refMs, 0),
              Percentile(refMs, 1));
  std::printf("requests per login+logout   client %.1f, reference %.1f\n",
              static_cast<double>(requests) / logins, static_cast<double>(refRequests) / logins);
  std::printf("floor of the action spacing %.1f ms\n", floorMs);
  std::printf("CPU per login/logout        client %.2f ms, reference %.2f ms\n",
              clientCpuTotal / logins, sum(refCpu) / logins);
  std::printf("idle wake-ups per minute    %.1f (whole process, %d s)\n", idlePerMinute,
              idleSeconds);
  for (const auto& [name, ns] : threads)
    std::printf("  CPU per login/logout in %-15s %.3f ms\n", name.c_str(), ns / 1e6 / logins);
  std::printf("@p50_ms=%.3f\n@p99_ms=%.3f\n@ref_p50_ms=%.3f\n@ref_p99_ms=%.3f\n",
              Percentile(ms, 0.5), Percentile(ms, 0.99), Percentile(refMs, 0.5),
              Percentile(refMs, 0.99));
  // The figures over all logins; their spread over the blocks.
  std::printf("@p50_over_ms=%.3f\n@p50_over_min=%.3f\n@p50_over_max=%.3f\n",
              Percentile(ms, 0.5) - Percentile(refMs, 0.5), p50.min, p50.max);
  std::printf("@p99_over_ms=%.3f\n@p99_over_min=%.3f\n@p99_over_max=%.3f\n",
              Percentile(ms, 0.99) - Percentile(refMs, 0.99), p99.min, p99.max);
  std::printf("@cpu_ms=%.3f\n@ref_cpu_ms=%.3f\n@cpu_ratio=%.3f\n@cpu_ratio_min=%.3f\n"
              "@cpu_ratio_max=%.3f\n",
              clientCpuTotal / logins, sum(refCpu) / logins, clientCpuTotal / sum(refCpu),
              cpuRatio.min, cpuRatio.max);
  std::printf("@requests=%.2f\n@ref_requests=%.2f\n@floor_ms=%.1f\n@idle_per_min=%.2f\n",
              static_cast<double>(requests) / logins, static_cast<double>(refRequests) / logins,
              floorMs, idlePerMinute);
  return 0;
}

}  // namespace
}  // namespace tarvox

int main(int argc, char** argv) {
  const int logins = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int idleSeconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
  return tarvox::Run(logins, idleSeconds);
}
