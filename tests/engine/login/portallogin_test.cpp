/*
 * Drives CProcess's portal callbacks directly with canned replies, and its full request path
 * through ScriptedTransport. The tests check how auth-state, login, rebind and logout replies turn
 * into posted messages, queued actions and UI prompts. PortalRig wires one fake adapter and fake
 * services into a CProcess; with record set, the actions the callbacks queue are collected for
 * TakeRecordedActions. Replies are built with Protected and sent bodies are opened with
 * SentParams, so both directions use the deploy's default data key. Tests that send real requests
 * start the worker threads first and wait on the sink with a timeout.
 */
#include <gtest/gtest.h>

#include "core/aes.h"
#include "core/base64.h"
#include "core/encoding.h"
#include "core/md5.h"
#include "core/sign.h"
#include "engine/login/process.h"
#include "support/engine_fakes.h"
#include "support/logcapture.h"

namespace tarvox {
namespace {

using test::Ip;
using namespace std::chrono_literals;

// The same name is given to the engine and to the fake adapter, so getAddress takes this adapter's
// MAC and IP, which later appear as userMac and userIp.
constexpr char kAdapter[] = "{6F1C2A3B-0000-4000-8000-0000000000A2}";

// A portal reply: the envelope protected the way the portal server does it.
ExchangeResult Protected(const std::string& inner, const std::string& key = DeploySettings{}.portalDataKey) {
  const auto cipher = CBm53AES(key).encrypt(inner);
  return {false, 0, "", 200, "", "",
          "{\"resultCode\":0,\"data\":\"" + UrlEncode(Base64Encode(*cipher)) + "\"}"};
}

// A plain auth-state reply. onlineTime 7 and nasName NAS9 show which fields the engine copies from
// it.
std::string State(unsigned authState) {
  return "{\"resultCode\":0,\"resultMsg\":\"\",\"data\":{\"authState\":" + std::to_string(authState) +
         ",\"nasName\":\"NAS9\",\"stationSn\":\"SN\",\"onlineTime\":7,\"contactPhone\":\"1\","
         "\"suggestPhone\":\"2\"}}";
}

struct PortalRig {
  // getAddress runs last, so user IP and MAC are known before any callback or request.
  PortalRig(bool record = true) {
    AdapterAddress a;
    a.name = kAdapter;
    a.mac = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    a.ip = Ip("10.30.0.7");
    a.gateway = Ip("10.30.0.1");
    addresses.Set({a});
    CProcess::Options o;
    o.appUuid = "APPUUID-1";
    o.recordActionsOnly = record;
    o.actionSpacing = 1ms;
    process = std::make_unique<CProcess>(
        CProcess::Services{&http, &addresses, &probes, &sink, &ui}, o);
    process->SetAdapterName(kAdapter);
    process->getAddress();
  }
  test::ScriptedTransport http;
  test::FakeAddresses addresses;
  test::FakeProbes probes;
  test::RecordingSink sink;
  test::FakeUi ui;
  // Declared after the fakes it points to, so it is destroyed before them.
  std::unique_ptr<CProcess> process;
};

// Each row pairs the server's auth state and the engine state with the messages posted after
// MSG_CERT_OUTPUT_NET_TYPE and the actions queued. Engine state 4 makes authState 2 post nothing,
// unlike state 0.
TEST(PortalStateTest, FirstQueryDecisionTable) {
  struct Case {
    unsigned authState;
    int state;
    std::vector<uint32_t> posts;
    std::vector<uint32_t> actions;
  };
  const Case cases[] = {
      {200, 0, {MSG_CERT_FINISH_NO_NET}, {}},
      {2, 0, {MSG_CERT_FINISH_OK}, {}},
      {2, 4, {}, {}},
      {0, 0, {}, {ACTION_CHECK_INTERNET_TARVOX}},
      {65535, 0, {}, {ACTION_CHECK_INTERNET}},
      {1, 0, {}, {ACTION_CERT_PORTAL}},
  };
  for (const auto& c : cases) {
    PortalRig rig;
    rig.process->setState(static_cast<EngineState>(c.state));
    rig.process->PortalCheckAuthStateCallBack(false, Protected(State(c.authState)));
    auto codes = rig.sink.Codes();
    ASSERT_FALSE(codes.empty()) << c.authState;
    EXPECT_EQ(codes.front(), MSG_CERT_OUTPUT_NET_TYPE);
    codes.erase(codes.begin());
    EXPECT_EQ(codes, c.posts) << c.authState;
    EXPECT_EQ(rig.process->TakeRecordedActions(), c.actions) << c.authState;
    // Every row marks the network Portal and copies onlineTime from the reply, whatever the auth
    // state.
    EXPECT_EQ(rig.process->Snapshot().netType, NetKind::Portal);
    EXPECT_EQ(rig.process->Snapshot().onlineTime, 7);
  }
}

// With no password, authState 1 ends in MSG_CERT_ACCOUNT_INVALID instead of queuing
// ACTION_CERT_PORTAL.
TEST(PortalStateTest, NoPasswordMeansNoLogin) {
  PortalRig rig;
  rig.ui.pass.clear();
  rig.process->PortalCheckAuthStateCallBack(false, Protected(State(1)));
  EXPECT_EQ(rig.sink.Codes().back(), MSG_CERT_ACCOUNT_INVALID);
  EXPECT_TRUE(rig.process->TakeRecordedActions().empty());
}

// nasName is taken only from the authState 2 reply; the authState 1 reply leaves it empty.
TEST(PortalStateTest, NasNameFollowsOnlineReplies) {
  PortalRig rig;
  rig.process->PortalCheckAuthStateCallBack(false, Protected(State(1)));
  EXPECT_EQ(rig.process->Snapshot().portal.nasName, "");
  rig.process->PortalCheckAuthStateCallBack(false, Protected(State(2)));
  EXPECT_EQ(rig.process->Snapshot().portal.nasName, "NAS9");
}

// The probe callback keeps its outcome and queues the portal state check. The later state callback
// then reports the probe's outcome, not the server's authState, so server state 1 with a reachable
// Internet still posts OK.
TEST(PortalStateTest, HeartbeatStateIsReplacedByProbeOutcome) {
  struct Case {
    unsigned server;
    std::string probeBody;
    int probeStatus;
    uint32_t expected;
  };
  const Case cases[] = {
      {2, "", 302, MSG_HB_CERT_CHECK_NEED_CERT},             // redirected: logged out
      {1, kNetTestSuccess, 200, MSG_CERT_FINISH_OK},         // Internet reachable
      {2, "", 500, MSG_CERT_FINISH_NO_NET},                  // no answer: internal only
  };
  for (const auto& c : cases) {
    PortalRig rig;
    rig.process->PortalCheckInternetCallBack(
        true, {false, 0, "", c.probeStatus, "http://p.example/tportal/x", "", c.probeBody});
    EXPECT_EQ(rig.process->TakeRecordedActions(),
              std::vector<uint32_t>{ACTION_CHECK_HBAUTHSTATE_PORTAL});
    rig.process->PortalCheckAuthStateCallBack(true, Protected(State(c.server)));
    EXPECT_EQ(rig.sink.Codes().back(), c.expected) << c.server << " " << c.probeStatus;
  }
}

// The first heartbeat failure posts nothing and queues an Internet check. The second posts
// NO_TARVOX and queues nothing. A good reply resets the count, so the next failure is silent
// again.
TEST(PortalStateTest, SecondHeartbeatFailureReportsAndStopsRequeuing) {
  PortalRig rig;
  // A transport failure with no HTTP status and no body.
  const ExchangeResult down{true, 12029, "refused", 0, "", "", ""};
  rig.process->PortalCheckAuthStateCallBack(true, down);
  EXPECT_TRUE(rig.sink.Codes().empty());
  EXPECT_EQ(rig.process->TakeRecordedActions(),
            std::vector<uint32_t>{ACTION_CHECK_HBINTERNET_PORTAL});
  rig.process->PortalCheckAuthStateCallBack(true, down);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_CERT_FINISH_NO_TARVOX});
  // The next timer tick tries again; the failure does not re-queue itself.
  EXPECT_TRUE(rig.process->TakeRecordedActions().empty());
  // A good reply resets the count.
  rig.process->PortalCheckAuthStateCallBack(true, Protected(State(2)));
  rig.sink.Clear();
  rig.process->PortalCheckAuthStateCallBack(true, down);
  EXPECT_TRUE(rig.sink.Codes().empty());
}

