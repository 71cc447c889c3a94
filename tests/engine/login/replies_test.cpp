// The reply readers on their own: what a reply yields and what it says in
// the log, without an engine or a socket.
#include "engine/login/replies.h"

#include <gtest/gtest.h>

#include "core/aes.h"
#include "core/base64.h"
#include "core/encoding.h"
#include "core/log.h"

namespace tarvox {
namespace {

// kFull carries the same MAC in uppercase and still reads Ok, so the reader's MAC comparison
// ignores case.
constexpr char kMac[] = "00:1a:2b:3c:4d:5e";

// A get_auth_state reply around `data` (members as JSON text, unquoted).
std::string StateReply(const std::string& members, int code = 0) {
  // data is itself JSON text inside the envelope, so only its quotes are escaped; resultCode
  // defaults to 0, so the envelope is accepted unless a case passes another.
  std::string data = "{" + members + "}";
  std::string escaped;
  for (char c : data) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return "{\"resultCode\":" + std::to_string(code) + ",\"data\":\"" + escaped + "\"}";
}

// Every member the state reader is shown to read; access_type and filter_id are sent as text, and
// access_type comes back as the number 2.
const std::string kFull =
    R"("auth_state":2,"gw_id":"GW-1","access_type":"2","station_sn":"SN1",)"
    R"("client_mac":"00:1A:2B:3C:4D:5E","online_time":42,"logout_reason":8,)"
    R"("contact_phone":"123","suggest_phone":"456","station_cloud":"cloud.example:8080",)"
    R"("filter_id":"7")";

// Cuts one member and its comma out of kFull; end is the next comma that opens a member. For the
// first member, auth_state, the text after that comma is kept; otherwise everything from the comma
// before the name (at - 1) up to the next comma is removed, or up to the end when the member is
// last, as filter_id is, so no stray comma remains. The member must occur in kFull.
std::string Without(const std::string& member) {
  std::string s = kFull;
  const size_t at = s.find("\"" + member + "\"");
  const size_t end = s.find(",\"", at + 1);
  if (at == 0) return s.substr(end + 1);
  return s.substr(0, at - 1) + (end == std::string::npos ? "" : s.substr(end));
}

// A reply with every member gives Ok without notes; access_type sent as the text "2" is read as
// the number 2.
TEST(GatewayStateReader, AFullReplyIsReadWhole) {
  const GatewayStateRead r = ReadGatewayState(StateReply(kFull), kMac, StateReader::LoginTime);
  ASSERT_EQ(r.verdict, ReplyVerdict::Ok);
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(r.state.authState, 2);
  EXPECT_EQ(r.state.gatewayId, "GW-1");
  EXPECT_EQ(r.state.accessType, 2);
  EXPECT_EQ(r.state.stationSn, "SN1");
  EXPECT_EQ(r.state.onlineTime, 42);
  EXPECT_EQ(r.state.logoutReason, 8);
  EXPECT_EQ(r.state.contactPhone, "123");
  EXPECT_EQ(r.state.suggestPhone, "456");
  EXPECT_EQ(r.state.stationCloud, "cloud.example:8080");
}

TEST(GatewayStateReader, WhatMakesAReplyUnusableAndWhatIsOnlyNoted) {
  // Broken JSON, a refusal, a missing or empty required member, a gw_id of 127 characters and
  // another terminal's MAC fail the reply; a missing access_type, a station_cloud with a path and
  // a missing filter_id only add a note. The request matters: data that is no JSON is Unreadable
  // only for Periodic, and a missing filter_id is noted only at LoginTime.
  const struct {
    const char* name;
    std::string reply;
    StateReader reader;
    ReplyVerdict verdict;
    std::string lastNote;  // empty: no note
  } cases[] = {
      {"no JSON", "<html>", StateReader::LoginTime, ReplyVerdict::Failed,
       "cJSON_Parse '<html>' fail."},
      {"refused", StateReply(kFull, 3), StateReader::LoginTime, ReplyVerdict::Failed,
       "GetAttribute 'resultCode' 3."},
      {"no data", R"({"resultCode":0})", StateReader::LoginTime, ReplyVerdict::Failed,
       "GetAttribute 'data' fail."},
      {"data no JSON at login", R"({"resultCode":0,"data":"x"})", StateReader::LoginTime,
       ReplyVerdict::Failed, "cJSON_Parse 'x' fail."},
      {"data no JSON, periodic", R"({"resultCode":0,"data":"x"})", StateReader::Periodic,
       ReplyVerdict::Unreadable, "cJSON_Parse 'x' fail."},
      {"no auth_state", StateReply(Without("auth_state")), StateReader::LoginTime,
       ReplyVerdict::Failed, "GetAttribute 'auth_state' fail."},
      {"empty gw_id", StateReply(R"("gw_id":"",)" + Without("gw_id")), StateReader::LoginTime,
       ReplyVerdict::Failed, "GetAttribute 'gw_id' is empty."},
      {"gw_id too long",
       StateReply(R"("gw_id":")" + std::string(127, 'g') + "\"," + Without("gw_id")),
       StateReader::LoginTime, ReplyVerdict::Failed, "GetAttribute 'gw_id' fail."},
      {"another terminal",
       StateReply(R"("client_mac":"00:00:00:00:00:01",)" + Without("client_mac")),
       StateReader::LoginTime, ReplyVerdict::Failed, "GetAttribute 'acClientMac' is not same."},
      {"no online_time", StateReply(Without("online_time")), StateReader::LoginTime,
       ReplyVerdict::Failed, "GetAttribute 'online_time' fail."},
      {"no suggest_phone", StateReply(Without("suggest_phone")), StateReader::Periodic,
       ReplyVerdict::Failed, "GetAttribute 'suggest_phone' fail."},
      {"no access_type", StateReply(Without("access_type")), StateReader::LoginTime,
       ReplyVerdict::Ok, "GetAttribute 'access_type' fail."},
      {"login host with a path",
       StateReply(R"("station_cloud":"evil.example/x",)" + Without("station_cloud")),
       StateReader::LoginTime, ReplyVerdict::Ok, "GetAttribute 'station_cloud' fail."},
      {"no filter_id at login", StateReply(Without("filter_id")), StateReader::LoginTime,
       ReplyVerdict::Ok, "GetAttribute 'filter_id' fail."},
      {"no filter_id, periodic", StateReply(Without("filter_id")), StateReader::Periodic,
       ReplyVerdict::Ok, ""},
      {"no filter_id, diagnosis", StateReply(Without("filter_id")), StateReader::Diagnosis,
       ReplyVerdict::Ok, ""},
      {"data no JSON, diagnosis", R"({"resultCode":0,"data":"x"})", StateReader::Diagnosis,
       ReplyVerdict::Failed, "cJSON_Parse 'x' fail."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GatewayStateRead r = ReadGatewayState(c.reply, kMac, c.reader);
    EXPECT_EQ(r.verdict, c.verdict);
    if (c.lastNote.empty()) {
      EXPECT_TRUE(r.notes.empty());
    } else {
      ASSERT_FALSE(r.notes.empty());
      EXPECT_EQ(r.notes.back().text, c.lastNote);
    }
    // Even with notes, an Ok reply still carries the members that did read.
    if (c.verdict == ReplyVerdict::Ok) {
      EXPECT_EQ(r.state.gatewayId, "GW-1");
    }
  }
  // A login host that is no host[:port] is dropped, the rest is kept.
  const GatewayStateRead r = ReadGatewayState(
      StateReply(R"("station_cloud":"evil.example/x",)" + Without("station_cloud")), kMac,
      StateReader::LoginTime);
  EXPECT_EQ(r.state.stationCloud, "");
  // The note for the dropped host is at error level although the verdict stays Ok.
  EXPECT_EQ(r.notes[0].level, kLogError);
}

// Only a host:port counts; each failure leaves exactly one note naming its cause, and the wording
// (is 4., failed.) differs from the state reader's and is matched exactly.
TEST(PortalNetReader, OnlyAPlainHostIsAPortal) {
  const struct {
    const char* reply;
    bool ok;
    const char* note;
  } cases[] = {
      {R"({"resultCode":0,"data":"{\"hostLocal\":\"10.1.1.1:8080\"}"})", true, nullptr},
      {R"({"resultCode":0,"data":"{\"hostLocal\":\"\"}"})", false,
       "GetAttribute 'hostLocal' is empty."},
      {R"({"resultCode":0,"data":"{\"hostLocal\":\"a.example/x?y\"}"})", false,
       "GetAttribute 'hostLocal' is not a host."},
      {R"({"resultCode":4,"data":""})", false, "GetAttribute 'resultCode' is 4."},
      {R"({"resultCode":0})", false, "GetAttribute 'data' failed."},
      {R"(nope)", false, "cJSON_Parse 'nope' fail."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const PortalNetRead r = ReadPortalNet(c.reply);
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(r.hostLocal, "10.1.1.1:8080");
      EXPECT_TRUE(r.notes.empty());
    } else {
      ASSERT_EQ(r.notes.size(), 1u);
      EXPECT_EQ(r.notes[0].text, c.note);
    }
  }
}

