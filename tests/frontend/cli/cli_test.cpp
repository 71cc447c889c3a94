// The built tarvox-cli against tarvox-sim, as a script or systemd would run
// it: exit codes, printed texts, and watch staying online.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/httpserver.h"
#include "support/netns.h"
#include "support/simnet.h"
#include "support/tempdir.h"
#include "support/testpki.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliTest : public ::testing::Test {
 protected:
  void Prepare(const SimNetwork& sim, const std::string& platformExtra = "") {
    test::WriteAll(m_dir.file("deploy.ini"), sim.DeployIni());
    test::WriteAll(m_dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\n");
    test::WriteAll(m_dir.file("platform.json"),
                   std::string(R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js") +
                       R"js("mac": "02:54:56:00:00:01", "dhcp": true, "ip": ")js" + sim.terminalIp() +
                       R"js(", "mask": "255.255.255.0", "gateway": ")js" + sim.host("gateway") + "\"" +
                       platformExtra + "}]}");
    sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
                 "\"}}}");
  }

  // Starts tarvox-cli with the arguments; its standard output goes to a file.
  pid_t Start(const std::vector<std::string>& args, const std::string& password = "s3cret",
              int timeoutSec = 20) {
    const std::string out = m_dir.file("out" + std::to_string(++m_runs) + ".txt");
    m_lastOut = out;
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::FILE* f = std::freopen(out.c_str(), "w", stdout);
      f = std::freopen((out + ".err").c_str(), "w", stderr);
      (void)f;
      if (m_runAsUid && (::setgroups(0, nullptr) != 0 || ::setgid(*m_runAsUid) != 0 ||
                         ::setuid(*m_runAsUid) != 0))
        ::_exit(126);
      ::setenv("TARVOX_SIM_PLATFORM", m_dir.file("platform.json").c_str(), 1);
      // The language of the texts is the test's, not the machine's.
      ::unsetenv("LC_ALL");
      ::unsetenv("LC_MESSAGES");
      ::setenv("LANG", m_locale.c_str(), 1);
      ::setenv("TARVOX_PASSWORD", password.c_str(), 1);
      std::vector<std::string> all = {std::string(TARVOX_BINARY_DIR) + "/source/frontend/cli/tarvox-cli"};
      all.insert(all.end(), args.begin(), args.end());
      all.insert(all.end(), {"--config-dir", m_dir.path(), "--user", "alice", "--timeout",
                             std::to_string(timeoutSec)});
      std::vector<char*> argv;
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    return pid;
  }
  CliRun Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            test::ReadAll(m_lastOut), test::ReadAll(m_lastOut + ".err")};
  }
  CliRun Cli(const std::vector<std::string>& args, const std::string& password = "s3cret",
             int timeoutSec = 20) {
    return Wait(Start(args, password, timeoutSec));
  }

  test::TempDir m_dir;
  int m_runs = 0;
  std::string m_lastOut;
  std::optional<uid_t> m_runAsUid;
  std::string m_locale = "C.UTF-8";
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
  auto logins = [&] { return sim.Requests("gateway.redirect").size(); };
  for (int i = 0; i < 100 && logins() < 1; ++i) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(logins(), 1u);
  ASSERT_TRUE(sim.SetState(R"({"offline": {"mac": "02:54:56:00:00:01", "reason": 40}})"));
  for (int i = 0; i < 100 && logins() < 2; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(logins(), 2u);

  const auto t0 = std::chrono::steady_clock::now();
  ::kill(pid, SIGTERM);
  const CliRun r = Wait(pid);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, "您已经被踢下线，需要重新认证!")) << r.out;
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// watch started before DHCP has answered: the adapter has no address yet and
// none was named. It waits, and logs in once the address and route are
// there, without waiting out the pause its failed first try set.
TEST_F(CliTest, WatchStartedBeforeTheAddressLogsInOnceItComes) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  const std::string configured = test::ReadAll(m_dir.file("platform.json"));
  test::WriteAll(m_dir.file("platform.json"),
                 R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js"
                 R"js("mac": "02:54:56:00:00:01", "dhcp": true}]})js");
  const pid_t pid = Start({"watch", "--backoff", "300"});
  // The first try finds no address and plans the next one for later.
  for (int i = 0; i < 100 && !Has(test::ReadAll(m_lastOut), "获取网络地址失败"); ++i)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(Has(test::ReadAll(m_lastOut), "获取网络地址失败")) << test::ReadAll(m_lastOut);
  ASSERT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "watch gave up: " << test::ReadAll(m_lastOut);
  EXPECT_TRUE(sim.Requests("gateway.redirect").empty());

  // DHCP answers: the file is replaced, as the address watch expects.
  test::WriteAll(m_dir.file("platform.json.new"), configured);
  std::filesystem::rename(m_dir.file("platform.json.new"), m_dir.file("platform.json"));
  auto logins = [&] { return sim.Requests("gateway.redirect").size(); };
  for (int i = 0; i < 200 && logins() < 1; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(logins(), 1u);
  ::kill(pid, SIGTERM);
  const CliRun r = Wait(pid);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(Has(r.out, ">> 认证成功!您已经成功连接上网啦!")) << r.out;
  EXPECT_FALSE(Has(r.out, "找不到网卡")) << r.out;
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// A password file that is no file of a password ends the run at once with
// the usage code and names the file; it never reads on forever nor logs in
// with an empty password.
TEST_F(CliTest, UnusablePasswordFileIsAUsageError) {
  test::WriteAll(m_dir.file("empty"), "");
  const std::vector<std::string> files = {"/dev/zero", m_dir.file("missing"), m_dir.path(),
                                          m_dir.file("empty")};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const auto t0 = std::chrono::steady_clock::now();
    const CliRun r = Cli({"login", "--password-file", file});
    // A generous bound: it must not hang.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 30s);
    EXPECT_EQ(r.exitCode, 64) << r.err;
    EXPECT_NE(r.err.find("'" + file + "'"), std::string::npos) << r.err;
  }
}

