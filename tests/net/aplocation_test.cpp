// The access-point location query in network namespaces of the test's own:
// the terminal's namespace holds its adapter (a veth whose peer sits in a
// second namespace with the simulated access points) and another adapter
// (a veth whose peer leads nowhere) that the multicast route points at, so
// a query that ignored the chosen adapter would leave by that one.
#include "net/aplocation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "support/logcapture.h"
#include "support/netns.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kTerminalIp[] = "10.214.0.1";
constexpr char kAdapter[] = "tvxc0";
constexpr char kOtherAdapter[] = "tvxd0";
constexpr char kOutsideAp[] = "10.99.0.5";

uint32_t Ip(const char* dotted) {
  in_addr a{};
  ::inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

uint64_t TxPackets(const std::string& iface) {
  std::ifstream in("/sys/class/net/" + iface + "/statistics/tx_packets");
  uint64_t n = 0;
  in >> n;
  return n;
}

void WriteSysctl(const std::string& path, const std::string& value) {
  std::ofstream out(path);
  out << value << "\n";
}

// The access points' namespace, joined to the terminal's by a veth pair;
// made from inside the terminal's namespace and removed with it.
class ApNetwork {
 public:
  ApNetwork() {
    std::random_device rd;
    m_name = "tvx-ap-" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 100000);
  }
  ~ApNetwork() {
    m_sim.Stop();
    if (m_created) test::RunCommand({m_ip, "netns", "delete", m_name});
  }

  std::string Create() {
    m_ip = test::IpTool();
    // No IPv6 chatter on the new links: every packet counted is ours.
    WriteSysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
    WriteSysctl("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
    if (test::RunCommand({m_ip, "netns", "add", m_name}) != 0) return "cannot add " + m_name;
    m_created = true;
    const std::vector<std::vector<std::string>> steps = {
        {m_ip, "link", "add", kAdapter, "type", "veth", "peer", "name", "tvxa0"},
        {m_ip, "link", "set", "tvxa0", "netns", m_name},
        {m_ip, "address", "add", std::string(kTerminalIp) + "/24", "dev", kAdapter},
        {m_ip, "link", "set", kAdapter, "up"},
        {m_ip, "link", "add", kOtherAdapter, "type", "veth", "peer", "name", "tvxd1"},
        {m_ip, "address", "add", "10.215.0.1/24", "dev", kOtherAdapter},
        {m_ip, "link", "set", kOtherAdapter, "up"},
        {m_ip, "link", "set", "tvxd1", "up"},
        // Multicast would leave by the other adapter unless told otherwise.
        {m_ip, "route", "add", "224.0.0.0/4", "dev", kOtherAdapter},
        {m_ip, "-n", m_name, "link", "set", "lo", "up"},
        {m_ip, "-n", m_name, "address", "add", "10.214.0.2/24", "dev", "tvxa0"},
        {m_ip, "-n", m_name, "address", "add", "10.214.0.3/24", "dev", "tvxa0"},
        {m_ip, "-n", m_name, "address", "add", "10.214.0.4/24", "dev", "tvxa0"},
        // A host on the same wire that is not of the terminal's network.
        {m_ip, "-n", m_name, "address", "add", kOutsideAp + std::string("/24"), "dev", "tvxa0"},
        {m_ip, "-n", m_name, "link", "set", "tvxa0", "up"},
    };
    // Let a datagram from that outside host reach the socket, so that the
    // client itself must turn it away.
    for (const char* conf : {"all", "default", kAdapter})
      WriteSysctl(std::string("/proc/sys/net/ipv4/conf/") + conf + "/rp_filter", "0");
    for (const auto& step : steps) {
      std::string out;
      if (test::RunCommand(step, &out) != 0) return "step failed: " + step[2] + " " + out;
    }
    return {};
  }

  // Starts the access points of `scenario` (its "ap" section) on the three
  // addresses of the terminal's subnet (and the outsider when the scenario
  // names it); true once they listen.
  bool StartAccessPoints(const std::string& scenario) {
    m_sim.Stop();
    const std::string file = m_dir.file("scenario.json");
    test::WriteAll(file, scenario);
    const std::string sim = std::string(TARVOX_SOURCE_DIR) + "/tools/tarvox-sim/tarvox-sim";
    std::vector<std::string> argv = {m_ip, "netns", "exec", m_name, "/usr/bin/python3", sim,
                                     "--scenario", file, "--control", "127.0.0.1:0",
                                     "--ap-location", "10.214.0.2", "--ap-location", "10.214.0.3",
                                     "--ap-location", "10.214.0.4"};
    // The outsider only where a scenario asks for it.
    if (scenario.find(kOutsideAp) != std::string::npos)
      argv.insert(argv.end(), {"--ap-location", kOutsideAp});
    if (!m_sim.Start(argv, {}, true))
      return false;
    while (auto line = m_sim.ReadLine(10s)) {
      if (line->rfind("READY ", 0) == 0) return true;
    }
    return false;
  }

 private:
  std::string m_ip;
  std::string m_name;
  bool m_created = false;
  test::TempDir m_dir;
  test::ChildProcess m_sim;
};

// Runs the query from the terminal's address; the seconds it took.
double Query(int& rc, const ApLocationOptions& options = {}) {
  const auto start = Clock::now();
  rc = findApLocation(Ip(kTerminalIp), options);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(ApLocationTest, LaterAnswerWinsAndShortAnswersAreIgnored) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  ApNetwork net;
  const std::string problem = net.Create();
  if (!problem.empty()) GTEST_SKIP() << problem;
  ASSERT_TRUE(net.StartAccessPoints(R"({"ap": {
      "10.214.0.2": {"text": "一号楼101", "delay": 0.1},
      "10.214.0.3": {"text": "二号楼202", "delay": 0.5},
      "10.214.0.4": {"raw_hex": "000000020001000600000000", "delay": 0.9}}})"));
  const uint64_t otherBefore = TxPackets(kOtherAdapter);
  const uint64_t ownBefore = TxPackets(kAdapter);
  int rc = -2;
  const double seconds = Query(rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ApLocation(), "二号楼202");
  // The read ends one read time-out after the last answer.
  EXPECT_GT(seconds, 3.5);
  EXPECT_LT(seconds, 8.0);
  EXPECT_GT(TxPackets(kAdapter), ownBefore);
  EXPECT_EQ(TxPackets(kOtherAdapter), otherBefore) << "the query left by another adapter";
}

