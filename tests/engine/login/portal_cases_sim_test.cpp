// Portal sites from tarvox-sim: the chain from the net-test probe to the
// login, the state queries, logout and rebinding, with the simulator
// verifying every sign and decrypting every body.
#include <gtest/gtest.h>

#include <future>

#include "core/sign.h"
#include "support/simrig.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;

// A portal site: nothing answers at the gateway address.
struct PortalRig : test::SimRig {
  // With dns true the first login goes through the DNS probe. With it false the engine falls back
  // to cloud.checkPortalNet, as the first two tests show.
  explicit PortalRig(bool dns = true) : SimRig(Options(dns)) {}
  static SimNetwork::Options Options(bool dns) {
    SimNetwork::Options o;
    o.kind = "portal";
    o.gateway = false;
    o.dns = dns;
    return o;
  }
};

// Every certification run here opens with these two messages, so each expected sequence is written
// as kStart followed by the run's own tail.
const std::vector<uint32_t> kStart = {MSG_CERT_OUTPUT_ADDRESS, MSG_CERT_BEGIN};

// a is taken by value, so the caller's vector is untouched and the extended copy is returned.
std::vector<uint32_t> Join(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Full first login: the parameters from the probe's redirect, the MAC without separators and the
// password must all reach authLogin, and the simulator records whether the sign matched.
TEST(PortalSimTest, FirstLoginThroughDnsProbe) {
  PortalRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.process->startCert(true);
  EXPECT_EQ(rig.Until(MSG_CERT_FINISH_SUCCEED),
            Join(kStart, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_SUCCEED}));
  // An empty result means the simulator raised no complaint about any request it handled.
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const auto login = rig.sim.Requests("portal.authLogin");
  ASSERT_EQ(login.size(), 1u);
  const JsonNode portal = login[0].get().Member("portal");
  EXPECT_TRUE(portal.Member("sign_ok").IsTrue());
  // The redirect's parameters travel with the login.
  EXPECT_EQ(SimNetwork::FormValue(portal, "params", "nasName"), "TVNAS-01");
  EXPECT_EQ(SimNetwork::FormValue(portal, "params", "vlan"), "12");
  EXPECT_EQ(SimNetwork::FormValue(portal, "params", "userMac"), "025456000001");
  EXPECT_EQ(SimNetwork::FormValue(portal, "params", "passwd"), "s3cret");
  const LoginSnapshot s = rig.process->Snapshot();
  EXPECT_EQ(s.netType, NetKind::Portal);
  // The snapshot keeps the NAS host parsed from the redirect, which must equal the simulator's
  // portal address.
  EXPECT_EQ(s.portal.nasHost, rig.sim.address("portal"));
}

TEST(PortalSimTest, FirstLoginThroughCheckPortalNet) {
  PortalRig rig(false);
  ASSERT_TRUE(rig.sim.ok());
  rig.process->startCert(true);
  EXPECT_EQ(rig.Until(MSG_CERT_FINISH_SUCCEED),
            Join(kStart, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_SUCCEED}));
  EXPECT_EQ(rig.sim.Requests("cloud.checkPortalNet").size(), 1u);
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
}

// A password full of form separators must arrive intact. The login succeeds against the stored
// password and the request gets no warnings.
TEST(PortalSimTest, PasswordWithFormCharacters) {
  PortalRig rig;
  ASSERT_TRUE(rig.sim.ok());
  ASSERT_TRUE(rig.sim.SetState(R"({"accounts": {"alice": {"password": "p&w= %x+"}}})"));
  rig.ui.pass = "p&w= %x+";
  rig.process->startCert(true);
  rig.Until(MSG_CERT_FINISH_SUCCEED);
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
  const auto login = rig.sim.Requests("portal.authLogin");
  ASSERT_EQ(login.size(), 1u);
  EXPECT_EQ(login[0].get().Member("warnings").Size(), 0u);
}

// When the site already admits this MAC, the run ends without MSG_CHECK_ACCOUNT. The intranet_only
// flag turns the ending into the no-net message.
TEST(PortalSimTest, AlreadyOnline) {
  struct Case {
    const char* admit;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {R"({"admit": {"mac": "02:54:56:00:00:01", "account": "alice"}})",
       {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_OK}},
      {R"({"admit": {"mac": "02:54:56:00:00:01", "account": "alice", "intranet_only": true}})",
       {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_NO_NET}},
  };
  for (const auto& c : cases) {
    PortalRig rig;
    ASSERT_TRUE(rig.sim.ok());
    ASSERT_TRUE(rig.sim.SetState(c.admit));
    rig.process->startCert(true);
    // Until stops at the last expected code and returns the codes seen so far, so the whole
    // sequence, kStart included, is compared.
    EXPECT_EQ(rig.Until(c.expected.back()), Join(kStart, c.expected)) << c.admit;
  }
}

TEST(PortalSimTest, ForcedStates) {
  struct Case {
    const char* terminal;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      // 0: the portal asks us to check the Internet ourselves.
      {R"({"terminals": {"02:54:56:00:00:01": {"auth_state": 0}}})",
       {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_NO_TARVOX_NEED_CERT}},
      // 65535: unknown; the plain probe finds the portal page again.
      {R"({"terminals": {"02:54:56:00:00:01": {"auth_state": 65535}}})",
       {MSG_CERT_OUTPUT_NET_TYPE, MSG_HB_CERT_CHECK_NEED_CERT}},
  };
  for (const auto& c : cases) {
    PortalRig rig;
    ASSERT_TRUE(rig.sim.ok());
    ASSERT_TRUE(rig.sim.SetState(c.terminal));
    rig.process->startCert(true);
    EXPECT_EQ(rig.Until(c.expected.back()), Join(kStart, c.expected)) << c.terminal;
  }
}