// Soft and hard limit of one line of /proc/<pid>/limits, e.g. "0 0".
std::string Limits(pid_t pid, const std::string& name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) != 0) continue;
    std::istringstream fields(line.substr(name.size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return soft + " " + hard;
  }
  return {};
}

// The process that holds the password leaves no core file and cannot be
// read by other processes of its user: the kernel gives a non-dumpable
// process's /proc entries to root. Run as an ordinary user to see that.
TEST_F(CliTest, WatchRunsNonDumpableWithoutCoreFiles) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  uid_t user = ::getuid();
  if (user == 0) {
    user = 65534;  // nobody
    for (const auto& e : std::filesystem::recursive_directory_iterator(m_dir.path()))
      ASSERT_EQ(::chown(e.path().c_str(), user, user), 0);
    ASSERT_EQ(::chown(m_dir.path().c_str(), user, user), 0);
    m_runAsUid = user;
  }
  const pid_t pid = Start({"watch"});
  auto logins = [&] { return sim.Requests("gateway.redirect").size(); };
  for (int i = 0; i < 300 && logins() < 1; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(logins(), 1u);
  const std::string core = Limits(pid, "Max core file size");
  struct stat st {};
  const int statResult = ::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st);
  ::kill(pid, SIGTERM);
  const CliRun r = Wait(pid);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(core, "0 0");
  ASSERT_EQ(statResult, 0);
  EXPECT_EQ(st.st_uid, 0u) << "the process is dumpable";
}

// Files the client cannot use are named once on the standard error (and in
// the log); their defaults apply and the run goes on.
TEST_F(CliTest, GiantConfigurationIsRefusedWithAClearError) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  const std::string config = m_dir.file("Config.ini");
  const int fd = ::open(config.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 200LL * 1024 * 1024), 0);  // sparse
  ::close(fd);
  const CliRun r = Cli({"status"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  const std::string notice = "cannot use '" + config + "': it is larger than 1 MiB";
  EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << r.err;
  EXPECT_EQ(std::filesystem::file_size(config), 200ull * 1024 * 1024);
}

TEST_F(CliTest, UnusableConfigurationFolderIsSaidOnce) {
  test::WriteAll(m_dir.file("platform.json"), R"({"adapters": []})");
  test::WriteAll(m_dir.file("not-a-folder"), "");
  const std::string folder = m_dir.file("not-a-folder") + "/config/";
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* f = std::freopen(m_dir.file("err").c_str(), "w", stderr);
    f = std::freopen(m_dir.file("out").c_str(), "w", stdout);
    (void)f;
    ::setenv("TARVOX_SIM_PLATFORM", m_dir.file("platform.json").c_str(), 1);
    const std::string cli = std::string(TARVOX_BINARY_DIR) + "/source/frontend/cli/tarvox-cli";
    ::execl(cli.c_str(), cli.c_str(), "status", "--config-dir", folder.c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string err = test::ReadAll(m_dir.file("err"));
  const std::string notice = "cannot use '" + folder + "': the configuration folder cannot be used";
  EXPECT_NE(err.find(notice), std::string::npos) << err;
  EXPECT_EQ(err.find(notice), err.rfind(notice)) << err;
  EXPECT_NE(err.find("the log folder cannot be used"), std::string::npos) << err;
}


// Another local user prepared the folder (here root, the client runs as
// nobody): its Config.ini and deploy.ini are not read, nothing is written
// there, and the user is told why.
TEST_F(CliTest, PlantedConfigurationFolderOfAnotherOwnerIsRefused) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  test::WriteAll(m_dir.file("platform.json"), R"({"adapters": []})");
  test::WriteAll(m_dir.file("deploy.ini"), "[Servers]\nLoginServer=planted.invalid\n");
  test::WriteAll(m_dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\n");
  ::chmod(m_dir.path().c_str(), 0755);
  for (const char* f : {"platform.json", "deploy.ini", "Config.ini"})
    ::chmod(m_dir.file(f).c_str(), 0644);
  m_runAsUid = nobody->pw_uid;
  const CliRun r = Cli({"status"});
  const std::string notice = "cannot use '" + m_dir.path() +
                             "': the folder belongs to another user (uid 0); it is not used";
  EXPECT_NE(r.err.find(notice), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(notice), r.err.rfind(notice)) << r.err;
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
    EXPECT_NE(e.path().extension(), ".log") << "a log was written into the planted folder";
}

}  // namespace
}  // namespace tarvox