TEST(ApLocationTest, NoAnswerLeavesTheLocationEmptyAfterTheReadTimeout) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  ApNetwork net;
  const std::string problem = net.Create();
  if (!problem.empty()) GTEST_SKIP() << problem;
  ASSERT_TRUE(net.StartAccessPoints(R"({"ap": {"10.214.0.2": {"text": "一号楼101"}}})"));
  int rc = -2;
  Query(rc);
  ASSERT_EQ(ApLocation(), "一号楼101");
  ASSERT_TRUE(net.StartAccessPoints(R"({"ap": {"10.214.0.2": {"silent": true}}})"));
  const double seconds = Query(rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ApLocation(), "");
  EXPECT_GT(seconds, 2.5);
  EXPECT_LT(seconds, 6.0);
}

TEST(ApLocationTest, NoAddressSendsNothingAndKeepsTheLocation) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  ApNetwork net;
  const std::string problem = net.Create();
  if (!problem.empty()) GTEST_SKIP() << problem;
  ASSERT_TRUE(net.StartAccessPoints(R"({"ap": {"10.214.0.3": {"text": "三号楼"}}})"));
  int rc = -2;
  Query(rc, ApLocationOptions{.readTimeout = 500ms});
  ASSERT_EQ(ApLocation(), "三号楼");
  const uint64_t own = TxPackets(kAdapter);
  const uint64_t other = TxPackets(kOtherAdapter);
  const auto start = Clock::now();
  EXPECT_EQ(findApLocation(0), -1);
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_EQ(ApLocation(), "三号楼");
  EXPECT_EQ(TxPackets(kAdapter), own);
  EXPECT_EQ(TxPackets(kOtherAdapter), other);
}

