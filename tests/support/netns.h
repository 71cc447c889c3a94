#pragma once

// A network namespace of the test's own, and the running test run again
// inside it. Nothing the inner run sends can leave the namespace: it holds
// loopback and, when asked for, a veth pair whose both ends stay inside.
//
//   TEST(Suite, Name) {
//     TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{.silentPeer = true});
//     ...  // runs inside the namespace only
//   }
//
// The outer run (root only; skipped otherwise) makes the namespace, runs the
// same test binary under `ip netns exec` filtered to this one test, passes or
// fails with it, and removes the namespace.

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/testprocess.h"
#include "support/tempdir.h"

namespace tarvox::test {

inline constexpr char kTestNetnsVariable[] = "TARVOX_TEST_NETNS";
// On the veth inside the namespace: 10.213.0.1/24. Its neighbour entry for
// kSilentAddress points at a hardware address nobody has, so requests to it
// go out and are never answered (no ARP, no unreachable report).
inline constexpr char kSilentAddress[] = "10.213.0.2";

struct NetnsOptions {
  bool silentPeer = false;
  // /etc/hosts and /etc/resolv.conf as the inner run sees them. The name
  // server is the namespace's own loopback, where nothing listens.
  std::string hosts = "127.0.0.1 localhost\n";
  std::string resolvConf = "nameserver 127.0.0.1\n";
};

inline bool InsideTestNetns() {
  const char* name = std::getenv(kTestNetnsVariable);
  return name != nullptr && *name != '\0';
}

inline std::string IpTool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (HaveProgram(p)) return p;
  return {};
}

// net.ipv4.ping_group_range of the namespace the caller is in, e.g. "1 0"
// (no group may open ICMP datagram sockets) or "0 2147483647" (every group).
inline bool SetPingGroupRange(const std::string& range) {
  std::ofstream out("/proc/sys/net/ipv4/ping_group_range");
  out << range << "\n";
  out.close();
  return static_cast<bool>(out);
}

// Takes CAP_NET_RAW out of the calling thread's effective set (capabilities
// belong to a thread; the rest of the process keeps its own).
inline bool DropNetRawOnThisThread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
  return ::syscall(SYS_capset, &header, data) == 0;
}

class TestNetns {
 public:
  TestNetns() {
    std::random_device rd;
    m_name = "tvx-t-" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 100000);
  }
  ~TestNetns() {
    if (m_created) RunCommand({m_ip, "netns", "delete", m_name});
    std::error_code ec;
    std::filesystem::remove_all("/etc/netns/" + m_name, ec);
    if (!m_hadNetnsDir) std::filesystem::remove("/etc/netns", ec);  // only when empty
  }
  TestNetns(const TestNetns&) = delete;
  TestNetns& operator=(const TestNetns&) = delete;

  // Empty when all is set up, else why not.
  std::string Create(const NetnsOptions& options) {
    m_ip = IpTool();
    if (m_ip.empty()) return "ip (package iproute2) is not installed";
    if (RunCommand({m_ip, "netns", "add", m_name}) != 0) {
      return "cannot create a network namespace here (no CAP_SYS_ADMIN?)";
    }
    m_created = true;
    std::vector<std::vector<std::string>> steps = {{"link", "set", "lo", "up"}};
    if (options.silentPeer) {
      steps.push_back({"link", "add", "tvxs0", "type", "veth", "peer", "name", "tvxs1"});
      steps.push_back({"address", "add", "10.213.0.1/24", "dev", "tvxs0"});
      steps.push_back({"link", "set", "tvxs0", "up"});
      steps.push_back({"link", "set", "tvxs1", "up"});
      steps.push_back({"neigh", "add", kSilentAddress, "lladdr", "02:00:5e:00:00:02", "dev",
                       "tvxs0", "nud", "permanent"});
    }
    for (auto& step : steps) {
      step.insert(step.begin(), {m_ip, "-n", m_name});
      std::string out;
      if (RunCommand(step, &out) != 0) return "ip " + step[3] + " " + step[4] + " failed: " + out;
    }
    // ip netns exec lays these files over /etc inside the namespace.
    const std::string dir = "/etc/netns/" + m_name;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    WriteAll(dir + "/hosts", options.hosts);
    WriteAll(dir + "/resolv.conf", options.resolvConf);
    if (ReadAll(dir + "/resolv.conf") != options.resolvConf) return "cannot write " + dir;
    return {};
  }

  // Runs argv inside the namespace; its exit status, its output in *output.
  int Exec(std::vector<std::string> argv, std::string* output) {
    argv.insert(argv.begin(), {m_ip, "netns", "exec", m_name});
    ChildProcess child;
    if (!child.Start(argv, {std::string(kTestNetnsVariable) + "=" + m_name})) return -1;
    child.CloseStdin();
    *output = child.ReadAll(std::chrono::seconds(120));
    return child.Wait();
  }

  const std::string& name() const { return m_name; }

 private:
  std::string m_ip;
  std::string m_name;
  bool m_created = false;
  bool m_hadNetnsDir = std::filesystem::exists("/etc/netns");
};

// The outer half of TARVOX_RUN_IN_TEST_NETNS.
inline void RerunInTestNetns(const NetnsOptions& options) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: the test makes a network namespace of its own; skipped";
  }
  TestNetns ns;
  const std::string problem = ns.Create(options);
  if (!problem.empty()) GTEST_SKIP() << problem << "; skipped";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  // The same test, the same binary; only the namespace differs.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string output;
  const int rc = ns.Exec({self, filter}, &output);
  const std::string full = std::string(info->test_suite_name()) + "." + info->name();
  if (rc != 0) {
    ADD_FAILURE() << "inside network namespace " << ns.name() << " (exit " << rc << "):\n"
                  << output;
  } else if (output.find("[  SKIPPED ] " + full) != std::string::npos) {
    GTEST_SKIP() << "skipped inside the network namespace:\n" << output;
  } else if (output.find("[       OK ] " + full) == std::string::npos) {
    ADD_FAILURE() << "the test did not run inside network namespace " << ns.name() << ":\n"
                  << output;
  }
}

}  // namespace tarvox::test

#define TARVOX_RUN_IN_TEST_NETNS(options)        \
  do {                                           \
    if (!::tarvox::test::InsideTestNetns()) {    \
      ::tarvox::test::RerunInTestNetns(options); \
      return;                                    \
    }                                            \
  } while (0)