namespace tarvox {
namespace {

// What the CLI prints when it gave up waiting ("认证超时..."): a result that
// arrives in time never shows it.
bool TimedOut(const std::string& out) { return Has(out, "超时"); }

TEST_F(CliTest, RefusalsAndUnreadableRepliesNeverExitZero) {
  struct Case {
    const char* name;
    std::string kind;
    const char* faults;
    int exitCode;
  };
  // clang-format off
  const Case cases[] = {
      // A refusal code written as text must not read as 0 (success).
      {"step-3 refusal as text", "gateway",
       R"({"gateway.redirect": {"mode": "value", "member": "resultCode", "value": "13"}})", 4},
      {"step-1 code null", "gateway",
       R"({"cloud.authIdentity": {"mode": "wrong_type", "member": "resultCode", "as": "null"}})", 4},
      {"portal authLogin refusal as text", "portal",
       R"({"portal.authLogin": {"mode": "value", "member": "resultCode", "value": "10"}})", 4},
      {"gateway state true", "gateway",
       R"({"gateway.get_auth_state": {"mode": "wrong_type", "member": "auth_state", "as": "true"}})", 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNetwork::Options o;
    o.kind = c.kind;
    o.gateway = c.kind == "gateway";
    o.dns = false;
    o.scenario = std::string(R"({"faults": )") + c.faults + "}";
    SimNetwork sim(o);
    ASSERT_TRUE(sim.ok());
    Prepare(sim);
    const CliRun r = Cli({"login"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_FALSE(Has(r.out, "认证成功")) << r.out;
    EXPECT_FALSE(TimedOut(r.out)) << r.out;
  }
}

TEST_F(CliTest, ValuesGoOnTheWireAsTheProtocolWritesThem) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  // A password that needs escaping, and a terminal model with blanks.
  ASSERT_TRUE(sim.SetState(R"({"accounts": {"alice": {"password": "p&s=w+d %#"}}})"));
  const CliRun login = Cli({"login"}, "p&s=w+d %#");
  EXPECT_EQ(login.exitCode, 0) << login.out;
  EXPECT_EQ(Cli({"logout"}).exitCode, 0);
  const std::string mac = SimNetwork::kTerminalMac;
  const std::string ip = sim.terminalIp();
  const auto state = sim.Requests("gateway.get_auth_state");
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(SimNetwork::Member(state.back().get(), "query"), "mac=" + mac + "&ip=" + ip);
  const auto logout = sim.Requests("gateway.userlogout");
  ASSERT_FALSE(logout.empty());
  EXPECT_EQ(SimNetwork::Member(logout.back().get(), "query"),
            "mac=" + mac + "&ip=" + ip + "&reason=1");
  const auto step2 = sim.Requests("cloud.authChallege");
  ASSERT_FALSE(step2.empty());
  const std::string body = SimNetwork::Member(step2.back().get(), "body");
  EXPECT_TRUE(Has(body, "&mac=" + mac + "&ip=" + ip + "&")) << body;
  // The model's quotes and commas travel as they are, its blanks as '+'.
  EXPECT_TRUE(Has(body, "&sta_model='")) << body;
  for (const char* needless : {"%27", "%2C", "%3A", "%2E", "%2F"})
    EXPECT_FALSE(Has(body, needless)) << needless << " in " << body;
  const auto step1 = sim.Requests("cloud.authIdentity");
  ASSERT_FALSE(step1.empty());
  EXPECT_EQ(SimNetwork::Member(step1.back().get(), "body"), "version=1.1.4.6&name=alice");
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

// The game line from the command line on a wired adapter, as the window's
// game button does it: the switch ends the session, the next login asks for
// the game line and the exit chosen.
TEST_F(CliTest, GameLineOnAWiredAdapterCarriesTheExitIntoTheNextLogin) {
  SimNetwork::Options o;
  o.scenario = R"({"game": {"config": {"game_enable": 1, "game_ssid_name": "Tarvox-Game",
      "game_help_url": "http://help.example/game",
      "game_filter": [{"id": "ct", "name": "电信出口"}, {"id": "cu", "name": "联通出口"}]}}})";
  SimNetwork sim(o);
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  test::WriteAll(
      m_dir.file("platform.json"),
      R"js({"adapters": [{"interface": "sim0", "description": "Sim Ethernet (Ethernet)",)js"
      R"js("mac": "02:54:56:00:00:01", "dhcp": true, "ip": ")js" +
          sim.terminalIp() + R"js(", "mask": "255.255.255.0", "gateway": ")js" +
          sim.host("gateway") + "\"}]}");
  ASSERT_EQ(Cli({"login"}).exitCode, 0);
  auto lastStep2 = [&] {
    const auto step2 = sim.Requests("cloud.authChallege");
    return step2.empty() ? std::string() : SimNetwork::Member(step2.back().get(), "body");
  };
  EXPECT_FALSE(Has(lastStep2(), "auth_mode")) << lastStep2();

  // An exit the network does not offer is refused and lists the ones it does.
  CliRun r = Cli({"game", "enter", "--exit", "xx"});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Has(r.out, "没有这个出口: xx")) << r.out;
  EXPECT_TRUE(Has(r.out, "cu  联通出口")) << r.out;