// Each refusal code maps to its message tail and, for every code but 27, to exactly one prompt.
// Only codes 40 and 13 post MSG_CHECK_ACCOUNT. answerOk accepts every prompt.
TEST(PortalSimTest, RefusalCodes) {
  struct Case {
    int code;
    std::vector<uint32_t> expected;
    std::optional<PromptKind> prompt;
  };
  const Case cases[] = {
      {27, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_FAIL_DETAIL, MSG_CERT_FINISH_FAIL_TIP}, {}},
      {32, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::SetPassword},
      {40, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL},
       PromptKind::CompleteProfile},
      {13, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL},
       PromptKind::Recharge},
  };
  for (const auto& c : cases) {
    PortalRig rig;
    ASSERT_TRUE(rig.sim.ok());
    rig.ui.answerOk = true;
    ASSERT_TRUE(rig.sim.SetState(R"({"accounts": {"alice": {"refuse": {"code": )" +
                                 std::to_string(c.code) + "}}}}"));
    rig.process->startCert(true);
    EXPECT_EQ(rig.Until(c.expected.back()), Join(kStart, c.expected)) << c.code;
    // The UI fake is written from engine threads, so its records are read under its mutex.
    std::scoped_lock lock(rig.ui.m_mutex);
    if (c.prompt) {
      ASSERT_EQ(rig.ui.prompts.size(), 1u) << c.code;
      EXPECT_EQ(rig.ui.prompts[0].first, *c.prompt);
    }
    if (c.code == 40) {
      // The profile page is the simulator's: it checks the link's signature.
      ASSERT_EQ(rig.ui.opened.size(), 1u);
      ExchangeRequest get;
      get.url = rig.ui.opened[0];
      // The fetch is made synchronous by waiting on the promise that the completion callback
      // fulfils. Status 200 means the simulator accepted the link.
      std::promise<ExchangeResult> done;
      rig.http.Start(get, [&done](const ExchangeResult& r) { done.set_value(r); });
      EXPECT_EQ(done.get_future().get().status, 200);
    }
    EXPECT_EQ(rig.sim.FlaggedProblems(), "") << c.code;
  }
}

// Two heartbeats: the first with the site unchanged, the second after the simulator takes the MAC
// offline.
TEST(PortalSimTest, HeartbeatOutcomesFollowTheProbe) {
  PortalRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.process->startCert(true);
  rig.Until(MSG_CERT_FINISH_SUCCEED);
  rig.process->setState(EngineState::Online);
  // Online and the Internet answers: nothing to report.
  rig.sink.Clear();
  rig.process->checkAuthState(CheckCause::AddressChange);
  // A fixed wait is used because the test asserts that nothing arrives, so there is no event to
  // wait on.
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(rig.sink.Codes().empty());
  // The site puts the terminal offline: the probe meets the portal page.
  ASSERT_TRUE(rig.sim.SetState(R"({"offline": {"mac": "02:54:56:00:00:01", "reason": 40}})"));
  rig.process->checkAuthState(CheckCause::AddressChange);
  EXPECT_TRUE(rig.sink.WaitFor(MSG_HB_CERT_CHECK_NEED_CERT, 10s));
}

TEST(PortalSimTest, SecondHeartbeatFailureReportsNoTarvox) {
  PortalRig rig;
  ASSERT_TRUE(rig.sim.ok());
  rig.process->startCert(true);
  rig.Until(MSG_CERT_FINISH_SUCCEED);
  rig.process->setState(EngineState::Online);
  rig.sink.Clear();
  // From here on, every queryAuthState answers with HTTP status 502.
  ASSERT_TRUE(rig.sim.SetState(R"({"faults": {"portal.queryAuthState": {"mode": "status", "status": 502}}})"));
  rig.process->checkAuthState(CheckCause::AddressChange);
  // The first failure retries the Internet check once; the second reports.
  EXPECT_TRUE(rig.sink.WaitFor(MSG_CERT_FINISH_NO_TARVOX, 10s));
  std::this_thread::sleep_for(500ms);
  // The pause lets any extra request arrive before the count is taken.
  EXPECT_EQ(rig.sim.Requests("portal.queryAuthState").size(), 3u);  // login + two heartbeats
}

// The site binds accounts to a MAC and this account is bound to another one, so the first login is
// refused with a rebind request. answerOk agrees to the rebind.
TEST(PortalSimTest, LogoutAndRebind) {
  PortalRig rig;
  ASSERT_TRUE(rig.sim.ok());
  ASSERT_TRUE(rig.sim.SetState(
      R"({"site": {"mac_binding": true}, "accounts": {"alice": {"bound_mac": "02:00:00:00:00:09"}}})"));
  rig.ui.answerOk = true;  // yes, bind this computer
  rig.process->startCert(true);
  // 43 asks to rebind; the rebind succeeds; the next login goes through.
  EXPECT_TRUE(rig.sink.WaitFor(MSG_CERT_BIND_MAC_SUCCEED, 10s));
  // After the rebind, the login is posted again by hand, and logout follows once it succeeds. The
  // simulator must see exactly one rebind and one logout.
  rig.process->postCertAction(ACTION_CERT);
  EXPECT_TRUE(rig.sink.WaitFor(MSG_CERT_FINISH_SUCCEED, 10s));
  rig.process->endCert(LogoutReason::User);
  EXPECT_TRUE(rig.sink.WaitFor(MSG_LOGOUT_FINISH_SUCCEED, 10s));
  EXPECT_EQ(rig.sim.Requests("portal.reBindMac").size(), 1u);
  EXPECT_EQ(rig.sim.Requests("portal.authLogout").size(), 1u);
  EXPECT_EQ(rig.sim.FlaggedProblems(), "");
}

}  // namespace
}  // namespace tarvox
