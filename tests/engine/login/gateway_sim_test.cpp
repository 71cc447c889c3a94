// The engine against the simulated Tarvox network on loopback: real HTTP,
// real probes, the simulator checking every request the client sends.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/encoding.h"
#include "support/simrig.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;

// RunUntil waits up to 10s for one code and then returns every code so far. On a timeout it still
// returns what did arrive, so the comparison shows where the chain stopped.
struct SimRig : test::SimRig {
  explicit SimRig(const SimNetwork::Options& o) : test::SimRig(o) {}
  std::vector<uint32_t> RunUntil(uint32_t last) {
    EXPECT_TRUE(sink.WaitFor(last, 10s)) << "no " << last;
    return sink.Codes();
  }
};

// Builds simulator options with a scenario. The default "{}" adds nothing to the site.
SimNetwork::Options Gateway(const std::string& scenario = "{}") {
  SimNetwork::Options o;
  o.scenario = scenario;
  return o;
}

TEST(GatewaySimTest, FullLoginInOrderWithExactBodies) {
  SimRig rig(Gateway());
  ASSERT_TRUE(rig.sim.ok());
  rig.process->startCert(true);
  const auto codes = rig.RunUntil(MSG_CERT_FINISH_SUCCEED);
  EXPECT_EQ(codes, (std::vector<uint32_t>{MSG_CERT_OUTPUT_ADDRESS, MSG_CERT_BEGIN,
                                          MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY,
                                          MSG_CHECK_ACCOUNT, MSG_CERT_CHALLENGE,
                                          MSG_CERT_FINISH_SUCCEED}));
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const LoginSnapshot s = rig.process->Snapshot();
  EXPECT_EQ(s.netType, NetKind::Gateway);
  EXPECT_EQ(s.gatewayId, "TVGW-0001");
  EXPECT_EQ(s.cloud, rig.sim.address("login"));

  // Each login step must reach the site exactly once, and its recorded request is then inspected
  // field by field.
  const auto identity = rig.sim.Requests("cloud.authIdentity");
  ASSERT_EQ(identity.size(), 1u);
  // The identity request body is compared as an exact string, so field order and encoding both
  // matter.
  EXPECT_EQ(SimNetwork::Member(identity[0].get(), "body"), "version=1.1.4.6&name=alice");
  const auto challenge = rig.sim.Requests("cloud.authChallege");
  ASSERT_EQ(challenge.size(), 1u);
  const JsonNode c = challenge[0].get();
  EXPECT_EQ(SimNetwork::FormValue(c, "form", "mac"), "02:54:56:00:00:01");
  EXPECT_EQ(SimNetwork::FormValue(c, "form", "ip"), rig.sim.terminalIp());
  EXPECT_EQ(SimNetwork::FormValue(c, "form", "gw_address"), rig.sim.host("gateway"));
  EXPECT_EQ(SimNetwork::FormValue(c, "form", "sta_model"), "'Debian GNU/Linux 12 (bookworm), 64-bit'");
  EXPECT_EQ(SimNetwork::FormValue(c, "form", "app_uuid"), "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
  EXPECT_EQ(SimNetwork::FormValue(c, "form", "auth_mode"), "<absent>");

  // Now admitted: the periodic check finds the terminal online.
  rig.process->setState(EngineState::Online);
  // Clearing the sink leaves only the periodic check's notifications. The 500ms with none expected
  // means an online terminal causes no messages.
  rig.sink.Clear();
  rig.process->checkAuthState(CheckCause::Timer);
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(rig.sink.Codes().empty());
}

TEST(GatewaySimTest, UserNameWithFormCharactersStaysOneField) {
  // The account name holds &, = and a space. If the form encoding were wrong, it would split into
  // several fields and no longer match the account.
  SimRig rig(Gateway(R"({"accounts": {"a&b=c d": {"password": "p&w"}}})"));
  ASSERT_TRUE(rig.sim.ok());
  rig.ui.user = "a&b=c d";
  rig.ui.pass = "p&w";
  rig.process->startCert(true);
  rig.RunUntil(MSG_CERT_FINISH_SUCCEED);
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const auto identity = rig.sim.Requests("cloud.authIdentity");
  ASSERT_EQ(identity.size(), 1u);
  // An exact match after form decoding shows the name arrived as one field.
  EXPECT_EQ(SimNetwork::FormValue(identity[0].get(), "form", "name"), "a&b=c d");
}

TEST(GatewaySimTest, WrongPasswordIsRefusedWithServerText) {
  SimRig rig(Gateway());
  ASSERT_TRUE(rig.sim.ok());
  rig.ui.pass = "wrong";
  rig.process->startCert(true);
  // WaitFor yields the notification's lParam when the code arrives. Here that is 10, the same
  // value Snapshot reports as resultCode.
  const auto lParam = rig.sink.WaitFor(MSG_CERT_FINISH_FAIL_TIP, 10s);
  ASSERT_TRUE(lParam);
  EXPECT_EQ(*lParam, 10);
  const LoginSnapshot s = rig.process->Snapshot();
  EXPECT_EQ(s.resultCode, 10);
  // The message text from the server must reach the snapshot unchanged.
  EXPECT_EQ(s.resultMsg, "用户名或密码错误");
}

TEST(GatewaySimTest, AlreadyAdmittedStates) {
  struct Case {
    const char* admit;
    int state;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {R"({"admit": {"mac": "02:54:56:00:00:01", "account": "alice"}})", 0,
       {MSG_CERT_OUTPUT_ADDRESS, MSG_CERT_BEGIN, MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_OK}},
  };
  for (const auto& c : cases) {
    SimRig rig(Gateway());
    ASSERT_TRUE(rig.sim.ok());
    // Registers the terminal with this rig's own IP before the admit is merged, so the admitted
    // record matches this client.
    ASSERT_TRUE(rig.sim.SetState(std::string(R"({"terminals": {"02:54:56:00:00:01": {"ip": ")") +
                                 rig.sim.terminalIp() + "\"}}}"));
    ASSERT_TRUE(rig.sim.SetState(c.admit));
    rig.process->setState(static_cast<EngineState>(c.state));
    rig.process->startCert(true);
    // Starting at state 0 while already admitted must end in MSG_CERT_FINISH_OK, skipping the
    // identity and challenge steps.
    EXPECT_EQ(rig.RunUntil(c.expected.back()), c.expected);
  }
}

TEST(GatewaySimTest, LogoutTellsTheGateway) {
  SimRig rig(Gateway());
  ASSERT_TRUE(rig.sim.ok());
  rig.process->startCert(true);
  rig.RunUntil(MSG_CERT_FINISH_SUCCEED);
  rig.process->endCert(LogoutReason::User);
  rig.RunUntil(MSG_LOGOUT_FINISH_SUCCEED);
  const auto logout = rig.sim.Requests("gateway.userlogout");
  ASSERT_EQ(logout.size(), 1u);
  // A user logout must send the query parameter reason as "1".
  EXPECT_EQ(SimNetwork::FormValue(logout[0].get(), "query_params", "reason"), "1");
}

}  // namespace
}  // namespace tarvox