  r = Cli({"game", "enter", "--exit", "cu"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "出口: 联通出口")) << r.out;
  const std::string config = test::ReadAll(m_dir.file("Config.ini"));
  EXPECT_TRUE(Has(config, "WiredAuthMode=2")) << config;
  EXPECT_TRUE(Has(config, "DefaultGameFilter=cu")) << config;
  const auto logout = sim.Requests("gateway.userlogout");
  ASSERT_FALSE(logout.empty());
  EXPECT_TRUE(Has(SimNetwork::Member(logout.back().get(), "query"), "&reason=6"));

  // Already there: nothing to switch.
  r = Cli({"game", "enter"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "已在游戏专线上")) << r.out;

  ASSERT_EQ(Cli({"login"}).exitCode, 0);
  EXPECT_TRUE(Has(lastStep2(), "&auth_mode=2&filter_id=cu")) << lastStep2();

  // Leaving: the login after it is an ordinary one again.
  r = Cli({"game", "leave"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(test::ReadAll(m_dir.file("Config.ini")), "WiredAuthMode=1"));
  ASSERT_EQ(Cli({"login"}).exitCode, 0);
  EXPECT_FALSE(Has(lastStep2(), "auth_mode")) << lastStep2();
  EXPECT_EQ(sim.FlaggedProblems(), "");

  // The word after game is only enter or leave.
  EXPECT_EQ(Cli({"game", "sideways"}).exitCode, 64);
  EXPECT_EQ(Cli({"login", "--exit", "cu"}).exitCode, 64);
}

TEST_F(CliTest, FinalResultEndsTheWaitAtOnce) {
  // Another terminal's MAC in the state reply: no Tarvox network, and no
  // probe is queued, so nothing more can come.
  struct Case {
    const char* name;
    const char* faults;
  };
  const Case cases[] = {
      {"another terminal's MAC", R"({"gateway.get_auth_state": {"mode": "other_mac"}})"},
      {"state refused", R"({"gateway.get_auth_state": {"mode": "value", "member": "resultCode", "value": 7}})"},
      {"state not JSON", R"({"gateway.get_auth_state": {"mode": "non_json"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNetwork::Options o;
    o.dns = false;
    o.scenario = std::string(R"({"faults": )") + c.faults + "}";
    SimNetwork sim(o);
    ASSERT_TRUE(sim.ok());
    Prepare(sim);
    const auto t0 = std::chrono::steady_clock::now();
    const CliRun r = Cli({"login"}, "s3cret", 60);
    // Generous: proves it did not sit out its 60 s time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 20s);
    EXPECT_EQ(r.exitCode, 2) << r.out;
    EXPECT_TRUE(Has(r.out, ">> 非Tarvox网络，请重新接入关联或切换网卡!")) << r.out;
    EXPECT_FALSE(TimedOut(r.out)) << r.out;
  }
}

TEST_F(CliTest, HostileServersEndInATransportFailure) {
  struct Case {
    const char* name;
    const char* faults;
  };
  const Case cases[] = {
      // One byte a second: held for ever without an overall deadline.
      {"drip", R"({"cloud.authIdentity": {"mode": "drip", "seconds": 1}})"},
      {"endless body", R"({"cloud.authIdentity": {"mode": "endless"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimNetwork::Options o;
    o.dns = false;
    o.scenario = std::string(R"({"faults": )") + c.faults + "}";
    SimNetwork sim(o);
    ASSERT_TRUE(sim.ok());
    Prepare(sim);
    // Time enough for the request's own deadline (4 x 4 s), not more.
    const CliRun r = Cli({"login"}, "s3cret", 40);
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_FALSE(TimedOut(r.out)) << r.out;
  }
}

TEST_F(CliTest, RedirectedLoginSendsNothingToTheRedirectTarget) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  test::HttpServer elsewhere(sim.net() + ".77");
  ASSERT_TRUE(elsewhere.ok());
  elsewhere.on("/cmps/admin.php/ppi/authChallege", {200, "OK", {}, "{}"});
  Prepare(sim);
  ASSERT_TRUE(sim.SetState(std::string(R"({"faults": {"cloud.authChallege": {"mode": "redirect", "to": ")") +
                           elsewhere.hostPort() + "\"}}}"));
  const CliRun r = Cli({"login"});
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(sim.Requests("cloud.authChallege").size(), 1u);
}

TEST_F(CliTest, WatchEndsWithinASecondOfSigtermWithRequestsInFlight) {
  // The state request and any probe that follows it hang: a cancelled
  // request must not start a new one on the way out.
  SimNetwork::Options o;
  o.dns = false;
  o.scenario = R"({"faults": {"gateway.get_auth_state": {"mode": "hang"},
                              "nettest.probe": {"mode": "hang"}}})";
  SimNetwork sim(o);
  ASSERT_TRUE(sim.ok());
  Prepare(sim);
  for (int run = 0; run < 10; ++run) {
    SCOPED_TRACE(run);
    const size_t before = sim.Requests("gateway.get_auth_state").size();
    const pid_t pid = Start({"watch", "--interval", "1", "--backoff", "1"});
    for (int i = 0; i < 100 && sim.Requests("gateway.get_auth_state").size() <= before; ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_GT(sim.Requests("gateway.get_auth_state").size(), before);
    const auto t0 = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    const CliRun r = Wait(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_EQ(r.exitCode, 0) << r.out;
  }
}

// A certificate authority of the test's own and a server certificate from
// it for `ip`, made with openssl.
TEST_F(CliTest, HttpsLoginServerIsCheckedAgainstItsCertificate) {
  const std::string net = test::TestLoopbackNet();
  struct Case {
    const char* name;
    std::string certFor;  // the address the server certificate names
    bool trustCa;
    int exitCode;
  };
  const Case cases[] = {
      {"trusted and matching", net + ".2", true, 0},
      {"unknown authority", net + ".2", false, 4},
      {"another host's certificate", net + ".3", true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir pkiDir;
    const test::TestPki pki(pkiDir, c.certFor);
    ASSERT_TRUE(pki.ok) << "openssl could not make the test certificates";
    SimNetwork::Options o;
    o.dns = false;
    o.extraArgs = {"--tls-cert", pki.cert, "--tls-key", pki.key};
    SimNetwork sim(o, net);
    ASSERT_TRUE(sim.ok());
    Prepare(sim);
    std::string deploy = sim.DeployIni();
    ASSERT_TRUE(Has(deploy, "LoginServer=https://" + net + ".2:")) << deploy;
    if (c.trustCa) {
      const size_t servers = deploy.find("[Servers]\n");
      deploy.insert(servers + 10, "CaFile=" + pki.ca + "\n");
    }
    test::WriteAll(m_dir.file("deploy.ini"), deploy);
    const CliRun r = Cli({"login"});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    // Nothing reached the login server over a connection the client refused.
    EXPECT_EQ(sim.Requests("cloud.authIdentity").empty(), c.exitCode != 0);
    EXPECT_EQ(sim.FlaggedProblems(), "");
  }
}

// ---- diagnose ----

// The client's files for a wired terminal on `sim` whose public web host is
// `publicWebHost` (pings need the test's own namespace).
void PrepareDiagnosis(const test::TempDir& dir, const SimNetwork& sim, const std::string& ip,
                      const std::string& publicWebHost) {
  std::string ini = sim.DeployIni();
  if (const size_t at = ini.find("PublicWebHost="); at != std::string::npos) {
    ini.replace(at, ini.find('\n', at) - at, "PublicWebHost=" + publicWebHost);
  } else {
    ini.replace(ini.find("[Servers]\n") + 10, 0, "PublicWebHost=" + publicWebHost + "\n");
  }
  test::WriteAll(dir.file("deploy.ini"), ini);
  test::WriteAll(dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\n");
  test::WriteAll(dir.file("platform.json"),
                 std::string(R"js({"adapters": [{"interface": "sim0", "description": "Sim Wired (Ethernet)",)js") +
                     R"js("mac": "02:54:56:00:00:01", "dhcp": true, "ip": ")js" + ip +
                     R"js(", "mask": "255.255.255.0", "gateway": ")js" + sim.host("gateway") + "\"}]}");
}

TEST_F(CliTest, DiagnoseSaysAllIsWellForAnAdmittedTerminal) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  PrepareDiagnosis(m_dir, sim, sim.terminalIp(), sim.net() + ".8");
  sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
               R"(", "admitted": true, "account": "alice"}}})");
  const CliRun r = Cli({"diagnose", "--adapter", "sim0"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "检测: DetectAuthState")) << r.out;
  EXPECT_TRUE(Has(r.out, "认证状态：2:已认证")) << r.out;
  EXPECT_TRUE(Has(r.out, "上网状态：2:可以上网")) << r.out;
  EXPECT_TRUE(Has(r.out, "结论及建议：\n亲，您已经可以上网啦^-^")) << r.out;
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