// Only resultCode 0 is a logout; a refusal is noted with its code, while a reply without
// resultCode, or an empty text, is simply not ok.
TEST(GatewayLogoutReader, OnlyResultCodeZeroIsALogout) {
  EXPECT_TRUE(ReadGatewayLogout(R"({"resultCode":0})").ok);
  const LogoutRead refused = ReadGatewayLogout(R"({"resultCode":2})");
  EXPECT_FALSE(refused.ok);
  ASSERT_EQ(refused.notes.size(), 1u);
  EXPECT_EQ(refused.notes[0].text, "GetAttribute 'resultCode' is 2.");
  EXPECT_FALSE(ReadGatewayLogout(R"({"result":0})").ok);
  EXPECT_FALSE(ReadGatewayLogout("").ok);
}

// Bound needs resultCode 0 and a resultMsg; any other code is Refused with that code and its
// message kept, and a reply missing either member, or no JSON, is Failed with code 0.
TEST(BindMacReader, BoundRefusedOrUnreadable) {
  const struct {
    const char* reply;
    BindMacRead::Verdict verdict;
    int code;
    const char* note;
  } cases[] = {
      {R"({"resultCode":0,"resultMsg":"ok"})", BindMacRead::Verdict::Bound, 0, nullptr},
      {R"({"resultCode":43,"resultMsg":"已绑定其他设备"})", BindMacRead::Verdict::Refused, 43,
       "GetAttribute 'resultCode' is 43."},
      {R"({"resultCode":0})", BindMacRead::Verdict::Failed, 0,
       "GetAttribute 'resultMsg' failed."},
      {R"({"resultMsg":"x"})", BindMacRead::Verdict::Failed, 0,
       "GetAttribute 'resultCode' failed."},
      {"", BindMacRead::Verdict::Failed, 0, "cJSON_Parse '' fail."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    const BindMacRead r = ReadBindMac(c.reply);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.code, c.code);
    if (c.note) {
      ASSERT_EQ(r.notes.size(), 1u);
      EXPECT_EQ(r.notes[0].text, c.note);
    } else {
      EXPECT_TRUE(r.notes.empty());
    }
  }
  // The refusal message is kept exactly as the server sent it.
  EXPECT_EQ(ReadBindMac(R"({"resultCode":43,"resultMsg":"已绑定其他设备"})").message,
            "已绑定其他设备");
}

// The notes a reader left: exactly `only`, or none when it is null.
void ExpectOnlyNote(const std::vector<ReplyNote>& notes, const char* only) {
  if (!only) {
    EXPECT_TRUE(notes.empty());
    return;
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].text, only);
}

// A cloud login reply: resultCode, resultMsg and data as a JSON text.
std::string CloudReply(int code, const std::string& dataMembers, const char* msg = "m") {
  std::string data = "{" + dataMembers + "}";
  std::string escaped;
  for (char c : data) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return "{\"resultCode\":" + std::to_string(code) + ",\"resultMsg\":\"" + msg +
         "\",\"data\":\"" + escaped + "\"}";
}

// The envelope every cloud step shares, read by each step's reader.
TEST(CloudReplyReaders, AnEnvelopeWithoutItsMembersIsNoAnswer) {
  // Identity, challenge and cloud login share one envelope: resultCode must be a number, resultMsg
  // a text and data a JSON text in a string. Any of them missing or mistyped fails each reader
  // with a single note; the first two write failed., the cloud login reader fail., and text that
  // is no JSON gives the parse note instead.
  const struct {
    const char* name;
    std::string reply;
    const char* missing;  // nullptr: the text is no JSON
  } cases[] = {
      {"no JSON", "<html>", nullptr},
      {"no resultCode", R"({"resultMsg":"m","data":"{}"})", "resultCode"},
      {"resultCode a text", R"({"resultCode":"0","resultMsg":"m","data":"{}"})", "resultCode"},
      {"no resultMsg", R"({"resultCode":0,"data":"{}"})", "resultMsg"},
      {"resultMsg a number", R"({"resultCode":0,"resultMsg":1,"data":"{}"})", "resultMsg"},
      {"no data", R"({"resultCode":0,"resultMsg":"m"})", "data"},
      {"data an object", R"({"resultCode":0,"resultMsg":"m","data":{}})", "data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string parse = "cJSON_Parse '" + c.reply + "' fail.";
    // Used only when a member is missing; for the no-JSON case the parse text is expected instead.
    const std::string member = std::string("GetAttribute '") + (c.missing ? c.missing : "") + "' ";
    const IdentityRead identity = ReadIdentity(c.reply);
    EXPECT_EQ(identity.verdict, CloudVerdict::Failed);
    // The temporary string built in the argument lives until the end of the full expression, so
    // the c_str pointer stays valid for the whole call.
    ExpectOnlyNote(identity.notes, (c.missing ? member + "failed." : parse).c_str());
    const ChallengeRead challenge = ReadChallenge(c.reply);
    EXPECT_EQ(challenge.verdict, CloudVerdict::Failed);
    ExpectOnlyNote(challenge.notes, (c.missing ? member + "failed." : parse).c_str());
    const CloudLoginRead login = ReadCloudLogin(c.reply);
    EXPECT_EQ(login.verdict, CloudVerdict::Failed);
    ExpectOnlyNote(login.notes, (c.missing ? member + "fail." : parse).c_str());
  }
}

TEST(CloudReplyReaders, IdentityGivesTheChallengeOrTheRefusal) {
  // A challenge needs a non-empty text challege_id; a number, 64 characters, or data that is no
  // JSON all count as a missing member. A non-zero code is Refused and keeps its code and message,
  // and each note here is logged as an error.
  const struct {
    const char* name;
    std::string reply;
    CloudVerdict verdict;
    int code;
    const char* note;  // nullptr: none
  } cases[] = {
      {"challenge", CloudReply(0, R"("challege_id":"c-123")"), CloudVerdict::Ok, 0, nullptr},
      {"refused", CloudReply(12, "", "过期"), CloudVerdict::Refused, 12,
       "GetAttribute 'resultCode' is 12."},
      {"no challenge", CloudReply(0, ""), CloudVerdict::Failed, 0,
       "GetAttribute 'challege_id' failed."},
      {"challenge a number", CloudReply(0, R"("challege_id":123)"), CloudVerdict::Failed, 0,
       "GetAttribute 'challege_id' failed."},
      {"challenge too long", CloudReply(0, R"("challege_id":")" + std::string(64, 'c') + "\""),
       CloudVerdict::Failed, 0, "GetAttribute 'challege_id' failed."},
      {"empty challenge", CloudReply(0, R"("challege_id":"")"), CloudVerdict::Failed, 0,
       "GetAttribute 'challege_id' is empty."},
      {"data no JSON", R"({"resultCode":0,"resultMsg":"m","data":"x"})", CloudVerdict::Failed,
       0, "GetAttribute 'challege_id' failed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IdentityRead r = ReadIdentity(c.reply);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.code, c.code);
    ExpectOnlyNote(r.notes, c.note);
    for (const ReplyNote& n : r.notes) EXPECT_EQ(n.level, kLogError);
    EXPECT_EQ(r.challengeId, c.verdict == CloudVerdict::Ok ? "c-123" : "");
  }
  EXPECT_EQ(ReadIdentity(CloudReply(12, "", "过期")).message, "过期");
}

TEST(CloudReplyReaders, ChallengeGivesTheNextAddressOrTheRefusal) {
  const std::string page = "http://10.0.0.1/step3?a=1";
  // redirect_url is read whether the cloud accepted or refused. A value that is not a web address
  // or is too long (9 + 245 = 254 characters here) is read but blanked, so the step stays Ok. A
  // missing or numeric redirect_url fails an accepted reply but leaves a refusal Refused;
  // redirectRead tells the two apart.
  const struct {
    const char* name;
    std::string reply;
    CloudVerdict verdict;
    bool redirectRead;
    std::string redirect;
  } cases[] = {
      {"accepted", CloudReply(0, R"("redirect_url":")" + page + "\""), CloudVerdict::Ok, true,
       page},
      {"accepted, no address", CloudReply(0, R"("redirect_url":"")"), CloudVerdict::Ok, true, ""},
      {"accepted, not a web address", CloudReply(0, R"("redirect_url":"file:///etc/passwd")"),
       CloudVerdict::Ok, true, ""},
      {"accepted, address too long",
       CloudReply(0, R"("redirect_url":"http://a/)" + std::string(245, 'x') + "\""),
       CloudVerdict::Ok, true, ""},
      {"accepted without redirect_url", CloudReply(0, ""), CloudVerdict::Failed, false, ""},
      {"redirect_url a number", CloudReply(0, R"("redirect_url":1)"), CloudVerdict::Failed,
       false, ""},
      {"data no JSON", R"({"resultCode":0,"resultMsg":"m","data":"x"})", CloudVerdict::Failed,
       false, ""},
      {"refused with a page", CloudReply(11, R"("redirect_url":")" + page + "\""),
       CloudVerdict::Refused, true, page},
      {"refused without a page", CloudReply(11, ""), CloudVerdict::Refused, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ChallengeRead r = ReadChallenge(c.reply);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.redirectRead, c.redirectRead);
    EXPECT_EQ(r.redirect, c.redirect);
    if (c.redirectRead) {
      EXPECT_TRUE(r.notes.empty());
    } else {
      ASSERT_EQ(r.notes.size(), 1u);
      EXPECT_EQ(r.notes[0].text, "GetAttribute 'redirect_url' failed.");
    }
  }
  const ChallengeRead refused = ReadChallenge(CloudReply(43, "", "已绑定其他设备"));
  EXPECT_EQ(refused.code, 43);
  EXPECT_EQ(refused.message, "已绑定其他设备");
}

TEST(CloudReplyReaders, TheLoginReplyKeepsWhatItCouldRead) {
  const CloudLoginRead full = ReadCloudLogin(CloudReply(
      0, R"("willStop":3,"userType":1,"limitTime":90,"showtext":"1小时",)"
         R"("redirect_url":"http://10.0.0.1/ad","tips":"t")",
      "将到期"));
  ASSERT_EQ(full.verdict, CloudVerdict::Ok);
  EXPECT_TRUE(full.notes.empty());
  EXPECT_EQ(full.willStop, 3);
  EXPECT_EQ(full.userType, 1);
  EXPECT_EQ(full.limitTime, 90);
  EXPECT_EQ(full.showText, "1小时");
  EXPECT_EQ(full.redirect, "http://10.0.0.1/ad");
  EXPECT_EQ(full.tips, "t");
  EXPECT_EQ(full.message, "将到期");

  // A refused login keeps code and message but skips the extras, so willStop stays 0, and its note
  // is at info level, where the identity reader logs at error level.
  const CloudLoginRead refused = ReadCloudLogin(CloudReply(-5, R"("willStop":3)", "no"));
  EXPECT_EQ(refused.verdict, CloudVerdict::Refused);
  EXPECT_EQ(refused.code, -5);
  EXPECT_EQ(refused.message, "no");
  EXPECT_EQ(refused.willStop, 0);
  ASSERT_EQ(refused.notes.size(), 1u);
  EXPECT_EQ(refused.notes[0].text, "GetAttribute 'resultCode' is -5.");
  EXPECT_EQ(refused.notes[0].level, kLogInfo);

  // Missing or mistyped members are noted in reply order and read as 0 or
  // empty; the login stands.
  const struct {
    const char* name;
    std::string data;
    int willStop;
    int limitTime;
    std::vector<std::string> notes;
  } cases[] = {
      {"nothing", "", 0, 0,
       {"GetAttribute 'willStop' fail.", "GetAttribute 'userType' fail.",
        "GetAttribute 'limitTime' fail.", "GetAttribute 'showtext' fail.",
        "GetAttribute 'redirect_url' fail."}},
      {"numbers as texts",
       R"("willStop":"3","userType":1,"limitTime":"90","showtext":"x","redirect_url":"")", 0, 90,
       {"GetAttribute 'willStop' fail.", "GetAttribute 'limitTime' fail."}},
      {"texts as numbers",
       R"("willStop":3,"userType":1,"limitTime":9,"showtext":1,"redirect_url":2)", 3, 9,
       {"GetAttribute 'showtext' fail.", "GetAttribute 'redirect_url' fail."}},
  };
  // Notes come in the order willStop, userType, limitTime, showtext, redirect_url, and a missing
  // tips adds none. limitTime sent as the text 90 is noted yet still read as 90, while willStop
  // sent as text reads 0; an empty redirect_url is no fault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CloudLoginRead r = ReadCloudLogin(CloudReply(0, c.data));
    EXPECT_EQ(r.verdict, CloudVerdict::Ok);
    EXPECT_EQ(r.willStop, c.willStop);
    EXPECT_EQ(r.limitTime, c.limitTime);
    EXPECT_EQ(r.redirect, "");
    std::vector<std::string> notes;
    for (const ReplyNote& n : r.notes) notes.push_back(n.text);
    EXPECT_EQ(notes, c.notes);
  }
}

// A 16-character key for CBm53AES, used both to protect the replies here and to unwrap them in the
// readers.
constexpr char kKey[] = "0123456789abcdef";

// A reply protected the way the portal server does it.
std::string Protected(const std::string& inner) {
  // The inner reply is encrypted, Base64-encoded, URL-encoded and carried as the data string of a
  // resultCode 0 envelope; dereferencing the result assumes encryption succeeded.
  const auto cipher = CBm53AES(kKey).encrypt(inner);
  return "{\"resultCode\":0,\"data\":\"" + UrlEncode(Base64Encode(*cipher)) + "\"}";
}

// The readers unwrap data and then read the inner reply as usual. Three characters cannot be whole
// cipher blocks, so the reply fails with one UnprotectData note, and no other note follows even
// though the envelope has no resultCode.
TEST(PortalReplyReaders, ProtectedRepliesAreUnwrappedThenRead) {
  EXPECT_TRUE(ReadPortalLogout(Protected(R"({"resultCode":0})"), kKey).ok);
  const LogoutRead refused = ReadPortalLogout(Protected(R"({"resultCode":7})"), kKey);
  EXPECT_FALSE(refused.ok);
  ASSERT_EQ(refused.notes.size(), 1u);
  EXPECT_EQ(refused.notes[0].text, "GetAttribute 'resultCode' is 7.");
  // Not whole cipher blocks: no reply of the portal.
  const LogoutRead garbled = ReadPortalLogout(R"({"data":"abc"})", kKey);
  EXPECT_FALSE(garbled.ok);
  ASSERT_EQ(garbled.notes.size(), 1u);
  EXPECT_EQ(garbled.notes[0].text, "UnprotectData 'abc' fail.");

  // Protected bind replies follow ReadBindMac: resultMsg is required even on success.
  const BindMacRead bound =
      ReadPortalBindMac(Protected(R"({"resultCode":0,"resultMsg":""})"), kKey);
  EXPECT_EQ(bound.verdict, BindMacRead::Verdict::Bound);
  const BindMacRead taken =
      ReadPortalBindMac(Protected(R"({"resultCode":43,"resultMsg":"已绑定"})"), kKey);
  EXPECT_EQ(taken.verdict, BindMacRead::Verdict::Refused);
  EXPECT_EQ(taken.code, 43);
  EXPECT_EQ(taken.message, "已绑定");
  EXPECT_EQ(ReadPortalBindMac(Protected(R"({"resultCode":0})"), kKey).verdict,
            BindMacRead::Verdict::Failed);
}

TEST(PortalReplyReaders, StateRepliesNeedEveryMemberTheCheckUses) {
  const std::string members =
      R"("authState":2,"nasName":"NAS-1","stationSn":"SN1","onlineTime":42,)"
      R"("contactPhone":"123","suggestPhone":"456")";
  // The state members may sit under data or beside resultCode. resultCode must be the number 0,
  // each member the check uses must be present with its type, and the first one that is not gives
  // the only note; a heartbeat read does without stationSn. Inner or outer text that is no JSON
  // gives a parse note for that text.
  const struct {
    const char* name;
    std::string inner;  // the reply inside the protection
    bool heartbeat;
    bool ok;
    const char* note;  // nullptr: none
  } cases[] = {
      {"members in data", R"({"resultCode":0,"data":{)" + members + "}}", false, true, nullptr},
      {"members beside resultCode", R"({"resultCode":0,)" + members + "}", false, true, nullptr},
      {"refused", R"({"resultCode":5})", false, false, "GetAttribute 'resultCode' is 5."},
      {"resultCode a text", R"({"resultCode":"0",)" + members + "}", false, false,
       "GetAttribute 'resultCode' fail."},
      {"no resultCode", "{" + members + "}", false, false, "GetAttribute 'resultCode' fail."},
      {"authState a text", R"({"resultCode":0,"authState":"2","nasName":"N"})", false, false,
       "GetAttribute 'authState' fail."},
      {"no stationSn at login",
       R"({"resultCode":0,"authState":2,"nasName":"N","onlineTime":1,)"
       R"("contactPhone":"1","suggestPhone":"2"})",
       false, false, "GetAttribute 'stationSn' fail."},
      {"no stationSn, heartbeat",
       R"({"resultCode":0,"authState":2,"nasName":"N","onlineTime":1,)"
       R"("contactPhone":"1","suggestPhone":"2"})",
       true, true, nullptr},
      {"onlineTime a text",
       R"({"resultCode":0,"authState":2,"nasName":"N","stationSn":"S","onlineTime":"1"})",
       false, false, "GetAttribute 'onlineTime' fail."},
      {"no suggestPhone",
       R"({"resultCode":0,"authState":2,"nasName":"N","stationSn":"S","onlineTime":1,)"
       R"("contactPhone":"1"})",
       false, false, "GetAttribute 'suggestPhone' fail."},
      {"inner no JSON", "not json", false, false, "cJSON_Parse 'not json' fail."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortalStateRead r = ReadPortalState(Protected(c.inner), kKey, c.heartbeat);
    EXPECT_EQ(r.ok, c.ok);
    ExpectOnlyNote(r.notes, c.note);
  }
  // logoutReason is read when present but is not among the required members.
  const PortalStateRead full = ReadPortalState(
      Protected(R"({"resultCode":0,"data":{)" + members + R"(,"logoutReason":8}})"), kKey, false);
  EXPECT_EQ(full.authState, 2);
  EXPECT_EQ(full.nasName, "NAS-1");
  EXPECT_EQ(full.stationSn, "SN1");
  EXPECT_EQ(full.onlineTime, 42);
  EXPECT_EQ(full.contactPhone, "123");
  EXPECT_EQ(full.suggestPhone, "456");
  EXPECT_EQ(full.logoutReason, 8);
  // The outer reply is no JSON: no state.
  const PortalStateRead html = ReadPortalState("<html>", kKey, false);
  EXPECT_FALSE(html.ok);
  ASSERT_EQ(html.notes.size(), 1u);
  EXPECT_EQ(html.notes[0].text, "cJSON_Parse '<html>' fail.");
}

TEST(PortalReplyReaders, LoginRepliesAcceptRefuseOrFail) {
  // data is optional for an accepted login; resultCode and resultMsg must both be present and
  // typed. A mistyped resultMsg fails the reply even with code 3, so its code reads 0 rather than
  // 3.
  const struct {
    const char* name;
    std::string inner;
    CloudVerdict verdict;
    int code;
    const char* note;  // nullptr: none
  } cases[] = {
      {"accepted", R"({"resultCode":0,"resultMsg":"","data":{"tips":"t","authState":200}})",
       CloudVerdict::Ok, 0, nullptr},
      {"accepted, no data", R"({"resultCode":0,"resultMsg":""})", CloudVerdict::Ok, 0, nullptr},
      {"refused", R"({"resultCode":40,"resultMsg":"完善资料"})", CloudVerdict::Refused, 40,
       "GetAttribute 'resultCode' is 40."},
      {"no resultCode", R"({"resultMsg":""})", CloudVerdict::Failed, 0,
       "GetAttribute 'resultCode' fail."},
      {"resultCode a text", R"({"resultCode":"0","resultMsg":""})", CloudVerdict::Failed, 0,
       "GetAttribute 'resultCode' fail."},
      {"no resultMsg", R"({"resultCode":0})", CloudVerdict::Failed, 0,
       "GetAttribute 'resultMsg' fail."},
      {"resultMsg a number", R"({"resultCode":3,"resultMsg":3})", CloudVerdict::Failed, 0,
       "GetAttribute 'resultMsg' fail."},
      {"inner no JSON", "x", CloudVerdict::Failed, 0, "cJSON_Parse 'x' fail."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PortalLoginRead r = ReadPortalLogin(Protected(c.inner), kKey);
    EXPECT_EQ(r.verdict, c.verdict);
    EXPECT_EQ(r.code, c.code);
    ExpectOnlyNote(r.notes, c.note);
  }
  const PortalLoginRead accepted = ReadPortalLogin(
      Protected(R"({"resultCode":0,"resultMsg":"","data":{"tips":"t","authState":200}})"), kKey);
  // The extras inside data, tips and authState, are read when they carry the expected types.
  EXPECT_EQ(accepted.tips, "t");
  EXPECT_EQ(accepted.authState, 200);
  // Mistyped extras are left out, the login stands.
  const PortalLoginRead plain = ReadPortalLogin(
      Protected(R"({"resultCode":0,"resultMsg":"","data":{"tips":1,"authState":"200"}})"), kKey);
  EXPECT_EQ(plain.verdict, CloudVerdict::Ok);
  EXPECT_EQ(plain.tips, "");
  EXPECT_EQ(plain.authState, 0);
  EXPECT_EQ(ReadPortalLogin(Protected(R"({"resultCode":40,"resultMsg":"完善资料"})"), kKey).message,
            "完善资料");
  // An empty reply is no JSON and fails.
  EXPECT_EQ(ReadPortalLogin("", kKey).verdict, CloudVerdict::Failed);
}

}  // namespace
}  // namespace tarvox
