/*
 * Tests CProcess, the login engine, by calling its reply callbacks directly with canned
 * ExchangeResult values instead of real exchanges. Rig builds the engine over fakes for HTTP,
 * adapter addresses, probes, the message sink and the window, with recordActionsOnly set so each
 * follow-up action is kept for TakeRecordedActions. Tests then check posted message codes,
 * recorded actions, Snapshot fields and what the fake window was asked to show. Table tests build
 * a fresh Rig per case so counters, the last net type and the chosen cloud host cannot carry over;
 * only the logout test starts the engine threads.
 */
#include "engine/login/process.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "support/engine_fakes.h"

namespace tarvox {
namespace {

using test::Ip;
using namespace std::chrono_literals;

// Adapter name given both to the fake adapter list and, with leading text, to SetAdapterName;
// lookups succeed in these tests, so the engine finds the adapter although the configured name
// carries a prefix.
constexpr char kAdapter[] = "{6F1C2A3B-0000-4000-8000-0000000000A1}";

// A fully usable address with IP, mask, gateway and DNS all set. Its MAC written as text is
// 00:1a:2b:3c:4d:5e, the client_mac StateReply uses by default, so gateway replies pass the
// same-terminal check unless a test changes either side.
AdapterAddress Adapter() {
  AdapterAddress a;
  a.name = kAdapter;
  a.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  a.ip = Ip("10.20.0.5");
  a.mask = Ip("255.255.0.0");
  a.gateway = Ip("10.20.0.1");
  a.dns = Ip("10.20.0.1");
  return a;
}

// The engine with fakes around it, recording the actions it posts.
struct Rig {
  Rig() {
    m_addresses.Set({Adapter()});
    CProcess::Options o;
    o.deploy.loginServer = "login.example";
    o.deploy.testLoginServer = "test-login.example";
    o.deploy.downloadServer = "download.example";
    o.deploy.portalServer = "portal.example";
    o.appUuid = "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF";
    // Follow-up actions are recorded rather than started, so a test can assert which step the
    // engine chose without any worker thread running; the logout test builds its own engine with
    // this left off.
    o.recordActionsOnly = true;
    m_process = std::make_unique<CProcess>(
        CProcess::Services{&m_http, &m_addresses, &m_probes, &m_sink, &m_ui}, o);
    m_process->SetAdapterName(std::string("some prefix ") + kAdapter);
  }

  // A get_auth_state reply with the given state and overrides.
  static ExchangeResult StateReply(unsigned authState, const std::string& mac = "00:1a:2b:3c:4d:5e",
                               const std::string& extra = "") {
    // The members form the inner JSON object; `extra` is spliced in just before the closing brace,
    // so it must start with a comma, as the station_cloud callers do.
    std::string data = "{\"auth_state\":" + std::to_string(authState) +
                       ",\"gw_id\":\"GW-1\",\"access_type\":\"1\",\"station_sn\":\"SN1\","
                       "\"client_mac\":\"" + mac + "\",\"online_time\":42,\"logout_reason\":8,"
                       "\"contact_phone\":\"123\",\"suggest_phone\":\"456\"" + extra + "}";
    // data travels as a JSON string inside the envelope, so its quotes are backslash-escaped; no
    // other character is escaped, so the inner text must hold no backslash.
    std::string escaped;
    for (char c : data) {
      if (c == '"') escaped += '\\';
      escaped += c;
    }
    return {false, 0, "", 200, "", "", "{\"resultCode\":0,\"data\":\"" + escaped + "\"}"};
  }