TEST_F(CliTest, DiagnoseTellsATerminalToLogInFirst) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  PrepareDiagnosis(m_dir, sim, sim.terminalIp(), sim.net() + ".8");
  // The window's authentication log of earlier runs follows the advice.
  test::WriteAll(m_dir.file("Profile.ini"),
                 "[AUTHLOG]\nEntries=2\nLOG#0=2026-05-02 08:00:00: 10 用户名或密码错误\n"
                 "LOG#1=2026-05-01 08:00:00: 0 认证成功\n");
  const CliRun r = Cli({"diagnose", "--adapter", "sim0"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "上网状态：1:需认证上网")) << r.out;
  EXPECT_TRUE(Has(r.out, "结论及建议：\n亲，您需要先认证才能上网哟^0^")) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "您的最近几次认证日志如下：\n2026-05-02 08:00:00: 10 用户名或密码错误\n"
                  "2026-05-01 08:00:00: 0 认证成功"))
      << r.out;
}

TEST_F(CliTest, DiagnoseWithoutAnAddressGivesTheHintsAndSendsNothing) {
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  PrepareDiagnosis(m_dir, sim, "0.0.0.0", sim.net() + ".8");
  const CliRun r = Cli({"diagnose", "--adapter", "sim0"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "1、请先确认是否已经无线关联Tarvox热点，或者已经插入Tarvox有线网线\n"
                         "2、请确认选择网卡是否选择正确")) << r.out;
  auto all = sim.Control("GET", "/requests");
  EXPECT_EQ(all.get().Member("requests").Size(), 0u);
}

