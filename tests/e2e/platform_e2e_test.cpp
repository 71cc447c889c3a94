// The real Linux platform layer inside a network namespace of the test's
// own: a veth pair between a client namespace and a peer namespace, private
// addresses only, nothing sent anywhere. Needs root; skipped otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "platform/adapters.h"
#include "platform/testprocess.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::RunCommand;

// Returns the first of the usual install paths where ip exists. An empty result makes SetUp skip
// the test.
std::string IpTool() {
  for (const char* p : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"})
    if (test::HaveProgram(p)) return p;
  return {};
}

// Two namespaces joined by a veth pair, removed with everything in them
// (and the client's /etc/netns folder) when the test ends, however it ends.
class NamespacePair {
 public:
  // The pid plus a random number gives each run its own namespace names. Without it, parallel runs
  // would collide.
  explicit NamespacePair(std::string ip) : m_ip(std::move(ip)) {
    std::random_device rd;
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(rd() % 100000);
    m_client = "tvx-c-" + tag;
    m_peer = "tvx-p-" + tag;
  }
  // Deletes only the namespaces that Add actually created, so a setup that failed part way leaves
  // other namespaces alone. /etc/netns is removed only if it did not exist before, and remove
  // fails quietly on a non-empty folder because ec takes the error.
  ~NamespacePair() {
    for (const auto& ns : m_created) RunCommand({m_ip, "netns", "delete", ns});
    std::error_code ec;
    std::filesystem::remove_all("/etc/netns/" + m_client, ec);
    if (!m_hadNetnsDir) std::filesystem::remove("/etc/netns", ec);  // only if empty
  }

  // A namespace is recorded only after ip succeeds, so the destructor never deletes one this pair
  // did not make.
  bool Add(const std::string& ns) {
    if (RunCommand({m_ip, "netns", "add", ns}) != 0) return false;
    m_created.push_back(ns);
    return true;
  }
  // Prepends "ip -n ns" so the command runs inside that namespace. A failure is recorded with ip's
  // output and returns false, so the caller's ASSERT ends SetUp.
  bool Ip(const std::string& ns, std::vector<std::string> args) {
    args.insert(args.begin(), {m_ip, "-n", ns});
    std::string out;
    const int rc = RunCommand(args, &out);
    if (rc != 0) ADD_FAILURE() << "ip -n " << ns << " ... failed: " << out;
    return rc == 0;
  }

  const std::string& client() const { return m_client; }
  const std::string& peer() const { return m_peer; }
  const std::string& ip() const { return m_ip; }

 private:
  std::string m_ip;
  std::string m_client, m_peer;
  std::vector<std::string> m_created;
  // This is evaluated when the pair is constructed, before SetUp creates the client's /etc/netns
  // folder.
  bool m_hadNetnsDir = std::filesystem::exists("/etc/netns");
};

struct ProbedAdapter {
  std::string name, interfaceName, mac, dhcp, ip, mask, gateway, dns, description;
};

// Keeps only lines with exactly nine tab-separated fields, in platform_probe's order. getline
// drops a trailing empty field, so a line with an empty description has eight fields and is
// skipped.
std::vector<ProbedAdapter> Parse(const std::string& output) {
  std::vector<ProbedAdapter> out;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    if (f.size() == 9) out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]});
  }
  return out;
}

class PlatformE2E : public ::testing::Test {
 protected:
  // Both skip checks run before anything changes. The client namespace is created first, so
  // lacking the right to create it skips the test instead of failing it.
  void SetUp() override {
    if (::geteuid() != 0)
      GTEST_SKIP() << "end-to-end test needs root (it creates network namespaces); skipped";
    if (IpTool().empty()) GTEST_SKIP() << "ip (package iproute2) not installed";
    m_ns = std::make_unique<NamespacePair>(IpTool());
    if (!m_ns->Add(m_ns->client()))
      GTEST_SKIP() << "cannot create a network namespace here (no CAP_SYS_ADMIN?)";
    ASSERT_TRUE(m_ns->Add(m_ns->peer()));
    const std::string& c = m_ns->client();
    const std::string& p = m_ns->peer();
    // Creates the veth pair in the client namespace and moves its tvx1 end into the peer
    // namespace.
    ASSERT_TRUE(m_ns->Ip(c, {"link", "add", "tvx0", "type", "veth", "peer", "name", "tvx1", "netns", p}));
    // A fixed MAC, which the test compares later.
    ASSERT_TRUE(m_ns->Ip(c, {"link", "set", "tvx0", "address", "02:54:56:00:00:02"}));
    ASSERT_TRUE(m_ns->Ip(c, {"address", "add", "10.77.0.2/24", "dev", "tvx0"}));
    ASSERT_TRUE(m_ns->Ip(c, {"link", "set", "lo", "up"}));
    ASSERT_TRUE(m_ns->Ip(c, {"link", "set", "tvx0", "up"}));
    ASSERT_TRUE(m_ns->Ip(p, {"address", "add", "10.77.0.1/24", "dev", "tvx1"}));
    ASSERT_TRUE(m_ns->Ip(p, {"link", "set", "tvx1", "up"}));
    // The default route is marked proto dhcp; the test later expects the adapter's DHCP field to
    // read 1.
    ASSERT_TRUE(m_ns->Ip(c, {"route", "add", "default", "via", "10.77.0.1", "dev", "tvx0", "proto", "dhcp"}));
    // ip netns exec puts this file over /etc/resolv.conf inside the namespace.
    std::filesystem::create_directories("/etc/netns/" + c);
    // Two nameservers are written, and the test expects the adapter's DNS to read 10.77.0.53.
    test::WriteAll("/etc/netns/" + c + "/resolv.conf", "nameserver 127.0.0.53\nnameserver 10.77.0.53\n");
    m_config = m_dir.file("Config.ini");
    // This config is the one List passes when it is given withConfig.
    test::WriteAll(m_config, "[Platform]\nIncludeVirtualAdapters=1\n");
  }

  // Runs the probe through ip netns exec, so it sees only the client namespace's tvx0 and lo.
  std::vector<ProbedAdapter> List(bool withConfig) {
    std::vector<std::string> args = {m_ns->ip(), "netns", "exec", m_ns->client(), TARVOX_PLATFORM_PROBE, "list"};
    if (withConfig) args.insert(args.end(), {"--config", m_config});
    std::string out;
    EXPECT_EQ(RunCommand(args, &out), 0) << out;
    return Parse(out);
  }

  test::TempDir m_dir;
  std::unique_ptr<NamespacePair> m_ns;
  std::string m_config;
};

TEST_F(PlatformE2E, AdapterTableAddressChangeAndCancel) {
  // The table as the client inside the namespace sees it.
  auto adapters = List(true);
  ASSERT_EQ(adapters.size(), 1u) << "only tvx0; loopback is never listed";
  const ProbedAdapter& a = adapters[0];
  // The name must be an upper-case GUID in braces, and the next check requires that it equals
  // AdapterGuidName of the interface.
  EXPECT_TRUE(std::regex_match(a.name, std::regex(R"(\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\})"))) << a.name;
  EXPECT_EQ(a.name, AdapterGuidName("tvx0"));
  EXPECT_EQ(a.interfaceName, "tvx0");
  EXPECT_EQ(a.description, "veth (Ethernet)");
  EXPECT_EQ(a.mac, "02:54:56:00:00:02");
  EXPECT_EQ(a.dhcp, "1");
  EXPECT_EQ(a.ip, "10.77.0.2");
  EXPECT_EQ(a.mask, "255.255.255.0");
  EXPECT_EQ(a.gateway, "10.77.0.1");
  EXPECT_EQ(a.dns, "10.77.0.53");

  // Without the setting the veth is a virtual adapter, which the adapter
  // list leaves out.
  adapters = List(false);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].description, "veth (Virtual)");

  // One address change: several kernel messages, one reported change.
  test::ChildProcess watcher;
  ASSERT_TRUE(watcher.Start({m_ns->ip(), "netns", "exec", m_ns->client(), TARVOX_PLATFORM_PROBE, "watch"}));
  // Waits for READY before changing anything, so the watch is already in place when the kernel
  // messages come.
  ASSERT_EQ(watcher.ReadLine(std::chrono::seconds(20)), std::optional<std::string>("READY"));
  const std::string batch = m_dir.file("change.batch");
  test::WriteAll(batch,
                 "address del 10.77.0.2/24 dev tvx0\n"
                 "address add 10.77.0.3/24 dev tvx0\n"
                 "route add default via 10.77.0.1 dev tvx0 proto dhcp\n");
  // One ip -batch run deletes the address, adds the new one and re-adds the default route. The
  // delete removed the route along with the old address.
  ASSERT_TRUE(m_ns->Ip(m_ns->client(), {"-batch", batch}));
  EXPECT_EQ(watcher.ReadLine(std::chrono::seconds(20)), std::optional<std::string>("CHANGE"));
  // After the one CHANGE, 1.5 s must pass with no further line.
  EXPECT_EQ(watcher.ReadLine(std::chrono::milliseconds(1500)), std::nullopt) << "a second change was reported";

  // Cancel: the watching thread wakes at once and is joined.
  ASSERT_TRUE(watcher.Write("cancel\n"));
  const auto joined = watcher.ReadLine(std::chrono::seconds(20));
  ASSERT_TRUE(joined && joined->rfind("JOINED ", 0) == 0) << (joined ? *joined : "no answer");
  // The text after "JOINED " is the milliseconds that cancel plus join took.
  EXPECT_LT(std::stoi(joined->substr(7)), 1000);
  EXPECT_EQ(watcher.Wait(), 0);

  // A fresh listing shows the new address, and the gateway comes from the re-added route.
  adapters = List(true);
  ASSERT_EQ(adapters.size(), 1u);
  EXPECT_EQ(adapters[0].ip, "10.77.0.3");
  EXPECT_EQ(adapters[0].gateway, "10.77.0.1");
}

}  // namespace
}  // namespace tarvox
