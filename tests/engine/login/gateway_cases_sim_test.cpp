// One login against tarvox-sim per case: what the site says and what the
// front end must hear.
#include <gtest/gtest.h>

#include "support/simrig.h"

namespace tarvox {
namespace {

using namespace std::chrono_literals;
using test::SimNetwork;

// One table row: the site scenario, the engine state to start from, the action to take, and what
// the sink, the prompts and the opened pages must show afterwards.
struct Case {
  const char* name;
  const char* scenario;    // sections merged into the site after start
  int state;               // m_state before the action
  enum Action { Login, Periodic, Logout } action;
  // Leaves out MSG_CERT_OUTPUT_ADDRESS and MSG_CERT_BEGIN. The test checks and strips those two
  // itself, and only for Login cases.
  std::vector<uint32_t> expected;  // notifications after the start ones
  std::optional<PromptKind> prompt;
  // Matched as a substring of the single opened address. An empty string means nothing may be
  // opened.
  const char* opened;      // address the browser must be asked to open, or ""
  // Every row keeps these defaults except NoAccountEntered, which passes an empty password.
  const char* account = "alice";
  const char* password = "s3cret";
};

// Lets gtest print the case name in failure output instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Refusal codes 11, 32 and 27 and other codes each lead to their own prompt, page or tip. Each
// fault cuts the chain at the step it targets. A state reply for another MAC yields only
// MSG_CERT_FINISH_NO_TARVOX, without the net-type message.
const Case kCases[] = {
    {"AdmittedAtLogin", R"({"admit": {"mac": "02:54:56:00:00:01", "account": "alice"}})", 0,
     Case::Login, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_OK}, {}, ""},
    {"IntranetOnlyAtLoginSaysNothing",
     R"({"admit": {"mac": "02:54:56:00:00:01", "account": "alice", "intranet_only": true}})", 0,
     Case::Login, {MSG_CERT_OUTPUT_NET_TYPE}, {}, ""},
    {"IntranetOnlyWhileOnline",
     R"({"admit": {"mac": "02:54:56:00:00:01", "account": "alice", "intranet_only": true}})", 4,
     Case::Periodic, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_DOWN}, {}, ""},
    {"StateZeroProbesTheInternet",
     R"({"terminals": {"02:54:56:00:00:01": {"auth_state": 0}}})", 0, Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_NO_TARVOX_NEED_CERT}, {}, ""},
    {"UnknownStateProbesAndStops",
     R"({"terminals": {"02:54:56:00:00:01": {"auth_state": 65535}}})", 0, Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_NO_TARVOX_NEED_CERT}, {}, ""},
    {"NoAccountEntered", "{}", 0, Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_ACCOUNT_INVALID}, {}, "", "alice", ""},
    {"PutOfflineFoundByPeriodicCheck", "{}", 4, Case::Periodic,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_HB_CERT_CHECK_NEED_CERT}, {}, ""},
    {"Expired11AsksToRecharge", R"({"accounts": {"alice": {"refuse": {"code": 11}}}})", 0,
     Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL},
     PromptKind::Recharge, "http://recharge.example/pay"},
    {"NoPassword32AsksToSetOne", R"({"accounts": {"alice": {"refuse": {"code": 32}}}})", 0,
     Case::Login, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CERT_FINISH_FAIL_DETAIL},
     PromptKind::SetPassword, "/cmps/admin.php/api/pcregister/login?flag=2&phone=alice"},
    {"Code27IsATip", R"({"accounts": {"alice": {"refuse": {"code": 27}}}})", 0, Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CERT_FINISH_FAIL_DETAIL,
      MSG_CERT_FINISH_FAIL_TIP},
     {}, ""},
    {"OtherCodeOpensItsPage",
     R"({"accounts": {"alice": {"refuse": {"code": 14, "redirect_url": "http://help.example/14"}}}})",
     0, Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL,
      MSG_CERT_FINISH_FAIL_TIP},
     {}, "http://help.example/14"},
    {"LimitTimeFromText",
     R"({"accounts": {"alice": {"notices": {"limitTime": "120", "showtext": "2小时"}}}})", 0,
     Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CHECK_ACCOUNT, MSG_CERT_CHALLENGE,
      MSG_CERT_FINISH_SUCCEED, MSG_CERT_FINISH_SUCCEED_LIMIT},
     {}, ""},
    {"WillStopNotice", R"({"accounts": {"alice": {"notices": {"willStop": 3, "tips": "t"}}}})", 0,
     Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CHECK_ACCOUNT, MSG_CERT_CHALLENGE,
      MSG_CERT_FINISH_SUCCEED, MSG_CERT_FINISH_SUCCEED_WILL_STOP},
     {}, ""},
    {"RedirectUrlIsOpened",
     R"({"accounts": {"alice": {"notices": {"redirect_url": "http://news.example/"}}}})", 0,
     Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CHECK_ACCOUNT, MSG_CERT_CHALLENGE,
      MSG_CERT_FINISH_SUCCEED},
     {}, "http://news.example/"},
    {"Step1NotJson", R"({"faults": {"cloud.authIdentity": {"mode": "non_json"}}})", 0,
     Case::Login, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_FINISH_FAIL}, {}, ""},
    {"Step2Status500", R"({"faults": {"cloud.authChallege": {"mode": "status", "status": 500}}})",
     0, Case::Login, {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CERT_FINISH_FAIL}, {}, ""},
    {"Step3ConnectionClosed", R"({"faults": {"gateway.redirect": {"mode": "close"}}})", 0,
     Case::Login,
     {MSG_CERT_OUTPUT_NET_TYPE, MSG_CERT_IDENTITY, MSG_CHECK_ACCOUNT, MSG_CERT_CHALLENGE,
      MSG_CERT_FINISH_FAIL},
     {}, ""},
    {"StateReplyForAnotherTerminal",
     R"({"faults": {"gateway.get_auth_state": {"mode": "other_mac"}}})", 0, Case::Login,
     {MSG_CERT_FINISH_NO_TARVOX}, {}, ""},
    {"GatewayLogout", "{}", 4, Case::Logout, {MSG_CERT_END, MSG_LOGOUT_FINISH_SUCCEED}, {}, ""},
    {"GatewayLogoutRefused",
     R"({"faults": {"gateway.userlogout": {"mode": "value", "member": "resultCode", "value": 3}}})",
     4, Case::Logout, {MSG_CERT_END, MSG_LOGOUT_FINISH_FAIL}, {}, ""},
};