TEST(ApLocationTest, LongAnswersAreCutAndAChattyHostCannotHoldTheCaller) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  ApNetwork net;
  const std::string problem = net.Create();
  if (!problem.empty()) GTEST_SKIP() << problem;
  // A datagram of exactly the read size, then one longer than it.
  std::string exact = "000000020001000600000000";
  for (int i = 0; i < 1024 - 12; ++i) exact += "61";
  std::string longer = "000000020001000600000000";
  for (int i = 0; i < 1500 - 12; ++i) longer += "62";
  ASSERT_TRUE(net.StartAccessPoints(std::string(R"({"ap": {"10.214.0.2": {"raw_hex": ")") + exact +
                                    R"("}, "10.214.0.3": {"raw_hex": ")" + longer +
                                    R"(", "delay": 0.3}}})"));
  int rc = -2;
  Query(rc, ApLocationOptions{.readTimeout = 1000ms});
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ApLocation(), std::string(kApLocationMax, 'b'));

  // One access point answers every 50 ms for ten seconds.
  ASSERT_TRUE(net.StartAccessPoints(
      R"({"ap": {"10.214.0.2": {"text": "四号楼", "repeat": 200, "interval": 0.05}}})"));
  const double seconds = Query(rc, ApLocationOptions{.readTimeout = 3000ms, .deadline = 1500ms});
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(ApLocation(), "四号楼");
  EXPECT_LT(seconds, 4.0);
}


// Access points that answer to the group, as real ones do, are heard; an
// answer from a host outside the terminal's subnet (by unicast or to the
// group) is ignored and counted in the log.
TEST(ApLocationTest, GroupAnswersAreHeardAndAnswersFromOutsideTheSubnetIgnored) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  ApNetwork net;
  const std::string problem = net.Create();
  if (!problem.empty()) GTEST_SKIP() << problem;
  test::LogCapture log;
  struct Case {
    const char* name;
    const char* scenario;
    const char* location;
    int ignored;
  };
  const Case cases[] = {
      {"one access point answering to the group",
       R"({"ap": {"10.214.0.2": {"text": "一号楼101", "to_group": true}}})", "一号楼101", 0},
      {"group answer, then an outsider to the group",
       R"({"ap": {"10.214.0.3": {"text": "二号楼202", "to_group": true},
                  "10.99.0.5": {"text": "冒充", "to_group": true, "delay": 0.4}}})",
       "二号楼202", 1},
      {"group answer, then an outsider by unicast",
       R"({"ap": {"10.214.0.4": {"text": "三号楼303", "to_group": true},
                  "10.99.0.5": {"text": "冒充", "delay": 0.4}}})",
       "三号楼303", 1},
      {"only an outsider", R"({"ap": {"10.99.0.5": {"text": "冒充", "to_group": true}}})", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(net.StartAccessPoints(c.scenario));
    const std::string before = log.text();
    int rc = -2;
    Query(rc, ApLocationOptions{.readTimeout = 1500ms});
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ApLocation(), c.location);
    const std::string written = log.text().substr(before.size());
    const std::string counted =
        "ignored " + std::to_string(c.ignored) + " datagrams from outside the terminal's network";
    if (c.ignored > 0) {
      EXPECT_NE(written.find(counted), std::string::npos) << written;
    } else {
      EXPECT_EQ(written.find("datagrams from outside"), std::string::npos) << written;
    }
    EXPECT_EQ(written.find("recvfrom 10.99.0.5."), std::string::npos) << written;
  }
}

}  // namespace
}  // namespace tarvox