// Data that does not fill whole cipher blocks, and data encrypted under another key, both count as
// a bad reply and post NO_TARVOX.
TEST(PortalStateTest, ReplyThatIsNotWholeBlocksFails) {
  PortalRig rig;
  ExchangeResult r = Protected(State(2));
  // Three bytes of cipher text: Base64 "AAAA".
  r.body = "{\"resultCode\":0,\"data\":\"AAAA\"}";
  rig.process->PortalCheckAuthStateCallBack(false, r);
  EXPECT_EQ(rig.sink.Codes(), std::vector<uint32_t>{MSG_CERT_FINISH_NO_TARVOX});
  // Protected with another key: not JSON after decryption.
  PortalRig other;
  other.process->PortalCheckAuthStateCallBack(false, Protected(State(2), "0123456789abcdef"));
  EXPECT_EQ(other.sink.Codes(), std::vector<uint32_t>{MSG_CERT_FINISH_NO_TARVOX});
}

// resultMsg is 'm' followed by the code, so each row's message differs. data is inserted raw and
// may be any JSON value.
std::string Login(int code, const std::string& data = "{}") {
  return "{\"resultCode\":" + std::to_string(code) + ",\"resultMsg\":\"m" + std::to_string(code) +
         "\",\"data\":" + data + "}";
}

// In the code-0 rows, data carrying tips and authState 200 posts SUCCEED_LIMIT and then
// SUCCEED_NO_NET, while a string for data posts plain SUCCEED.
TEST(PortalLoginTest, ReplyCodes) {
  struct Case {
    int code;
    std::string data;
    std::vector<uint32_t> posts;
    std::optional<PromptKind> prompt;
  };
  const Case cases[] = {
      {27, "{}", {MSG_CERT_FINISH_FAIL_DETAIL, MSG_CERT_FINISH_FAIL_TIP}, {}},
      {32, "{}", {MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::SetPassword},
      {40, "{}", {MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::CompleteProfile},
      {12, "{}", {MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::Recharge},
      {43, "{}", {MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_FAIL_DETAIL}, PromptKind::Rebind},
      {0, "{\"tips\":\"hi\",\"authState\":200},",
       {MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_SUCCEED_LIMIT, MSG_CERT_FINISH_SUCCEED_NO_NET}, {}},
      {0, "\"x\"", {MSG_CHECK_ACCOUNT, MSG_CERT_FINISH_SUCCEED}, {}},
  };
  for (const auto& c : cases) {
    PortalRig rig;
    std::string data = c.data;
    // The trailing comma in one row's data is dropped here, so Login always builds valid JSON.
    if (!data.empty() && data.back() == ',') data.pop_back();
    rig.process->PortalAuthLoginCallBack(Protected(Login(c.code, data)));
    EXPECT_EQ(rig.sink.Codes(), c.posts) << c.code;
    if (c.prompt) {
      ASSERT_EQ(rig.ui.prompts.size(), 1u) << c.code;
      EXPECT_EQ(rig.ui.prompts[0].first, *c.prompt) << c.code;
    } else {
      EXPECT_TRUE(rig.ui.prompts.empty()) << c.code;
    }
  }
}

// Accepting the CompleteProfile prompt opens the completion page on the default portal server. Its
// user and sign come from MakeCompleteDataSign over the portal sign key and the account.
TEST(PortalLoginTest, ProfileCompletionLinkCarriesItsSignature) {
  PortalRig rig;
  rig.ui.answerOk = true;
  rig.process->SetAccount("13800000000", "pw");
  rig.process->setNetType(NetKind::Portal);
  rig.process->PortalAuthLoginCallBack(Protected(Login(40)));
  ASSERT_EQ(rig.ui.opened.size(), 1u);
  const CompleteDataSign s = MakeCompleteDataSign(DeploySettings{}.portalSignKey, "13800000000");
  EXPECT_EQ(rig.ui.opened[0], "http://" + DeploySettings{}.portalServer +
                                  "/shop/user/complete_all_data?user=" + s.user + "&sign=" + s.sign);
}

// The parameter string the client sent in a protected request body.
std::string SentParams(const ExchangeRequest& req) {
  // Fails the test unless the body starts with "data=". A body that can't be opened returns
  // "<undecodable>", so the later asserts fail rather than crash.
  EXPECT_EQ(req.body.rfind("data=", 0), 0u);
  // The HTTP form layer decodes the body once; UnprotectData does the rest.
  const auto plain = UnprotectData(UrlDecode(req.body.substr(5)), DeploySettings{}.portalDataKey);
  return plain.value_or("<undecodable>");
}

// The fields go out ordered by name. Values are form-encoded in the body, but the sign is MakeSign
// over the raw name=value pairs joined by '&', with the sign key appended.
TEST(PortalLoginTest, LoginBodyFieldsAndEncoding) {
  PortalRig rig(false);
  rig.http.result = Protected(Login(0));
  rig.process->SetAccount("bob", "p&w= %x");
  rig.process->SetStaModel("'Debian GNU/Linux 12 (bookworm), 64-bit'");
  rig.process->startThreads();
  rig.process->postCertAction(ACTION_CERT_PORTAL);
  ASSERT_TRUE(rig.sink.WaitFor(MSG_CERT_FINISH_SUCCEED, 5s));
  std::scoped_lock lock(rig.http.m_mutex);
  ASSERT_EQ(rig.http.requests.size(), 1u);
  EXPECT_EQ(rig.http.requests[0].url,
            "http://" + DeploySettings{}.portalServer + "/tportal/app/authLogin");
  const std::string params = SentParams(rig.http.requests[0]);
  // No AP MAC, NAS address, NAS name or SSID known: appUuid comes first and
  // is followed by passwd; the password is encoded in the body only.
  EXPECT_EQ(params.rfind("appUuid=APPUUID-1&passwd=p%26w%3D+%25x&staModel=", 0), 0u) << params;
  EXPECT_NE(params.find("&staType=pc&timestamp="), std::string::npos);
  EXPECT_NE(params.find("&userIp=10.30.0.7&userMac=021122334455&userName=bob&sign="),
            std::string::npos)
      << params;
  // The timestamp is cut out between "timestamp=" and "&userIp", because the expected sign string
  // must contain the same value.
  const std::string ts = params.substr(params.find("timestamp=") + 10,
                                       params.find("&userIp") - params.find("timestamp=") - 10);
  // staModel is signed exactly as set, quotes, spaces and parentheses included.
  const std::string signString = "appUuid=APPUUID-1&passwd=p&w= %x&staModel='Debian GNU/Linux 12 "
                                 "(bookworm), 64-bit'&staType=pc&timestamp=" + ts +
                                 "&userIp=10.30.0.7&userMac=021122334455&userName=bob" +
                                 DeploySettings{}.portalSignKey;
  EXPECT_EQ(params.substr(params.find("&sign=") + 6), MakeSign(signString));
}

// At the debug level the bodies are logged; a body that carries the password
// shows neither the password nor the sign over it, one without it shows all.
TEST(PortalLoginTest, DebugLogHoldsNoSignOverThePassword) {
  test::LogCapture log;
  PortalRig rig(false);
  rig.http.result = Protected(Login(0));
  rig.process->SetAccount("bob", "hunter2");
  rig.process->startThreads();
  rig.process->postCertAction(ACTION_CERT_PORTAL);
  ASSERT_TRUE(rig.sink.WaitFor(MSG_CERT_FINISH_SUCCEED, 5s));
  // The worker threads are stopped before the log is read, so no more lines arrive during the
  // checks.
  rig.process->stopThreads();
  std::string sign;
  {
    std::scoped_lock lock(rig.http.m_mutex);
    const std::string params = SentParams(rig.http.requests.back());
    sign = params.substr(params.find("&sign=") + 6);
  }
  // A full 32-character sign was extracted, so the check that the log lacks it means something.
  ASSERT_EQ(sign.size(), 32u);
  const std::string text = log.text();
  EXPECT_NE(text.find("CProcess::PortalAuthLoginAsync: acPostData="), std::string::npos) << text;
  EXPECT_NE(text.find("&sign=<hidden>"), std::string::npos) << text;
  EXPECT_EQ(text.find(sign), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

// The rebind body adds btype=3 and sends nasName even when it is empty. The MAC goes out
// colon-separated, unlike the bare MAC in the login body.
TEST(PortalLoginTest, RebindSendsUpperCaseMacAndBtype) {
  PortalRig rig(false);
  rig.http.result = Protected("{\"resultCode\":0,\"resultMsg\":\"ok\"}");
  rig.process->SetAccount("bob", "pw");
  rig.process->setNetType(NetKind::Portal);
  rig.process->startThreads();
  rig.process->postCertAction(ACTION_CERT_BINDMAC);
  ASSERT_TRUE(rig.sink.WaitFor(MSG_CERT_BIND_MAC_SUCCEED, 5s));
  std::scoped_lock lock(rig.http.m_mutex);
  const std::string params = SentParams(rig.http.requests.back());
  EXPECT_EQ(params.rfind("appUuid=APPUUID-1&btype=3&nasName=&passwd=pw&staModel=", 0), 0u)
      << params;
  EXPECT_NE(params.find("&userMac=02:11:22:33:44:55&userName=bob&sign="),
            std::string::npos)
      << params;
}

// On a Portal network, logout goes to the portal: resultCode 0 posts LOGOUT_FINISH_SUCCEED and 5
// posts LOGOUT_FINISH_FAIL. The logout body begins with timestamp= and carries userIp just before
// the sign.
TEST(PortalLoginTest, LogoutOnPortalNetwork) {
  PortalRig rig(false);
  rig.process->setNetType(NetKind::Portal);
  rig.process->startThreads();
  rig.http.result = Protected("{\"resultCode\":0}");
  rig.process->endCert(LogoutReason::User);
  ASSERT_TRUE(rig.sink.WaitFor(MSG_LOGOUT_FINISH_SUCCEED, 5s));
  rig.sink.Clear();
  rig.http.result = Protected("{\"resultCode\":5}");
  rig.process->endCert(LogoutReason::User);
  ASSERT_TRUE(rig.sink.WaitFor(MSG_LOGOUT_FINISH_FAIL, 5s));
  std::scoped_lock lock(rig.http.m_mutex);
  const std::string params = SentParams(rig.http.requests.back());
  EXPECT_EQ(params.rfind("timestamp=", 0), 0u);
  EXPECT_NE(params.find("&userIp=10.30.0.7&sign="), std::string::npos) << params;
}

}  // namespace
}  // namespace tarvox