class GatewayCaseTest : public ::testing::TestWithParam<Case> {};

TEST_P(GatewayCaseTest, Notifications) {
  const Case& c = GetParam();
  // A fresh rig per case, so no site or engine state carries over between rows.
  test::SimRig rig(SimNetwork::Options{});
  SimNetwork& sim = rig.sim;
  ASSERT_TRUE(sim.ok());
  // Merges the case's scenario into the running site. An ASSERT stops the case if the simulator
  // rejects it.
  ASSERT_TRUE(sim.SetState(c.scenario));
  rig.ui.user = c.account;
  rig.ui.pass = c.password;
  rig.ui.answerOk = true;
  CProcess& process = *rig.process;
  test::RecordingSink& sink = rig.sink;
  test::FakeUi& ui = rig.ui;
  // The same site reply can end differently depending on this state. For example, intranet-only
  // gives only the net-type message at state 0, but adds MSG_CERT_FINISH_DOWN at state 4.
  process.setState(static_cast<EngineState>(c.state));
  switch (c.action) {
    case Case::Login:
      process.startCert(true);
      break;
    case Case::Periodic:
      // These paths do not go through startCert, so the address is fetched explicitly. The case
      // stops here if that fails.
      ASSERT_TRUE(process.getAddress());
      process.checkAuthState(CheckCause::AddressChange);
      break;
    case Case::Logout:
      ASSERT_TRUE(process.getAddress());
      process.endCert(LogoutReason::User);
      break;
  }
  // The last expected code is the one waited for, so every row must list at least one.
  ASSERT_FALSE(c.expected.empty());
  EXPECT_TRUE(sink.WaitFor(c.expected.back(), 10s)) << c.name;
  std::this_thread::sleep_for(300ms);  // nothing else may follow
  // Threads stop before the codes are read, so nothing can arrive in the middle of the comparison.
  process.stopThreads();
  auto codes = sink.Codes();
  if (c.action == Case::Login) {
    ASSERT_GE(codes.size(), 2u);
    // Every login starts with these two notifications before any site reply matters.
    EXPECT_EQ(codes[0], MSG_CERT_OUTPUT_ADDRESS);
    EXPECT_EQ(codes[1], MSG_CERT_BEGIN);
    codes.erase(codes.begin(), codes.begin() + 2);
  }
  EXPECT_EQ(codes, c.expected) << c.name;
  std::scoped_lock lock(ui.m_mutex);
  if (c.prompt) {
    ASSERT_EQ(ui.prompts.size(), 1u);
    EXPECT_EQ(ui.prompts[0].first, *c.prompt);
  } else {
    EXPECT_TRUE(ui.prompts.empty());
  }
  // Checks the first character: a nonempty address means exactly one page must have been opened.
  if (*c.opened) {
    ASSERT_EQ(ui.opened.size(), 1u);
    // A substring match, because the opened address can carry more than the case lists. The
    // set-password row, for example, gives only a path and query.
    EXPECT_NE(ui.opened[0].find(c.opened), std::string::npos) << ui.opened[0];
  } else {
    EXPECT_TRUE(ui.opened.empty());
  }
  // The simulator flags problems with the requests it received; an empty string means it flagged
  // none.
  EXPECT_EQ(sim.FlaggedProblems(), "") << c.name;
}

// The generator names each instance after its case, so names must stay made of letters, digits and
// underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Site, GatewayCaseTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarvox
