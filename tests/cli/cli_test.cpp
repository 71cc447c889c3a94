// The built tarvox-cli against tarvox-sim, as a script or systemd would run
// it: exit codes, printed texts, and watch staying online.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/simnet.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;

// Result of one run: the exit status, or 128 plus the signal number if the process was killed, and
// everything it printed.
struct CliRun {
  int exitCode = -1;
  std::string out;
};

class CliTest : public ::testing::Test {
 protected:
  // Writes the three files tarvox-cli reads from the config dir: the sim's deploy.ini, a
  // Config.ini at DebugLevel 7, and a platform.json with one DHCP adapter sim0 holding the sim's
  // terminal IP and gateway. platformExtra is pasted inside that adapter object after the gateway
  // field, so it must begin with a comma.
  void Prepare(const SimNetwork& sim, const std::string& platformExtra = "") {
    test::WriteAll(m_dir.file("deploy.ini"), sim.DeployIni());
    test::WriteAll(m_dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\n");
    test::WriteAll(m_dir.file("platform.json"),
                   std::string(R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js") +
                       R"js("mac": "02:54:56:00:00:01", "dhcp": true, "ip": ")js" + sim.terminalIp() +
                       R"js(", "mask": "255.255.255.0", "gateway": ")js" + sim.host("gateway") + "\"" +
                       platformExtra + "}]}");
    // Registers the same MAC and IP with the sim, so platform.json and the sim's state describe
    // the same terminal.
    sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
                 "\"}}}");
  }

  // Starts tarvox-cli with the arguments; its standard output goes to a file.
  pid_t Start(const std::vector<std::string>& args, const std::string& password = "s3cret") {
    // Each run gets its own numbered output file (out1.txt, out2.txt, ...), but m_lastOut keeps
    // only the newest, so Wait must be called for a run before the next Start.
    const std::string out = m_dir.file("out" + std::to_string(++m_runs) + ".txt");
    m_lastOut = out;
    const pid_t pid = ::fork();
    if (pid == 0) {
      // In the child only: standard output is reopened onto the run's file before exec, and the
      // environment points the CLI at the sim platform file and hands it the password.
      std::FILE* f = std::freopen(out.c_str(), "w", stdout);
      (void)f;
      ::setenv("TARVOX_SIM_PLATFORM", m_dir.file("platform.json").c_str(), 1);
      ::setenv("TARVOX_PASSWORD", password.c_str(), 1);
      std::vector<std::string> all = {std::string(TARVOX_BINARY_DIR) + "/source/cli/tarvox-cli"};
      all.insert(all.end(), args.begin(), args.end());
      // Fixed options go after the test's own arguments: the temp dir as config dir, user alice
      // and a 20 second timeout.
      all.insert(all.end(), {"--config-dir", m_dir.path(), "--user", "alice", "--timeout", "20"});
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      // If execv returns, the child leaves through _exit(127) so it never runs on into the test
      // code it was forked from.
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }
  CliRun Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal death is mapped the way a shell does it: a run killed by SIGTERM (15) would report
    // 143.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), test::ReadAll(m_lastOut)};
  }
  CliRun Cli(const std::vector<std::string>& args, const std::string& password = "s3cret") {
    return Wait(Start(args, password));
  }

  test::TempDir m_dir;
  int m_runs = 0;
  std::string m_lastOut;
};

bool Has(const std::string& text, const std::string& what) {
  return text.find(what) != std::string::npos;
}

TEST_F(CliTest, GatewayLoginStatusLogout) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  CliRun r = Cli({"login"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, ">> 认证成功!您已经成功连接上网啦!")) << r.out;
  r = Cli({"status"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "网络类型: 网关网络")) << r.out;
  EXPECT_TRUE(Has(r.out, "网关: TVGW-0001")) << r.out;
  r = Cli({"logout"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, ">> 用户下线成功!")) << r.out;
  r = Cli({"status"});
  // After logout, status reports the terminal offline with exit code 1.
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

TEST_F(CliTest, PortalLogin) {
  SimNetwork::Options o;
  o.kind = "portal";
  o.gateway = false;
  o.dns = false;
  SimNetwork sim(o);
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  const CliRun r = Cli({"login"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "检测到您当前是本地认证网络")) << r.out;
  EXPECT_TRUE(Has(r.out, ">> 认证成功!您已经成功连接上网啦!")) << r.out;
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

TEST_F(CliTest, WrongPasswordExitsOneWithServerText) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  const CliRun r = Cli({"login"}, "not-it");
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "10: 用户名或密码错误")) << r.out;
}

TEST_F(CliTest, NoTarvoxNetworkExitsTwo) {
  SimNetwork::Options o;
  o.gateway = false;
  o.dns = false;
  // With no gateway and no DNS, and the sim's net test forced to report this terminal online,
  // login must exit 2 with the not-a-Tarvox-network text.
  o.scenario = R"({"nettest": {"force": "online", "terminal": "02:54:56:00:00:01"}})";
  SimNetwork sim(o);
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  const CliRun r = Cli({"login"});
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_TRUE(Has(r.out, ">> 非Tarvox网络，请重新接入关联或切换网卡!")) << r.out;
}

TEST_F(CliTest, NoUsableAddressExitsThree) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  // Replaces Prepare's platform.json with an adapter that has a loopback address, no DHCP and no
  // mask or gateway, so login on that adapter must exit 3.
  test::WriteAll(m_dir.file("platform.json"),
                 R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js"
                 R"js("mac": "02:54:56:00:00:01", "ip": "127.1.2.3"}]})js");
  const CliRun r = Cli({"login", "--adapter", "sim0"});
  EXPECT_EQ(r.exitCode, 3) << r.out;
}

TEST_F(CliTest, WatchLogsInAgainAfterBeingPutOfflineAndStopsOnSigterm) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  const pid_t pid = Start({"watch", "--interval", "1", "--backoff", "1"});
  // Counts the gateway.redirect requests the sim has seen, which this test takes as watch's
  // logins.
  auto logins = [&] { return sim.Requests("gateway.redirect").size(); };
  // Polls every 100 ms for at most about 10 seconds.
  for (int i = 0; i < 100 && logins() < 1; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(logins(), 1u);
  // Putting the MAC offline with reason 40 must make watch, checking every second, log in a second
  // time.
  ASSERT_TRUE(sim.SetState(R"({"offline": {"mac": "02:54:56:00:00:01", "reason": 40}})"));
  for (int i = 0; i < 100 && logins() < 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(logins(), 2u);

  // watch must end within a second of SIGTERM with exit code 0, and its output must hold the
  // kicked-offline text.
  const auto t0 = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  const CliRun r = Wait(pid);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, "您已经被踢下线，需要重新认证!")) << r.out;
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

}  // namespace
}  // namespace tarvox