  test::ScriptedTransport m_http;
  test::FakeAddresses m_addresses;
  test::FakeProbes m_probes;
  test::RecordingSink m_sink;
  test::FakeUi m_ui;
  // Declared after the fakes it points to, so it is destroyed before them and never outlives its
  // services within a Rig.
  std::unique_ptr<CProcess> m_process;
};

class ProcessTest : public ::testing::Test, public Rig {};

// With an adapter that has a gateway, startCert reports the address, begins the login and queues
// exactly one ACTION_CERT; gateway and DNS come back as dotted text.
TEST_F(ProcessTest, StartCertWithUsableAddressBeginsLogin) {
  m_process->startCert(true);
  EXPECT_EQ(m_sink.Posts(), (std::vector<std::pair<uint32_t, intptr_t>>{
                                {MSG_CERT_OUTPUT_ADDRESS, 1}, {MSG_CERT_BEGIN, 0}}));
  EXPECT_EQ(m_process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CERT});
  const LoginSnapshot s = m_process->Snapshot();
  EXPECT_EQ(s.gatewayText, "10.20.0.1");
  EXPECT_EQ(s.dnsText, "10.20.0.1");
}

TEST_F(ProcessTest, AddressWithoutGatewayEndsWithNoAddress) {
  AdapterAddress a = Adapter();
  // A zero gateway makes the address unusable even though IP and mask are set.
  a.gateway = 0;
  m_addresses.Set({a});
  m_process->startCert(false);
  // The startCert argument comes back as the value of MSG_CERT_FINISH_NO_ADDR: 0 here, 1 in the
  // next test.
  EXPECT_EQ(m_sink.Posts(), (std::vector<std::pair<uint32_t, intptr_t>>{
                                {MSG_CERT_OUTPUT_ADDRESS, 0}, {MSG_CERT_FINISH_NO_ADDR, 0}}));
  EXPECT_TRUE(m_process->TakeRecordedActions().empty());
}

// With no adapter at all nothing is reported about the address; the finish is the only post.
TEST_F(ProcessTest, VanishedAdapterEndsWithNoAddressOnly) {
  m_addresses.Set({});
  m_process->startCert(true);
  EXPECT_EQ(m_sink.Posts(),
            (std::vector<std::pair<uint32_t, intptr_t>>{{MSG_CERT_FINISH_NO_ADDR, 1}}));
}

// MacChanged compares with the previous lookup, not the first: false after the first, true once
// the last byte moves to 0x99, and false again when the next lookup sees the same changed MAC.
TEST_F(ProcessTest, MacChangeIsSeenAtSecondLookupOnly) {
  ASSERT_TRUE(m_process->getAddress());
  EXPECT_FALSE(m_process->MacChanged());
  AdapterAddress a = Adapter();
  a.mac[5] = 0x99;
  m_addresses.Set({a});
  ASSERT_TRUE(m_process->getAddress());
  EXPECT_TRUE(m_process->MacChanged());
  ASSERT_TRUE(m_process->getAddress());
  EXPECT_FALSE(m_process->MacChanged());
}

// Only a change of net kind posts, with Gateway sent as 1 and Portal as 2; the repeated Gateway is
// silent. Gateway sets the download server as home link, Portal the portal logout page. Unknown
// posts nothing and sets no link, yet is stored, and lastNetType keeps Portal.
TEST_F(ProcessTest, SetNetTypePostsOnlyOnChange) {
  m_process->setNetType(NetKind::Gateway);
  m_process->setNetType(NetKind::Gateway);
  m_process->setNetType(NetKind::Portal);
  m_process->setNetType(NetKind::Unknown);
  EXPECT_EQ(m_sink.Posts(), (std::vector<std::pair<uint32_t, intptr_t>>{
                                {MSG_CERT_OUTPUT_NET_TYPE, 1}, {MSG_CERT_OUTPUT_NET_TYPE, 2}}));
  EXPECT_EQ(m_ui.homeLinks, (std::vector<std::string>{
                                "http://download.example", "http://portal.example/tportal/web/logout"}));
  const LoginSnapshot s = m_process->Snapshot();
  EXPECT_EQ(s.netType, NetKind::Unknown);
  EXPECT_EQ(s.lastNetType, NetKind::Portal);
}

TEST_F(ProcessTest, GatewayStateDecisionTable) {
  using SR = CProcess::StateRequest;
  // One gateway reply per case: its auth_state, which request it answers, the raw EngineState set
  // before it, the codes posted after the net-type notice, the actions queued, and the resulting
  // certOk and outerNetOk flags.
  struct Case {
    unsigned authState;
    SR which;
    int state;
    std::vector<uint32_t> posts;    // after MSG_CERT_OUTPUT_NET_TYPE
    std::vector<uint32_t> actions;
    bool certOk, outerNetOk;
  };
  // Read across rows: 2 sets both flags and posts MSG_CERT_FINISH_OK only from state 0; 200 sets
  // certOk alone and reports down only on the periodic check from state 4; 0 and 65535 hand over
  // to an internet probe, login-time or heartbeat by request, with the TARVOX variants for 0; 1
  // starts step 1 at login but during heartbeat only signals that a login is needed.
  const Case cases[] = {
      {2, SR::LoginTime, 0, {MSG_CERT_FINISH_OK}, {}, true, true},
      {2, SR::LoginTime, 4, {}, {}, true, true},
      {2, SR::Periodic, 4, {}, {}, true, true},
      {2, SR::Periodic, 0, {MSG_CERT_FINISH_OK}, {}, true, true},
      {200, SR::LoginTime, 0, {}, {}, true, false},
      {200, SR::Periodic, 4, {MSG_CERT_FINISH_DOWN}, {}, true, false},
      {0, SR::LoginTime, 0, {}, {ACTION_CHECK_INTERNET_TARVOX}, false, false},
      {0, SR::Periodic, 4, {}, {ACTION_CHECK_HBINTERNET_TARVOX}, false, false},
      {65535, SR::LoginTime, 0, {}, {ACTION_CHECK_INTERNET}, false, false},
      {65535, SR::Periodic, 4, {}, {ACTION_CHECK_HBINTERNET}, false, false},
      {1, SR::LoginTime, 0, {}, {ACTION_CERT_STEP1}, false, false},
      {1, SR::Periodic, 4, {MSG_HB_CERT_CHECK_NEED_CERT}, {}, false, false},
  };
  for (const auto& c : cases) {
    Rig fresh;
    CProcess& p = *fresh.m_process;
    // getAddress gives the engine its own MAC, which the reply's client_mac must match before the
    // reply is acted on.
    ASSERT_TRUE(p.getAddress());
    p.setState(static_cast<EngineState>(c.state));
    p.CheckAuthStateCallBack(c.which, Rig::StateReply(c.authState));
    // A fresh engine has not been set to Gateway, so every reply first posts
    // MSG_CERT_OUTPUT_NET_TYPE on switching; that leading code is checked, then dropped before the
    // case's own posts are compared.
    auto codes = fresh.m_sink.Codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), MSG_CERT_OUTPUT_NET_TYPE);
    codes.erase(codes.begin());
    EXPECT_EQ(codes, c.posts) << c.authState << " state " << c.state;
    EXPECT_EQ(p.TakeRecordedActions(), c.actions) << c.authState;
    const LoginSnapshot s = p.Snapshot();
    EXPECT_EQ(s.certOk, c.certOk) << c.authState;
    EXPECT_EQ(s.outerNetOk, c.outerNetOk) << c.authState;
    EXPECT_EQ(s.netType, NetKind::Gateway);
    EXPECT_EQ(s.gatewayId, "GW-1");
    EXPECT_EQ(s.onlineTime, 42);
    EXPECT_EQ(s.logoutReason, 8);
  }
}