namespace tarvox {
namespace {

// Checks that the engine reports settling exactly once, after the last notification, when a chain
// stops early at the state query.
TEST(GatewaySimTest, EngineSaysWhenNothingMoreCanArrive) {
  struct Case {
    const char* name;
    const char* scenario;
    bool probeFollows;  // a probe was queued after the first failure
  };
  const Case cases[] = {
      {"another terminal's MAC", R"({"faults": {"gateway.get_auth_state": {"mode": "other_mac"}}})",
       false},
      {"state refused", R"({"faults": {"gateway.get_auth_state": {"mode": "value",
                            "member": "resultCode", "value": 5}}})",
       false},
      {"state status 500", R"({"faults": {"gateway.get_auth_state": {"mode": "status",
                               "status": 500}}})",
       true},
  };
  for (const Case& c : cases) {
    // Tags every failure with the case name, since all cases share one loop.
    SCOPED_TRACE(c.name);
    SimRig rig(Gateway(c.scenario));
    ASSERT_TRUE(rig.sim.ok());
    rig.process->startCert(true);
    // Waits up to 20s for the sink to record that the engine has settled; the test stops if it
    // never does.
    ASSERT_TRUE(rig.sink.WaitSettled(20s));
    const auto codes = rig.sink.Codes();
    const auto settled = rig.sink.SettledAfter();
    EXPECT_FALSE(rig.process->Busy());
    // Settled once, after every notification of the chain.
    ASSERT_EQ(settled.size(), 1u);
    // The settle mark must sit after every recorded code, meaning no notification came after it.
    EXPECT_EQ(settled[0], codes.size());
    const auto noTarvox = std::find(codes.begin(), codes.end(), MSG_CERT_FINISH_NO_TARVOX);
    ASSERT_NE(noTarvox, codes.end());
    // With a probe queued its verdict comes before the engine settles.
    EXPECT_EQ(noTarvox + 1 != codes.end(), c.probeFollows);
    // The simulator's probe log has to agree: requests appear only when a probe was queued.
    EXPECT_EQ(rig.sim.Requests("nettest.probe").empty(), !c.probeFollows);
  }
}

}  // namespace
}  // namespace tarvox