// The diagnosis speaks the user's language; C keeps the texts scripts read.
TEST_F(CliTest, DiagnoseSpeaksTheLanguageOfTheLocale) {
  struct Case {
    const char* locale;
    const char* state;
    const char* conclusion;
  };
  const Case cases[] = {
      {"C", "认证状态：0:未知",
       "结论及建议：\n1、请先确认是否已经无线关联Tarvox热点，或者已经插入Tarvox有线网线\n"},
      {"zh_TW.UTF-8", "認證狀態：0:未知",
       "結論及建議：\n1、請先確認是否已經無線連結Tarvox熱點，或者已經插入Tarvox有線網路線\n"},
      {"en_US.UTF-8", "Login state: 0:Unknown",
       "Conclusion and advice:\n1. Make sure you are associated with a Tarvox hotspot or "
       "plugged into a Tarvox network cable\n2. Make sure the right network adapter is "
       "selected\n"},
  };
  SimNetwork sim(SimNetwork::Options{});
  ASSERT_TRUE(sim.ok());
  PrepareDiagnosis(m_dir, sim, "0.0.0.0", sim.net() + ".8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    m_locale = c.locale;
    const CliRun r = Cli({"diagnose", "--adapter", "sim0"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, c.state)) << r.out;
    EXPECT_TRUE(Has(r.out, c.conclusion)) << r.out;
  }
}


// ---- outside text on the terminal and in the log ----

// Bytes that would steer a terminal, other than the line ends of our own.
std::string ControlBytes(const std::string& text) {
  std::string found;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const bool c1 = b == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((b < 0x20 && b != '\n') || b == 0x7F || c1)
      found += "byte " + std::to_string(b) + " at " + std::to_string(i) + "; ";
  }
  return found;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A hostile network: the gateway's device id and serial, the SSID in the air
// and an access point's location all carry a window title, a bell, CR LF and
// a screen clear. The diagnosis shows them as text and the log keeps one
// record per line.
TEST_F(CliTest, DiagnoseShowsHostileTextsAsTextAndLogsOneRecordPerLine) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  const std::string hostile = R"(\u001b]0;pwn\u0007\r\n\u001b[2J)";
  const std::string net = test::TestLoopbackNet();
  const std::string apIp = net + ".20";
  SimNetwork::Options o;
  o.scenario = R"({"site": {"gw_id": "GW)" + hostile + R"(1", "station_sn": "SN)" + hostile +
               R"(2"}, "ap": {")" + apIp + R"(": {"text": "楼)" + hostile + R"(3"}}})";
  o.extraArgs = {"--ap-location", apIp};
  // The access point's answer travels on loopback: it needs multicast there,
  // and the terminal's address with its subnet on the interface.
  const std::string ip = test::IpTool();
  ASSERT_EQ(test::RunCommand({ip, "link", "set", "lo", "multicast", "on"}), 0);
  ASSERT_EQ(test::RunCommand({ip, "address", "add", net + ".100/24", "dev", "lo"}), 0);
  SimNetwork sim(o, net);
  ASSERT_TRUE(sim.ok());
  PrepareDiagnosis(m_dir, sim, sim.terminalIp(), sim.net() + ".8");
  test::WriteAll(
      m_dir.file("platform.json"),
      std::string(R"js({"adapters": [{"interface": "sim0", "description": "Sim Wi-Fi (Wireless)",)js") +
          R"js("mac": "02:54:56:00:00:01", "dhcp": true, "ip": ")js" + sim.terminalIp() +
          R"js(", "mask": "255.255.255.0", "gateway": ")js" + sim.host("gateway") +
          R"js(", "wlan": {"current": {"ssid": "Tarvox)js" + hostile +
          R"js(4", "bssid": "02:5A:1C:00:00:01", "quality": 80, "mhz": 2412},)js" +
          R"js("networks": [{"ssid": "Tarvox)js" + hostile +
          R"js(4", "bss": [{"bssid": "02:5A:1C:00:00:01", "mhz": 2412, "quality": 80}]}]}}]})js");
  sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") + sim.terminalIp() +
               R"(", "admitted": true, "account": "alice"}}})");

  const CliRun r = Cli({"diagnose", "--adapter", "sim0"});
  EXPECT_EQ(ControlBytes(r.out), "") << r.out;
  const std::string shown = R"(\x1B]0;pwn\x07\r\n\x1B[2J)";
  EXPECT_TRUE(Has(r.out, "\n设备标识：GW" + shown + "1\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\n设备SN：SN" + shown + "2\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\nSSID：Tarvox" + shown + "4\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "\n安装位置：楼" + shown + "3\n")) << r.out;

  std::string log;
  for (const auto& e : std::filesystem::directory_iterator(m_dir.path()))
    if (e.path().extension() == ".log") log += test::ReadAll(e.path().string());
  ASSERT_FALSE(log.empty());
  // Every line is one whole record: it starts with the time stamp and ends
  // with the record's closing bracket and CR LF.
  const size_t lines = Count(log, "\n");
  EXPECT_EQ(Count(log, "\r"), lines);
  EXPECT_EQ(Count(log, "]\r\n"), lines);
  EXPECT_EQ(Count("\n" + log, "\n[20"), lines);
  EXPECT_EQ(log.find_first_of("\x1B\x07"), std::string::npos) << log;
  // The records that carry the hostile texts, each exactly once.
  EXPECT_EQ(Count(log, "recvfrom get ap location 楼" + shown + "3.]\r\n"), 1u) << log;
  EXPECT_EQ(Count(log, "m_gatewayId:GW" + shown + "1.]\r\n"), 1u) << log;
  EXPECT_EQ(sim.FlaggedProblems(), "");
}

}  // namespace
}  // namespace tarvox