// With an empty password in the window, auth_state 1 at login time ends with
// MSG_CERT_ACCOUNT_INVALID instead of queueing ACTION_CERT_STEP1 as the decision table does.
TEST_F(ProcessTest, LoginNeedsAccountFromTheWindow) {
  ASSERT_TRUE(m_process->getAddress());
  m_ui.pass.clear();
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::LoginTime, StateReply(1));
  EXPECT_EQ(m_sink.Codes().back(), MSG_CERT_ACCOUNT_INVALID);
  EXPECT_TRUE(m_process->TakeRecordedActions().empty());
}

// Uppercase hex in client_mac still matches the adapter MAC; a MAC differing in its last digit
// rejects the whole reply, so only MSG_CERT_FINISH_NO_TARVOX is posted.
TEST_F(ProcessTest, ClientMacComparesWithoutCaseAndRejectsOtherTerminals) {
  ASSERT_TRUE(m_process->getAddress());
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::LoginTime,
                                    StateReply(2, "00:1A:2B:3C:4D:5E"));
  EXPECT_EQ(m_sink.Codes().back(), MSG_CERT_FINISH_OK);
  m_sink.Clear();
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::LoginTime,
                                    StateReply(2, "00:1a:2b:3c:4d:5f"));
  EXPECT_EQ(m_sink.Codes(), std::vector<uint32_t>{MSG_CERT_FINISH_NO_TARVOX});
}

// Without station_cloud the cloud host falls back to the configured login server. The window is
// asked to reload only when the host actually changes: the first reply changes it, the repeat does
// not, and a valid station_cloud does.
TEST_F(ProcessTest, MissingStationCloudFallsBackToLoginServerAndFlagsReload) {
  ASSERT_TRUE(m_process->getAddress());
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic, StateReply(2));
  EXPECT_EQ(m_process->Snapshot().cloud, "login.example");
  EXPECT_EQ(m_ui.reloads, 1);
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic, StateReply(2));
  EXPECT_EQ(m_ui.reloads, 1);  // nothing changed
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic,
                                    StateReply(2, "00:1a:2b:3c:4d:5e",
                                               ",\"station_cloud\":\"cloud.example:8080\""));
  EXPECT_EQ(m_process->Snapshot().cloud, "cloud.example:8080");
  EXPECT_EQ(m_ui.reloads, 2);
  // A station_cloud that is no host name is not taken.
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic,
                                    StateReply(2, "00:1a:2b:3c:4d:5e",
                                               ",\"station_cloud\":\"evil.example/x?y=\""));
  // Rejecting the value falls back to the login server again rather than keeping the previous
  // cloud host.
  EXPECT_EQ(m_process->Snapshot().cloud, "login.example");
}

// A periodic request with no usable reply is followed by a heartbeat internet probe the first time
// and reported as MSG_CERT_FINISH_NO_TARVOX on the second in a row.
TEST_F(ProcessTest, SecondConsecutivePeriodicFailureReportsNoTarvox) {
  const ExchangeResult down{false, 0, "", 502, "", "", ""};
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic, down);
  EXPECT_TRUE(m_sink.Codes().empty());
  EXPECT_EQ(m_process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CHECK_HBINTERNET});
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic, down);
  EXPECT_EQ(m_sink.Codes(), std::vector<uint32_t>{MSG_CERT_FINISH_NO_TARVOX});
  // A fully processed reply resets the count.
  ASSERT_TRUE(m_process->getAddress());
  m_process->setState(EngineState::Online);
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic, StateReply(2));
  m_sink.Clear();
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::Periodic, down);
  EXPECT_TRUE(m_sink.Codes().empty());
}

// The proof alternates one Base64 character of the password with one character of the reversed
// challenge, stopping when either runs out. abc gives YWJj, wxyz reverses to zyxw, interleaved as
// YzWyJxjw. With 12 Base64 characters, a 10-character challenge yields 2 × 10 = 20 and a
// 20-character one 2 × 12 = 24. An empty password gives an empty proof.
TEST_F(ProcessTest, PasswordProofInterleavesBase64WithReversedChallenge) {
  // "secret1ab" is 9 bytes: 12 Base64 characters.
  m_process->SetAccount("alice", "secret1ab");
  EXPECT_EQ(m_process->PasswordProof("0123456789").size(), 20u);
  EXPECT_EQ(m_process->PasswordProof("01234567890123456789").size(), 24u);
  m_process->SetAccount("alice", "abc");  // Base64 "YWJj"
  EXPECT_EQ(m_process->PasswordProof("wxyz"), "YzWyJxjw");
  m_process->SetAccount("alice", "");
  EXPECT_EQ(m_process->PasswordProof("wxyz"), "");
}

// Same escaping as StateReply for data; msg is inserted unescaped, so it must contain no quote.
ExchangeResult CloudReply(int code, const std::string& msg, const std::string& data) {
  std::string escaped;
  for (char c : data) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return {false, 0, "", 200, "", "", "{\"resultCode\":" + std::to_string(code) +
                                         ",\"resultMsg\":\"" + msg + "\",\"data\":\"" + escaped + "\"}"};
}

