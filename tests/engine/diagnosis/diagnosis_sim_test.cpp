// The fault diagnosis against the simulated site. Pings are real ICMP echo
// requests, so every test that pings runs in a network namespace of its own:
// loopback answers, kSilentAddress never does.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/locks.h"
#include "core/stringtable.h"
#include "engine/diagnosis/diagnosis.h"
#include "engine/wifi/besthotspot.h"
#include "platform/adapters.h"
#include "platform/sim/simwlan.h"
#include "support/netns.h"
#include "support/simrig.h"

namespace tarvox {
namespace {

// Records what the diagnosis calls on its front end, under one mutex, because the calls come from
// the diagnosis's threads. The condition variable wakes WaitShown and is also notified on each
// recheck.
class RecordingFrontEnd : public DetectFrontEnd {
 public:
  void DetectStarted() override {
    std::scoped_lock lock(m_mutex);
    ++started;
  }
  void ShowDetectResult() override {
    std::scoped_lock lock(m_mutex);
    ++shown;
    m_cv.notify_all();
  }
  // Takes the first queued answer, or false when none are left. answers itself is not locked, so
  // tests fill it before the diagnosis starts. The callback runs after the lock is released, so it
  // may call back into this front end.
  void Ask(const std::string& text, std::function<void(bool)> answer) override {
    bool yes = false;
    {
      std::scoped_lock lock(m_mutex);
      questions.push_back(text);
      if (!answers.empty()) {
        yes = answers.front();
        answers.erase(answers.begin());
      }
    }
    answer(yes);
  }
  void Warn(const std::string& text) override {
    std::scoped_lock lock(m_mutex);
    warnings.push_back(text);
  }
  void RecheckAddresses() override {
    std::scoped_lock lock(m_mutex);
    ++rechecks;
    m_cv.notify_all();
  }
  // Returns true once shown reaches count, or false after 60 s.
  bool WaitShown(int count) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(60), [&] { return shown >= count; });
  }
  std::vector<std::string> Questions() {
    std::scoped_lock lock(m_mutex);
    return questions;
  }
  int Rechecks() {
    std::scoped_lock lock(m_mutex);
    return rechecks;
  }

  // Consumed front first, one answer per Ask.
  std::vector<bool> answers;

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  int started = 0;
  int shown = 0;
  int rechecks = 0;
  std::vector<std::string> questions;
  std::vector<std::string> warnings;
};

// Chooses the public web host: the test loopback net's ".8" address, or kSilentAddress.
enum class Internet { Answers, Silent };

struct DetectRig {
  DetectRig(const test::SimNetwork::Options& o, Internet internet,
            const std::function<void(DeploySettings&)>& tweak = {})
      : rig(o, test::TestLoopbackNet(), [&](DeploySettings& d) {
          const std::string net = test::TestLoopbackNet();
          // Each test's tweak runs after the public web host has been chosen, so it can change any
          // setting.
          d.publicWebHost = internet == Internet::Answers ? net + ".8" : test::kSilentAddress;
          if (tweak) tweak(d);
        }) {
    // The probes are made from this process. A test that replaces rig.process must make them
    // again.
    probes = MakeNetDetectProbes(*rig.process);
  }
  // Retry and settle pauses of 10 ms keep the retries short. A missing wlan means no WLAN access.
  void MakeDiagnosis(WlanAccess* wlan = nullptr) {
    Diagnosis::Services s;
    s.process = rig.process.get();
    s.frontEnd = &frontEnd;
    s.probes = probes.get();
    s.wlan = wlan;
    s.formAccount = [] { return std::string("alice"); };
    s.authLog = [this] { return authLog; };
    s.addressRetryPause = std::chrono::milliseconds(10);
    s.netTestRetryPause = std::chrono::milliseconds(10);
    s.switchSettlePause = std::chrono::milliseconds(10);
    diagnosis = std::make_unique<Diagnosis>(s);
  }
  // Creates the default diagnosis if the test made none. It waits only for the first
  // ShowDetectResult.
  DetectPanel Run() {
    if (!diagnosis) MakeDiagnosis();
    diagnosis->Start();
    EXPECT_TRUE(frontEnd.WaitShown(1)) << "no result";
    return diagnosis->Panel();
  }

  test::SimRig rig;
  RecordingFrontEnd frontEnd;
  std::unique_ptr<DetectProbes> probes;
  std::vector<std::string> authLog;
  std::unique_ptr<Diagnosis> diagnosis;
};

// The scenario puts terminalJson under the simulator's terminal MAC. Example:
// Terminal(R"({"auth_state": 0})") gives {"terminals": {"<mac>": {"auth_state": 0}}}. An empty
// text leaves the scenario unset.
test::SimNetwork::Options Terminal(const std::string& terminalJson,
                                   const std::string& kind = "gateway") {
  test::SimNetwork::Options o;
  o.kind = kind;
  // The gateway option is true only for kind "gateway"; the portal cases pass "portal".
  o.gateway = kind == "gateway";
  if (!terminalJson.empty())
    o.scenario = std::string(R"({"terminals": {")") + test::SimNetwork::kTerminalMac +
                 "\": " + terminalJson + "}}";
  return o;
}

const std::string kDhcpNote = "\r\n您当前网络地址非DHCP获取方式，建议点击“自动网络设置”按钮";
// kRemark is a CRLF followed by kConclusionRemark. Tests append it and kDhcpNote to the expected
// conclusions.
const std::string kRemark = std::string("\r\n") + kConclusionRemark;

// compare returns nonzero when s is shorter than prefix, so a short text never matches.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// ---- No address: nothing is sent ----

TEST(DiagnosisSimTest, NoAddressGivesTheFourHintsAndSendsNothing) {
  // No network namespace is needed because, with no address, nothing is pinged.
  DetectRig d(Terminal(""), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  AdapterAddress a = d.rig.addresses.Adapters().front();
  // An ip of 0 gives the adapter no address.
  a.ip = 0;
  d.rig.addresses.Set({a});
  const DetectPanel p = d.Run();
  EXPECT_TRUE(StartsWith(p.conclusion,
                         "1、请先确认是否已经无线关联Tarvox热点，或者已经插入Tarvox有线网线\r\n"
                         "2、请确认选择网卡是否选择正确\r\n"
                         "3、如果使用无线，可以尝试点击“连接Tarvox”按钮自动连接\r\n"
                         "4、如果仍然不能获取网络地址，请反馈客服或联系技术人员解决" +
                             kRemark))
      << p.conclusion;
  // The notes still follow.
  EXPECT_NE(p.conclusion.find(kDhcpNote), std::string::npos);
  EXPECT_EQ(p.authMode, 0);
  EXPECT_EQ(p.authState, 0);
  EXPECT_EQ(p.onlineState, 0);
  EXPECT_FALSE(p.pingGateway || p.pingAuth || p.pingDownload || p.downloadLocal || p.pingInternet);
  EXPECT_TRUE(p.gateway.empty() && p.terminalIp.empty());
  // The simulator recorded no request of any kind.
  auto all = d.rig.sim.Control("GET", "/requests");
  EXPECT_EQ(all.get().Member("requests").Size(), 0u);
}

// ---- Gateway replies ----

TEST(DiagnosisSimTest, AuthenticatedWithInternetIsAllWell) {
  // Pings are real, so the test runs in its own network namespace where loopback answers.
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  DetectRig d(Terminal(R"({"admitted": true, "account": "alice"})"), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.conclusion, std::string(kConclusionOnline) + kDhcpNote);
  EXPECT_EQ(p.authMode, 1);
  EXPECT_EQ(p.authState, 2);
  EXPECT_EQ(p.onlineState, 2);
  EXPECT_TRUE(p.pingGateway && p.pingAuth && p.pingDownload && p.pingInternet);
  EXPECT_EQ(p.terminalMac, test::SimNetwork::kTerminalMac);
  EXPECT_EQ(p.terminalIp, d.rig.sim.terminalIp());
  EXPECT_EQ(p.account, "alice");
  EXPECT_FALSE(p.deviceId.empty());
  // A good reply leaves the engine with fresh values.
  EXPECT_EQ(d.rig.process->Snapshot().gatewayId, p.deviceId);
  EXPECT_EQ(d.rig.sim.FlaggedProblems(), "");
}

TEST(DiagnosisSimTest, AuthenticatedWithoutInternetPointsAtOtherRoutes) {
  // With silentPeer and Internet::Silent, the public web host is kSilentAddress, and the
  // namespace's comment says it never answers.
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{.silentPeer = true});
  DetectRig d(Terminal(R"({"admitted": true, "account": "alice"})"), Internet::Silent);
  ASSERT_TRUE(d.rig.sim.ok());
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.conclusion,
            "1、可能存在其他默认网卡路由需要认证而无法上网，请先禁用其他网卡或拔掉网线。\r\n"
            "2、或者可能当前Tarvox网络有问题，请反馈客服或联系相关技术人员解决!" +
                kRemark + kDhcpNote);
  EXPECT_EQ(p.authState, 2);
  EXPECT_EQ(p.onlineState, 3);
  EXPECT_FALSE(p.pingInternet);
  EXPECT_TRUE(p.pingGateway && p.pingAuth && p.pingDownload);
}

TEST(DiagnosisSimTest, IntranetOnlyGatewayIsANetworkFault) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  DetectRig d(Terminal(R"({"admitted": true, "intranet_only": true})"), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.conclusion,
            "当前Tarvox网络有问题，请反馈客服或联系相关技术人员解决!" + kRemark + kDhcpNote);
  EXPECT_EQ(p.authMode, 1);
  EXPECT_EQ(p.authState, 2);
  EXPECT_EQ(p.onlineState, 3);
  EXPECT_TRUE(p.pingGateway);
}

TEST(DiagnosisSimTest, NeedsAuthenticationAppendsTheAuthenticationLog) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  DetectRig d(Terminal(""), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  // The entries are joined with CRLF and the empty one is left out, as the expected conclusion
  // shows.
  d.authLog = {"2026-12-13 18:00 认证成功", "", "2026-12-12 09:00 用户名或密码错误"};
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.conclusion, std::string(kConclusionNeedsAuth) +
                              "\r\n提醒：当前下载服务非本地，可能需联系技术人员检查网络设备配置。"
                              "\r\n您的最近几次认证日志如下："
                              "\r\n2026-12-13 18:00 认证成功"
                              "\r\n2026-12-12 09:00 用户名或密码错误" +
                              kDhcpNote);
  EXPECT_EQ(p.authMode, 1);
  EXPECT_EQ(p.authState, 1);
  EXPECT_EQ(p.onlineState, 1);
}

TEST(DiagnosisSimTest, ALongAuthenticationLogIsCutAt2047Bytes) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  DetectRig d(Terminal(""), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  // Five 1000-byte entries are more than the limit allows, so the conclusion is cut to exactly
  // kConclusionMax bytes.
  d.authLog.assign(5, std::string(1000, 'x'));
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.conclusion.size(), kConclusionMax);
  EXPECT_TRUE(StartsWith(p.conclusion, kConclusionNeedsAuth));
}

TEST(DiagnosisSimTest, AReplyAboutAnotherTerminalLeavesOnlyTheNotes) {
  DetectRig d(Terminal(""), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  // With this fault the auth-state reply names another terminal's MAC.
  d.rig.sim.SetState(R"({"faults": {"gateway.get_auth_state": {"mode": "other_mac"}}})");
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.conclusion, kDhcpNote);
  EXPECT_EQ(p.authMode, 0);
  EXPECT_EQ(p.authState, 0);
  EXPECT_EQ(p.onlineState, 0);
  EXPECT_FALSE(p.pingGateway || p.pingInternet);
  // Nothing of that reply reaches the engine.
  EXPECT_EQ(d.rig.process->Snapshot().gatewayId, "");
}

// ---- The ping fallback and the net-test server ----

TEST(DiagnosisSimTest, StateZeroFallsBackToPingsAndTheNetTest) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  DetectRig d(Terminal(R"({"auth_state": 0})"), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  const DetectPanel p = d.Run();
  // The net-test server sends a terminal that is not admitted to the login.
  EXPECT_EQ(p.conclusion, std::string(kConclusionNeedsAuth) + kDhcpNote);
  EXPECT_EQ(p.authState, 1);
  EXPECT_EQ(p.onlineState, 1);
  EXPECT_TRUE(p.pingGateway && p.pingInternet && p.pingAuth);
  // The net-test server is asked exactly once.
  EXPECT_EQ(d.rig.sim.Requests("nettest.probe").size(), 1u);
}

TEST(DiagnosisSimTest, PingFallbackWithoutInternetIsANetworkFault) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{.silentPeer = true});
  DetectRig d(Terminal(R"({"auth_state": 0})"), Internet::Silent);
  ASSERT_TRUE(d.rig.sim.ok());
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.conclusion, std::string(kConclusionNetworkFault) + kRemark + kDhcpNote);
  EXPECT_EQ(p.authState, 0);
  EXPECT_EQ(p.onlineState, 3);
  // Without the internet, the net-test server is never asked.
  EXPECT_TRUE(d.rig.sim.Requests("nettest.probe").empty());
}

// Our HTTP client never reports status 0 without a transport error (a reply
// without a status line is one); a transport in front of it makes the
// net-test server's answers read as status 0 while they still reach the site.
struct StatusZeroTransport : public HttpTransport {
  // Passes every exchange through to inner. For URLs that begin with netTestUrl, a successful
  // result gets status 0 and an empty body; failed results pass unchanged.
  bool Start(const ExchangeRequest& request,
             std::function<void(const ExchangeResult&)> done) override {
    if (request.url.rfind(netTestUrl, 0) != 0) return inner->Start(request, std::move(done));
    return inner->Start(request, [done = std::move(done)](const ExchangeResult& r) {
      ExchangeResult zero = r;
      if (!zero.failed) {
        zero.status = 0;
        zero.body.clear();
      }
      done(zero);
    });
  }
  HttpTransport* inner = nullptr;
  std::string netTestUrl;
};

TEST(DiagnosisSimTest, NetTestStatusZeroIsAskedThreeTimesMore) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  // Declared before d, so it is destroyed after d and the process that points at it.
  StatusZeroTransport zero;  // outlives the engine that uses it
  DetectRig d(Terminal(R"({"auth_state": 0})"), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  zero.inner = &d.rig.http;
  zero.netTestUrl = "http://" + d.rig.sim.address("nettest");
  CProcess::Options po;
  po.deploy = d.rig.process->Deploy();
  // The old process's threads are stopped before it is replaced. The new one keeps the rig's
  // services and deploy settings, except that zero is its transport.
  d.rig.process->stopThreads();
  d.rig.process = std::make_unique<CProcess>(
      CProcess::Services{&zero, &d.rig.addresses, &d.rig.probes, &d.rig.sink, &d.rig.ui}, po);
  d.rig.process->SetAdapterName(test::SimRig::kAdapter);
  d.rig.process->startThreads();
  // The probes are rebuilt, since the old ones were made from the replaced process.
  d.probes = MakeNetDetectProbes(*d.rig.process);
  const DetectPanel p = d.Run();
  // Four requests: the first one plus three more asks after each status 0.
  EXPECT_EQ(d.rig.sim.Requests("nettest.probe").size(), 4u);
  EXPECT_EQ(p.conclusion, std::string(kConclusionNetworkFault) + kRemark + kDhcpNote);
  EXPECT_EQ(p.authState, 0);
  EXPECT_EQ(p.onlineState, 3);
}

// ---- Portal networks ----

struct PortalCase {
  const char* name;
  const char* terminal;
  bool resourceIsNetTest;  // else nothing answers at the resource server
  int authState;
  int onlineState;
  const char* conclusionStart;
};

class DiagnosisPortalTest : public ::testing::TestWithParam<PortalCase> {};

TEST_P(DiagnosisPortalTest, TheInternetCheckOverridesTheServersState) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  const PortalCase& c = GetParam();
  DetectRig d(Terminal(c.terminal, "portal"), Internet::Answers, [&](DeploySettings& s) {
    // Pointing the resource server at the net-test server gives the internet check something that
    // answers there.
    if (c.resourceIsNetTest) s.resourceServer = s.netTestServer;
  });
  ASSERT_TRUE(d.rig.sim.ok());
  const DetectPanel p = d.Run();
  EXPECT_EQ(p.authMode, 2);
  EXPECT_EQ(p.authState, c.authState);
  EXPECT_EQ(p.onlineState, c.onlineState);
  EXPECT_TRUE(StartsWith(p.conclusion, c.conclusionStart)) << p.conclusion;
  EXPECT_EQ(d.rig.sim.FlaggedProblems(), "");
}

// Each row is named by its name field.
INSTANTIATE_TEST_SUITE_P(
    Rows, DiagnosisPortalTest,
    ::testing::Values(
        // The server says admitted, but nothing outside answered: intranet only.
        PortalCase{"NoInternet", R"({"admitted": true})", false, 2, 3,
                   "当前Tarvox网络，您只能访问内网，无法访问外网!\r\n"
                   "备注：如果需要访问外网，可能需要购买上网套餐后重新发起认证!"},
        PortalCase{"Redirected", "", true, 1, 1, kConclusionNeedsAuth},
        PortalCase{"Online", R"({"admitted": true})", true, 2, 2, kConclusionOnline}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- Closing ----

// A transport whose exchanges never end on their own: only a cancel (the
// engine's stop) or its end calls them back.
class SilentTransport : public HttpTransport {
 public:
  // Destruction calls back every exchange still pending, with the cancelled result.
  ~SilentTransport() override { CancelAll(); }
  bool Start(const ExchangeRequest& request,
             std::function<void(const ExchangeResult&)> done) override {
    std::scoped_lock lock(m_mutex);
    m_urls.push_back(request.url);
    m_pending.push_back(std::move(done));
    return true;
  }
  void CancelAll() override {
    // Takes the pending callbacks under the lock but calls them after releasing it, so a callback
    // may start a new exchange without deadlocking.
    std::vector<std::function<void(const ExchangeResult&)>> pending;
    {
      std::scoped_lock lock(m_mutex);
      pending.swap(m_pending);
    }
    ExchangeResult cancelled;
    cancelled.failed = true;
    cancelled.error = 42;
    cancelled.errorText = "cancelled";
    for (auto& done : pending) done(cancelled);
  }
  size_t Started() {
    std::scoped_lock lock(m_mutex);
    return m_urls.size();
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_urls;
  std::vector<std::function<void(const ExchangeResult&)>> m_pending;
};

// Closing the window while a step waits for its reply gives the request up:
// the diagnosis ends now, not when the request's deadline comes (here never).
TEST(DiagnosisSimTest, ClosingDuringARequestDoesNotWaitForIt) {
  // http is declared first, so it outlives the process and diagnosis that use it.
  SilentTransport http;
  test::FakeAddresses addresses;
  AdapterAddress a;
  a.name = test::SimRig::kAdapter;
  a.ip = test::Ip("127.31.0.2");
  a.gateway = test::Ip("127.31.0.1");
  addresses.Set({a});
  test::FakeProbes probes;
  probes.gatewayOpen = true;  // a gateway network: the auth-state request goes out
  test::RecordingSink sink;
  test::FakeUi ui;
  CProcess process(CProcess::Services{&http, &addresses, &probes, &sink, &ui}, {});
  process.SetAdapterName(test::SimRig::kAdapter);
  RecordingFrontEnd frontEnd;
  Diagnosis::Services s;
  s.process = &process;
  s.frontEnd = &frontEnd;
  auto diagnosis = std::make_unique<Diagnosis>(s);
  diagnosis->Start();
  // Waits until exactly one exchange has started, which puts the diagnosis inside its request.
  ASSERT_TRUE(test::WaitUntil([&] { return http.Started() == 1; }, std::chrono::seconds(10)));
  diagnosis.reset();  // returns although the request never ends
  // The request lock is free again for the engine.
  EXPECT_TRUE(ProcessLock(LockId::Event).try_lock());
  ProcessLock(LockId::Event).unlock();
}

// ---- Wired and wireless endings ----

TEST(DiagnosisSimTest, AWiredAdapterGetsNoWlanNoteNoQuestionNoRecheck) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  DetectRig d(Terminal(R"({"admitted": true})"), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  d.rig.process->SetAdapterTypeFromLocal(2);
  const DetectPanel p = d.Run();
  d.diagnosis.reset();  // the worker has ended
  EXPECT_EQ(p.conclusion.find("注："), std::string::npos);
  EXPECT_TRUE(d.frontEnd.Questions().empty());
  EXPECT_EQ(d.frontEnd.Rechecks(), 0);
  EXPECT_TRUE(p.ssid.empty());
}

TEST(DiagnosisSimTest, AWirelessAdapterOffTarvoxIsOfferedTheBestHotspot) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  test::TempDir dir;
  const std::string file = dir.file("platform.json");
  test::WriteAll(file,
                 R"js({"adapters": [{"interface": "wlan0", "description": "Sim Wi-Fi (Wireless)",
      "mac": "02:54:56:00:00:01",
      "wlan": {"current": {"ssid": "CoffeeShop", "bssid": "02:11:22:00:00:01", "quality": 60,
                           "txRate": 54000, "rxRate": 54000, "mhz": 2412},
               "networks": [
                 {"ssid": "CoffeeShop", "security": "open",
                  "bss": [{"bssid": "02:11:22:00:00:01", "mhz": 2412, "quality": 60}]},
                 {"ssid": "Tarvox", "security": "open",
                  "bss": [{"bssid": "02:5A:1C:00:00:02", "mhz": 2412, "quality": 70}]}]}}]})js");
  SimWlan wlan(file);
  DetectRig d(Terminal(R"({"admitted": true})"), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  AdapterAddress a = d.rig.addresses.Adapters().front();
  a.name = AdapterGuidName("wlan0");
  d.rig.addresses.Set({a});
  d.rig.process->SetAdapterName(a.name);
  d.rig.process->SetAdapterTypeFromLocal(1);
  // The first question is answered yes, the second no.
  d.frontEnd.answers = {true, false};  // switch, then no new diagnosis
  d.MakeDiagnosis(&wlan);
  const DetectPanel p = d.Run();
  EXPECT_NE(
      p.conclusion.find("注：您当前连接的是非Tarvox网络，可以切换到Tarvox网络，享受更好的WiFi体验"),
      std::string::npos)
      << p.conclusion;
  EXPECT_EQ(p.ssid, "CoffeeShop");
  // 2412 MHz is channel 1, from (MHz − 2407) / 5; likewise 2437 gives channel 6 in the test below.
  EXPECT_EQ(p.channel, "1");
  // Questions and the move run after the panel is shown; wait for the re-check.
  for (int i = 0; i < 100 && d.frontEnd.Rechecks() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  d.diagnosis.reset();
  EXPECT_EQ(d.frontEnd.Questions(),
            (std::vector<std::string>{"您当前未连接到Tarvox网络，" + LoadStringById(242),
                                      LoadStringById(244)}));
  EXPECT_EQ(d.frontEnd.Rechecks(), 1);
  // The move to the Tarvox hotspot left a "connects" entry in the platform file.
  EXPECT_NE(test::ReadAll(file).find("\"connects\""), std::string::npos);
}

// A reply about another terminal ends the checks before the gateway is
// pinged, so no new evaluation runs: the panel and the question still come
// from the shared status record, here the best Tarvox hotspot already.
TEST(DiagnosisSimTest, AWirelessAdapterWithoutGatewayAnswerShowsTheLastWlanRecord) {
  test::TempDir dir;
  const std::string file = dir.file("platform.json");
  test::WriteAll(file,
                 R"js({"adapters": [{"interface": "wlan0", "description": "Sim Wi-Fi (Wireless)",
      "mac": "02:54:56:00:00:01",
      "wlan": {"current": {"ssid": "Tarvox", "bssid": "02:5A:1C:00:00:02", "quality": 80,
                           "txRate": 54000, "rxRate": 54000, "mhz": 2437},
               "networks": [
                 {"ssid": "Tarvox", "security": "open",
                  "bss": [{"bssid": "02:5A:1C:00:00:02", "mhz": 2437, "quality": 80}]}]}}]})js");
  SimWlan wlan(file);
  DetectRig d(Terminal(""), Internet::Answers);
  ASSERT_TRUE(d.rig.sim.ok());
  d.rig.sim.SetState(R"({"faults": {"gateway.get_auth_state": {"mode": "other_mac"}}})");
  AdapterAddress a = d.rig.addresses.Adapters().front();
  a.name = AdapterGuidName("wlan0");
  d.rig.addresses.Set({a});
  d.rig.process->SetAdapterName(a.name);
  d.rig.process->SetAdapterTypeFromLocal(1);
  {
    // The shared status record is filled beforehand, under the Wlan lock, with an evaluate-only
    // BestHotspot run.
    ScopedProcessLock lock(LockId::Wlan);
    BestHotspot(wlan, a.name, HotspotMode::EvaluateOnly);
  }
  ASSERT_TRUE(GetWlanStatusRecord().onTarvox && GetWlanStatusRecord().stay);
  d.MakeDiagnosis(&wlan);
  const DetectPanel p = d.Run();
  EXPECT_FALSE(p.pingGateway);
  EXPECT_EQ(p.ssid, "Tarvox");
  EXPECT_EQ(p.bssid, "02:5A:1C:00:00:02");
  EXPECT_EQ(p.channel, "6");
  EXPECT_EQ(p.conclusion.find("注："), std::string::npos) << "no evaluation, no note";
  for (int i = 0; i < 100 && d.frontEnd.Rechecks() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  d.diagnosis.reset();
  EXPECT_TRUE(d.frontEnd.Questions().empty()) << "already on the best Tarvox hotspot";
  EXPECT_EQ(d.frontEnd.Rechecks(), 1);
  // The status record is shared, so it is reset here so that later tests start without it.
  ResetWlanStatusRecord();
}

}  // namespace
}  // namespace tarvox