namespace tarvox {
namespace {

// The hotspots command against the simulated air: no network is used.
class CliHotspotsTest : public CliTest {
 protected:
  void Air(const std::string& top = "") {
    test::WriteAll(m_dir.file("Config.ini"), "[Parameters]\nDebugLevel=7\n");
    test::WriteAll(m_dir.file("platform.json"), "{" + top + R"j("adapters": [
      {"interface": "eth0", "description": "Sim NIC (Ethernet)"},
      {"interface": "wlan0", "description": "Sim Wi-Fi (Wireless)", "wlan": {
        "current": {"ssid": "Tarvox", "bssid": "02:5A:1C:00:00:01", "quality": 50, "mhz": 2412},
        "networks": [
          {"ssid": "Tarvox", "bss": [{"bssid": "02:5A:1C:00:00:01", "mhz": 2412, "quality": 50}]},
          {"ssid": "Strong", "bss": [{"bssid": "02:11:22:00:00:09", "mhz": 2437, "quality": 99}]},
          {"ssid": "Locked", "security": "wpa2-psk",
           "bss": [{"bssid": "02:5A:1C:00:00:03", "mhz": 2462, "quality": 90}]},
          {"ssid": "Tarvox-5G", "bss": [{"bssid": "02:5A:1C:00:00:02", "mhz": 5180, "quality": 65}]}
        ]}}]})j");
  }
  std::string Line(const std::string& out, const std::string& start) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
      if (line.find(start) != std::string::npos) return line;
    return "";
  }
};

TEST_F(CliHotspotsTest, ListsTheRankingAndConnectMovesTheAssociation) {
  Air();
  CliRun r = Cli({"hotspots"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "当前: Tarvox 02:5A:1C:00:00:01 50% 2.4GHz 1")) << r.out;
  const std::string current = Line(r.out, "02:5A:1C:00:00:01  ");
  EXPECT_TRUE(Has(current, "当前") && !Has(current, "最佳")) << r.out;
  const std::string best = Line(r.out, "02:5A:1C:00:00:02");
  EXPECT_TRUE(Has(best, "Tarvox-5G") && Has(best, "65%") && Has(best, "5GHz") &&
              Has(best, " 36") && Has(best, "最佳"))
      << r.out;
  EXPECT_FALSE(Has(r.out, "Strong")) << r.out;  // not a Tarvox access point
  EXPECT_FALSE(Has(r.out, "Locked")) << r.out;  // not open
  EXPECT_TRUE(Has(r.out, "决定: 切换到 Tarvox-5G 02:5A:1C:00:00:02")) << r.out;
  EXPECT_FALSE(Has(test::ReadAll(m_dir.file("platform.json")), "connects"));

  r = Cli({"hotspots", "--adapter", "wlan0", "--connect"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "正在努力为您切换到Tarvox网络...")) << r.out;

  // The simulated system associated as asked: a look now finds it there.
  r = Cli({"hotspots"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "当前: Tarvox-5G 02:5A:1C:00:00:02 65% 5GHz 36")) << r.out;
  EXPECT_TRUE(Has(r.out, "决定: 留在当前热点")) << r.out;
}