TEST_F(ProcessTest, Step2RefusalCodes) {
  struct Case {
    int code;
    std::string data;
    std::vector<uint32_t> posts;
    std::optional<PromptKind> prompt;
  };
  // Each refusal code picks its own ending: 11, 43 and 32 raise the recharge, rebind and
  // set-password prompts; 27 and 5 post a detail and a tip. Code 0 is success, but a reply without
  // redirect_url is unreadable and just fails, and an empty redirect_url announces the challenge
  // and then fails for want of a step-3 address.
  const Case cases[] = {
      {27, "{\"redirect_url\":\"\"}", {MSG_CERT_FINISH_FAIL_DETAIL, MSG_CERT_FINISH_FAIL_TIP}, {}},
      {11, "{\"redirect_url\":\"\"}", {MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::Recharge},
      {43, "{\"redirect_url\":\"\"}", {MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::Rebind},
      {32, "{\"redirect_url\":\"\"}", {MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::SetPassword},
      {5, "{}", {MSG_CERT_FINISH_FAIL_DETAIL, MSG_CERT_FINISH_FAIL_TIP}, {}},
      {0, "{}", {MSG_CERT_FINISH_FAIL}, {}},
      // Code 0 without a step-3 address must still end the login visibly.
      {0, "{\"redirect_url\":\"\"}", {MSG_CHECK_ACCOUNT, MSG_CERT_CHALLENGE, MSG_CERT_FINISH_FAIL}, {}},
  };
  for (const auto& c : cases) {
    Rig fresh;
    fresh.m_process->AuthCallBackStep2(CloudReply(c.code, "msg-" + std::to_string(c.code), c.data));
    EXPECT_EQ(fresh.m_sink.Codes(), c.posts) << c.code;
    EXPECT_TRUE(fresh.m_process->TakeRecordedActions().empty()) << c.code;
    if (c.prompt) {
      ASSERT_EQ(fresh.m_ui.prompts.size(), 1u) << c.code;
      EXPECT_EQ(fresh.m_ui.prompts[0].first, *c.prompt);
    } else {
      EXPECT_TRUE(fresh.m_ui.prompts.empty()) << c.code;
    }
    // Refusals keep the server's code and message in the snapshot; the success rows are not
    // checked here.
    if (c.code != 0) {
      EXPECT_EQ(fresh.m_process->Snapshot().resultCode, c.code);
      EXPECT_EQ(fresh.m_process->Snapshot().resultMsg, "msg-" + std::to_string(c.code));
    }
  }
}

// A step-3 address queues ACTION_CERT_STEP3. When the window accepts the rebind prompt, which
// shows the server's resultMsg as given, the engine queues ACTION_CERT_BINDMAC.
TEST_F(ProcessTest, Step2SuccessPostsStep3AndRebindPromptPostsBind) {
  m_process->AuthCallBackStep2(
      CloudReply(0, "ok", "{\"redirect_url\":\"http://10.20.0.1:8062/redirect?token=t\"}"));
  EXPECT_EQ(m_sink.Codes(), (std::vector<uint32_t>{MSG_CHECK_ACCOUNT, MSG_CERT_CHALLENGE}));
  EXPECT_EQ(m_process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CERT_STEP3});

  m_ui.answerOk = true;
  m_process->AuthCallBackStep2(CloudReply(43, "已在其他设备绑定", "{\"redirect_url\":\"\"}"));
  ASSERT_FALSE(m_ui.prompts.empty());
  EXPECT_EQ(m_ui.prompts.back().second, "已在其他设备绑定");
  EXPECT_EQ(m_process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CERT_BINDMAC});
}

// Other refusal codes open redirect_url only when it is a web address; the file address is dropped
// without opening anything.
TEST_F(ProcessTest, Step2OtherRefusalOpensOnlyWebAddresses) {
  m_process->AuthCallBackStep2(CloudReply(7, "x", "{\"redirect_url\":\"file:///etc/passwd\"}"));
  m_process->AuthCallBackStep2(CloudReply(7, "x", "{\"redirect_url\":\"http://help.example/7\"}"));
  EXPECT_EQ(m_ui.opened, std::vector<std::string>{"http://help.example/7"});
}

// Step 1 needs the reply's session cookie for step 2: without it the login fails after the
// identity notice, with it ACTION_CERT_STEP2 is queued. challege_id is the member name the reply
// uses.
TEST_F(ProcessTest, Step1WithoutCookieEndsWithFailure) {
  ExchangeResult r = CloudReply(0, "ok", "{\"challege_id\":\"abc\"}");
  m_process->AuthCallBackStep1(r);
  EXPECT_EQ(m_sink.Codes(), (std::vector<uint32_t>{MSG_CERT_IDENTITY, MSG_CERT_FINISH_FAIL}));
  EXPECT_TRUE(m_process->TakeRecordedActions().empty());
  m_sink.Clear();
  r.cookie = "PHPSESSID=1";
  m_process->AuthCallBackStep1(r);
  EXPECT_EQ(m_sink.Codes(), std::vector<uint32_t>{MSG_CERT_IDENTITY});
  EXPECT_EQ(m_process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CERT_STEP2});
}

TEST_F(ProcessTest, Step3Notices) {
  struct Case {
    std::string data;
    std::vector<std::pair<uint32_t, intptr_t>> posts;
    std::string message;
  };
  // Each case posts MSG_CERT_FINISH_SUCCEED first, then a notice chosen from data: limitTime, even
  // as text, gives SUCCEED_LIMIT with 120 and a message built from showtext plus the tips on a new
  // line; willStop 3 gives SUCCEED_WILL_STOP with 3 and, with empty tips, the server's resultMsg;
  // tips alone give SUCCEED_LIMIT with 0; empty data adds nothing.
  const Case cases[] = {
      {"{\"limitTime\":\"120\",\"showtext\":\"2小时\",\"tips\":\"t\"}",
       {{MSG_CERT_FINISH_SUCCEED, 0}, {MSG_CERT_FINISH_SUCCEED_LIMIT, 120}},
       "您的剩余时长还有2小时,请及时充值续费哦...\r\nt"},
      {"{\"willStop\":3,\"tips\":\"\"}",
       {{MSG_CERT_FINISH_SUCCEED, 0}, {MSG_CERT_FINISH_SUCCEED_WILL_STOP, 3}},
       "server says"},
      {"{\"tips\":\"hello\"}",
       {{MSG_CERT_FINISH_SUCCEED, 0}, {MSG_CERT_FINISH_SUCCEED_LIMIT, 0}},
       "hello"},
      {"{}", {{MSG_CERT_FINISH_SUCCEED, 0}}, ""},
  };
  for (const auto& c : cases) {
    Rig fresh;
    fresh.m_process->AuthCallBackStep3(CloudReply(0, "server says", c.data));
    EXPECT_EQ(fresh.m_sink.Posts(), c.posts) << c.data;
    EXPECT_EQ(fresh.m_process->Snapshot().resultMsg, c.message) << c.data;
    EXPECT_EQ(fresh.m_process->Snapshot().resultCode, 0);
  }
}

TEST_F(ProcessTest, InternetProbeClassification) {
  using P = CProcess::Probe;
  const std::string ok = kNetTestSuccess;
  struct Case {
    int status;
    std::string location, body;
    std::vector<uint32_t> login, reach;         // notifications
    std::vector<uint32_t> loginActions;
  };
  // Each reply goes to two fresh engines, as a login-time Internet probe and as an
  // HbInternetTarvox probe. A 200 body starting with kNetTestSuccess means online and 500 means
  // down; a redirect to a portal login page or to a gateway (gw_port) leads the login probe on to
  // ACTION_CHECK_HBAUTHSTATE_PORTAL or ACTION_CHECK_AUTHSTATE; any other redirect, and a 200
  // without the marker, mean a login is needed.
  const Case cases[] = {
      {200, "", ok + "more", {MSG_CERT_FINISH_NO_TARVOX_OK}, {MSG_CERT_FINISH_OK_BY_INTERNET}, {}},
      {302, "http://10.1.1.1:8080/tportal/login?wlanacname=NAS1", "", {}, {MSG_CERT_FINISH_NO_TARVOX_NEED_CERT},
       {ACTION_CHECK_HBAUTHSTATE_PORTAL}},
      {302, "http://x.example/a?b=1&gw_port=8060&c=2", "", {}, {MSG_CERT_FINISH_NO_TARVOX_NEED_CERT},
       {ACTION_CHECK_AUTHSTATE}},
      {302, "http://login.other.example/", "", {MSG_CERT_FINISH_NO_TARVOX_NEED_CERT},
       {MSG_CERT_FINISH_NO_TARVOX_NEED_CERT}, {}},
      {500, "", "", {MSG_CERT_FINISH_NO_TARVOX_ERROR}, {MSG_CERT_FINISH_DOWN_BY_INTERNET}, {}},
      {200, "", "", {MSG_CERT_FINISH_NO_TARVOX_NEED_CERT}, {MSG_CERT_FINISH_NO_TARVOX_NEED_CERT}, {}},
  };
  for (const auto& c : cases) {
    Rig login;
    login.m_process->CheckInternetCallBack(P::Internet, {false, 0, "", c.status, c.location, "", c.body});
    EXPECT_EQ(login.m_sink.Codes(), c.login) << c.status << c.location;
    EXPECT_EQ(login.m_process->TakeRecordedActions(), c.loginActions) << c.status << c.location;
    Rig reach;
    reach.m_process->CheckInternetCallBack(P::HbInternetTarvox,
                                           {false, 0, "", c.status, c.location, "", c.body});
    EXPECT_EQ(reach.m_sink.Codes(), c.reach) << c.status << c.location;
  }
}

// An unresolved host on the login probe reports MSG_CHECK_INTERNET_FAIL and sets the fallback
// flag; another transport error on a heartbeat probe posts nothing.
TEST_F(ProcessTest, ProbeTransportErrorsAndFallback) {
  m_process->CheckInternetCallBack(CProcess::Probe::Internet,
                                   {true, 12007, "host not resolved", 0, "", "", "", TransportError::HostNotResolved});
  EXPECT_EQ(m_sink.Codes(), std::vector<uint32_t>{MSG_CHECK_INTERNET_FAIL});
  EXPECT_TRUE(m_process->Snapshot().fallback);
  m_sink.Clear();
  m_process->CheckInternetCallBack(CProcess::Probe::HbInternet, {true, 7, "refused", 0, "", "", ""});
  EXPECT_TRUE(m_sink.Codes().empty());
}

// A portal redirect is taken apart into the NAS host with port, the NAS name from wlanacname and
// vlan as a number, and ProbeState reads 1 afterwards.
TEST_F(ProcessTest, PortalRedirectSetsProbeState) {
  m_process->CheckInternetCallBack(
      CProcess::Probe::HbInternet,
      {false, 0, "", 302, "http://10.1.1.1:8080/tportal/login?wlanacname=NAS1&vlan=12", "", ""});
  EXPECT_EQ(m_process->ProbeState(), 1);
  const LoginSnapshot s = m_process->Snapshot();
  EXPECT_EQ(s.portal.nasHost, "10.1.1.1:8080");
  EXPECT_EQ(s.portal.nasName, "NAS1");
  EXPECT_EQ(s.portal.vlan, 12);
}

TEST_F(ProcessTest, CheckPortalNetReplies) {
  struct Case {
    std::string body;
    bool portal;
  };
  // Only resultCode 0 with a plain host in hostLocal counts as a portal; an empty host, a refusal,
  // a host with path or query, and text that is no JSON all end in MSG_CERT_FINISH_NO_TARVOX and a
  // plain internet probe.
  const Case cases[] = {
      {"{\"resultCode\":0,\"data\":\"{\\\"hostLocal\\\":\\\"portal2.example:8080\\\"}\"}", true},
      {"{\"resultCode\":0,\"data\":\"{\\\"hostLocal\\\":\\\"\\\"}\"}", false},
      {"{\"resultCode\":3,\"data\":\"{\\\"hostLocal\\\":\\\"p.example\\\"}\"}", false},
      {"{\"resultCode\":0,\"data\":\"{\\\"hostLocal\\\":\\\"a/b?c\\\"}\"}", false},
      {"not json", false},
  };
  for (const auto& c : cases) {
    Rig fresh;
    fresh.m_process->CheckPortalNetCallBack({false, 0, "", 200, "", "", c.body});
    if (c.portal) {
      EXPECT_EQ(fresh.m_sink.Codes(), std::vector<uint32_t>{MSG_CERT_OUTPUT_NET_TYPE});
      EXPECT_EQ(fresh.m_process->TakeRecordedActions(),
                std::vector<uint32_t>{ACTION_CHECK_INTERNET_PORTAL});
      EXPECT_EQ(fresh.m_process->Snapshot().portal.hostName, "portal2.example:8080");
    } else {
      EXPECT_EQ(fresh.m_sink.Codes(), std::vector<uint32_t>{MSG_CERT_FINISH_NO_TARVOX}) << c.body;
      EXPECT_EQ(fresh.m_process->TakeRecordedActions(),
                std::vector<uint32_t>{ACTION_CHECK_INTERNET}) << c.body;
    }
  }
}