TEST_F(CliHotspotsTest, NoWirelessServiceOrAdapterIsSaid) {
  Air();
  CliRun r = Cli({"hotspots", "--adapter", "eth0"});
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_TRUE(Has(r.out, "未找到对应的无线网卡")) << r.out;

  Air(R"("wlanService": false, )");
  r = Cli({"hotspots"});
  EXPECT_EQ(r.exitCode, 4) << r.out;
  EXPECT_TRUE(Has(r.out, "无线服务不可用")) << r.out;

  r = Cli({"login", "--connect"});
  EXPECT_EQ(r.exitCode, 64);
}

// The printed texts follow the locale: the Simplified Chinese ones stay byte
// for byte where scripts have always read them (zh_CN, zh_SG, C, POSIX),
// Traditional Chinese for Taiwan, Hong Kong and Macao, English elsewhere. The
// log reads the same in every language.
TEST_F(CliTest, PrintsInTheLanguageOfTheLocaleAndLogsAsWritten) {
  struct Case {
    const char* locale;
    const char* loggedIn;
    const char* networkKind;
  };
  const Case cases[] = {
      {"C", ">> 认证成功!您已经成功连接上网啦!", "网络类型: 网关网络"},
      {"POSIX", ">> 认证成功!您已经成功连接上网啦!", "网络类型: 网关网络"},
      {"zh_CN.UTF-8", ">> 认证成功!您已经成功连接上网啦!", "网络类型: 网关网络"},
      {"zh_SG.UTF-8", ">> 认证成功!您已经成功连接上网啦!", "网络类型: 网关网络"},
      {"zh_TW.UTF-8", ">> 認證成功!您已經成功連線上網啦!", "網路類型: 閘道網路"},
      {"zh_HK.UTF-8", ">> 認證成功!您已經成功連線上網啦!", "網路類型: 閘道網路"},
      {"en_US.UTF-8", ">> Logged in! You are connected to the Internet!",
       "Network:  gateway network"},
      {"de_DE.UTF-8", ">> Logged in! You are connected to the Internet!",
       "Network:  gateway network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    SimNetwork sim(SimNetwork::Options{});
    ASSERT_TRUE(sim.ok());
    Prepare(sim);
    m_locale = c.locale;
    CliRun r = Cli({"login"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, c.loggedIn)) << r.out;
    r = Cli({"status"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Has(r.out, c.networkKind)) << r.out;
    r = Cli({"logout"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Whatever was printed, the log has only its own texts.
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
      if (entry.path().extension() == ".log") log += test::ReadAll(entry.path().string());
    }
    EXPECT_TRUE(Has(log, "OnMessageCertFinishSucceed") || Has(log, "CProcess")) << log;
    for (const char* translated : {"Logged in", "gateway network", "認證", "網路"}) {
      EXPECT_FALSE(Has(log, translated)) << translated;
    }
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
      if (entry.path().extension() == ".log") std::filesystem::remove(entry.path());
    }
  }
}

TEST_F(CliTest, VersionAndHelpGoToStandardOutput) {
  for (const char* locale : {"C", "en_US.UTF-8", "zh_TW.UTF-8"}) {
    SCOPED_TRACE(locale);
    m_locale = locale;
    CliRun r = Cli({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "tarvox-cli 1.1.4.6\n");
    r = Cli({"--help"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.rfind("usage: tarvox-cli COMMAND", 0), 0u) << r.out;
    EXPECT_TRUE(Has(r.out, "--version")) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // A value that looks like a request for help is still a value.
  m_locale = "C";
  const CliRun r = Cli({"frobnicate", "--user", "--help"});
  EXPECT_EQ(r.exitCode, 64);
  EXPECT_EQ(r.out, "");
}

TEST_F(CliHotspotsTest, SpeaksTheLanguageOfTheLocale) {
  struct Case {
    const char* locale;
    const char* current;
    const char* best;
    const char* decision;
  };
  const Case cases[] = {
      {"C", "当前: Tarvox 02:5A:1C:00:00:01 50% 2.4GHz 1", "  最佳",
       "决定: 切换到 Tarvox-5G 02:5A:1C:00:00:02"},
      {"zh_TW.UTF-8", "目前: Tarvox 02:5A:1C:00:00:01 50% 2.4GHz 1", "  最佳",
       "決定: 切換到 Tarvox-5G 02:5A:1C:00:00:02"},
      {"en_US.UTF-8", "Current: Tarvox 02:5A:1C:00:00:01 50% 2.4GHz 1", "  best",
       "Decision: switch to Tarvox-5G 02:5A:1C:00:00:02"},
  };
  Air();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    m_locale = c.locale;
    const CliRun r = Cli({"hotspots"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, c.current)) << r.out;
    EXPECT_TRUE(Has(Line(r.out, "02:5A:1C:00:00:02"), c.best)) << r.out;
    EXPECT_TRUE(Has(r.out, c.decision)) << r.out;
  }
}

}  // namespace
}  // namespace tarvox