// Runs the real threads with a 1 ms action spacing and its own sink. The transport fails to start,
// yet the engine posts the logout failure and then still goes offline with
// MSG_LOGOUT_FINISH_SUCCEED.
TEST_F(ProcessTest, LogoutThatCannotStartStillGoesOffline) {
  CProcess::Options o;
  o.actionSpacing = 1ms;
  test::RecordingSink sink;
  m_http.startFails = true;
  m_probes.gatewayOpen = true;
  CProcess p({&m_http, &m_addresses, &m_probes, &sink, &m_ui}, o);
  p.SetAdapterName(kAdapter);
  ASSERT_TRUE(p.getAddress());
  p.startThreads();
  p.endCert(LogoutReason::User);
  ASSERT_TRUE(sink.WaitFor(MSG_LOGOUT_FINISH_SUCCEED, 5s));
  EXPECT_EQ(sink.Codes(), (std::vector<uint32_t>{MSG_CERT_END, MSG_LOGOUT_FINISH_FAIL,
                                                  MSG_LOGOUT_FINISH_SUCCEED}));
  // The engine threads record into m_http.requests, so the list is read under its mutex.
  std::scoped_lock lock(m_http.m_mutex);
  ASSERT_EQ(m_http.requests.size(), 1u);
  // The gateway logout goes to port 8060 of the adapter's gateway with the adapter MAC and IP, and
  // LogoutReason::User is sent as reason=1.
  EXPECT_EQ(m_http.requests[0].url,
            "http://10.20.0.1:8060/wifidog/userlogout?mac=00:1a:2b:3c:4d:5e&ip=10.20.0.5&reason=1");
  EXPECT_EQ(m_http.requests[0].connectTimeoutMs, 2000);
}

}  // namespace
}  // namespace tarvox

namespace tarvox {
namespace {

// Once the gateway has answered 65535, a redirect back to it on the login probe ends with
// MSG_CERT_FINISH_NO_TARVOX_NEED_CERT instead of queueing ACTION_CHECK_AUTHSTATE again, which a
// fresh engine does in InternetProbeClassification.
TEST_F(ProcessTest, GatewayRedirectAfterUnknownStateEndsTheChain) {
  ASSERT_TRUE(m_process->getAddress());
  const ExchangeResult toGateway{false, 0, "", 302, "http://x.example/a?b=1&gw_port=8060&c=2", "", ""};
  // 65535: the gateway cannot tell; the probe is sent back to the gateway.
  m_process->CheckAuthStateCallBack(CProcess::StateRequest::LoginTime, StateReply(65535));
  EXPECT_EQ(m_process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CHECK_INTERNET});
  m_sink.Clear();
  m_process->CheckInternetCallBack(CProcess::Probe::Internet, toGateway);
  EXPECT_EQ(m_sink.Codes(), std::vector<uint32_t>{MSG_CERT_FINISH_NO_TARVOX_NEED_CERT});
  EXPECT_TRUE(m_process->TakeRecordedActions().empty());
  // A probe for other reasons still follows a gateway redirect.
  m_process->CheckInternetCallBack(CProcess::Probe::HbInternet, toGateway);
  EXPECT_EQ(m_process->TakeRecordedActions(), std::vector<uint32_t>{ACTION_CHECK_AUTHSTATE});
}

}  // namespace
}  // namespace tarvox
