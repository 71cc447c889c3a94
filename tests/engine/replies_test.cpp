// The reply readers on their own: what a reply yields and what it says in
// the log, without an engine or a socket.
#include "engine/replies.h"

#include <gtest/gtest.h>

#include "core/aes.h"
#include "core/base64.h"
#include "core/encoding.h"
#include "core/log.h"

namespace tarvox {
namespace {

// The terminal's MAC in lower case, while kFull sends it in upper case; the full reply still reads
// as Ok, so the reader's MAC comparison must ignore the case of the hex letters.
constexpr char kMac[] = "00:1a:2b:3c:4d:5e";

// A get_auth_state reply around `data` (members as JSON text, unquoted).
std::string StateReply(const std::string& members, int code = 0) {
  // The data member is a JSON string that holds a second JSON document, so each double quote in it
  // is backslash-escaped; for example, members "a":1 give {"resultCode":0,"data":"{\"a\":1}"}.
  std::string data = "{" + members + "}";
  std::string escaped;
  for (char c : data) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  return "{\"resultCode\":" + std::to_string(code) + ",\"data\":\"" + escaped + "\"}";
}

// Every member the gateway reader knows, all valid; the cases below drop or replace one member at
// a time, and access_type is sent as the quoted text "2" yet read as the integer 2.
const std::string kFull =
    R"("auth_state":2,"gw_id":"GW-1","access_type":"2","station_sn":"SN1",)"
    R"("client_mac":"00:1A:2B:3C:4D:5E","online_time":42,"logout_reason":8,)"
    R"("contact_phone":"123","suggest_phone":"456","station_cloud":"cloud.example:8080",)"
    R"("filter_id":"7")";

// Drops one member and its separating comma from kFull; e.g. Without("filter_id") ends at
// "cloud.example:8080", and Without("auth_state") starts at "gw_id".
std::string Without(const std::string& member) {
  std::string s = kFull;
  const size_t at = s.find("\"" + member + "\"");
  // The end of the member is the next `,"`, so the member must be present and its value must not
  // contain that pair.
  const size_t end = s.find(",\"", at + 1);
  // The first member has no comma before it, so the text is kept from just past the comma that
  // follows it.
  if (at == 0) return s.substr(end + 1);
  // Otherwise the comma before the member is cut, and everything from the next `,"` is kept, or
  // nothing when the member was the last one.
  return s.substr(0, at - 1) + (end == std::string::npos ? "" : s.substr(end));
}

TEST(GatewayStateReader, AFullReplyIsReadWhole) {
  const GatewayStateRead r = ReadGatewayState(StateReply(kFull), kMac, false);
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
  // A replaced member is put in front of Without(...) with its own trailing comma; the cases show
  // three results: Failed for a missing or bad required member, Unreadable only for unparseable
  // data on a periodic read, and Ok with a note for members that are only dropped.
  const struct {
    const char* name;
    std::string reply;
    // True reads the reply as a repeated check rather than a login; this turns unparseable data
    // from Failed into Unreadable and lets a missing filter_id pass without a note.
    bool periodic;
    ReplyVerdict verdict;
    std::string lastNote;  // empty: no note
  } cases[] = {
      {"no JSON", "<html>", false, ReplyVerdict::Failed, "cJSON_Parse '<html>' fail."},
      {"refused", StateReply(kFull, 3), false, ReplyVerdict::Failed,
       "GetAttribute 'resultCode' 3."},
      {"no data", R"({"resultCode":0})", false, ReplyVerdict::Failed,
       "GetAttribute 'data' fail."},
      {"data no JSON at login", R"({"resultCode":0,"data":"x"})", false, ReplyVerdict::Failed,
       "cJSON_Parse 'x' fail."},
      {"data no JSON, periodic", R"({"resultCode":0,"data":"x"})", true,
       ReplyVerdict::Unreadable, "cJSON_Parse 'x' fail."},
      {"no auth_state", StateReply(Without("auth_state")), false, ReplyVerdict::Failed,
       "GetAttribute 'auth_state' fail."},
      {"empty gw_id", StateReply(R"("gw_id":"",)" + Without("gw_id")), false,
       ReplyVerdict::Failed, "GetAttribute 'gw_id' is empty."},
      {"gw_id too long", StateReply(R"("gw_id":")" + std::string(127, 'g') + "\"," +
                                    Without("gw_id")),
       false, ReplyVerdict::Failed, "GetAttribute 'gw_id' fail."},
      {"another terminal", StateReply(R"("client_mac":"00:00:00:00:00:01",)" +
                                      Without("client_mac")),
       false, ReplyVerdict::Failed, "GetAttribute 'acClientMac' is not same."},
      {"no online_time", StateReply(Without("online_time")), false, ReplyVerdict::Failed,
       "GetAttribute 'online_time' fail."},
      {"no suggest_phone", StateReply(Without("suggest_phone")), true, ReplyVerdict::Failed,
       "GetAttribute 'suggest_phone' fail."},
      {"no access_type", StateReply(Without("access_type")), false, ReplyVerdict::Ok,
       "GetAttribute 'access_type' fail."},
      {"login host with a path", StateReply(R"("station_cloud":"evil.example/x",)" +
                                            Without("station_cloud")),
       false, ReplyVerdict::Ok, "GetAttribute 'station_cloud' fail."},
      {"no filter_id at login", StateReply(Without("filter_id")), false, ReplyVerdict::Ok,
       "GetAttribute 'filter_id' fail."},
      {"no filter_id, periodic", StateReply(Without("filter_id")), true, ReplyVerdict::Ok, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GatewayStateRead r = ReadGatewayState(c.reply, kMac, c.periodic);
    EXPECT_EQ(r.verdict, c.verdict);
    // Only the last note is compared, so notes logged before it do not affect the outcome.
    if (c.lastNote.empty()) {
      EXPECT_TRUE(r.notes.empty());
    } else {
      ASSERT_FALSE(r.notes.empty());
      EXPECT_EQ(r.notes.back().text, c.lastNote);
    }
    // An Ok reply that has a noted fault still keeps the other members, as gw_id shows.
    if (c.verdict == ReplyVerdict::Ok) {
      EXPECT_EQ(r.state.gatewayId, "GW-1");
    }
  }
  // A login host that is no host[:port] is dropped, the rest is kept.
  const GatewayStateRead r = ReadGatewayState(
      StateReply(R"("station_cloud":"evil.example/x",)" + Without("station_cloud")), kMac, false);
  // The rejected station_cloud is emptied rather than kept as sent, and its note is at error level
  // even though the verdict is Ok.
  EXPECT_EQ(r.state.stationCloud, "");
  EXPECT_EQ(r.notes[0].level, kLogError);
}

TEST(PortalNetReader, OnlyAPlainHostIsAPortal) {
  // hostLocal must be a plain host[:port], so a path or a query makes it "not a host"; each
  // failing reply yields exactly one note, and this reader's wording ("is 4.", "failed.") differs
  // from the gateway reader's ("3.", "fail.").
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

TEST(GatewayLogoutReader, OnlyResultCodeZeroIsALogout) {
  EXPECT_TRUE(ReadGatewayLogout(R"({"resultCode":0})").ok);
  const LogoutRead refused = ReadGatewayLogout(R"({"resultCode":2})");
  EXPECT_FALSE(refused.ok);
  ASSERT_EQ(refused.notes.size(), 1u);
  EXPECT_EQ(refused.notes[0].text, "GetAttribute 'resultCode' is 2.");
  // A reply without resultCode, or an empty reply, is not a logout either.
  EXPECT_FALSE(ReadGatewayLogout(R"({"result":0})").ok);
  EXPECT_FALSE(ReadGatewayLogout("").ok);
}

TEST(BindMacReader, BoundRefusedOrUnreadable) {
  // code carries resultCode even when the reply is refused; a failed read leaves code at 0, and a
  // code-0 reply without resultMsg counts as Failed rather than Bound.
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
  // The refusal message is passed through as sent, non-ASCII text included.
  EXPECT_EQ(ReadBindMac(R"({"resultCode":43,"resultMsg":"已绑定其他设备"})").message,
            "已绑定其他设备");
}

// The same key wraps replies in Protected and unwraps them in the readers, so the round trip is
// checked without a server.
constexpr char kKey[] = "0123456789abcdef";

// A reply protected the way the portal server does it.
std::string Protected(const std::string& inner) {
  // Encrypts inner, Base64-encodes the cipher text, URL-encodes that, and puts it in the data
  // member of a code-0 reply; the portal readers must undo these steps in reverse order.
  const auto cipher = CBm53AES(kKey).encrypt(inner);
  return "{\"resultCode\":0,\"data\":\"" + UrlEncode(Base64Encode(*cipher)) + "\"}";
}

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
  // The outer reply here has no resultCode, yet reading gets as far as unwrapping, and the note
  // quotes the raw data text.
  EXPECT_EQ(garbled.notes[0].text, "UnprotectData 'abc' fail.");

  const BindMacRead bound =
      ReadPortalBindMac(Protected(R"({"resultCode":0,"resultMsg":""})"), kKey);
  EXPECT_EQ(bound.verdict, BindMacRead::Verdict::Bound);
  const BindMacRead taken =
      ReadPortalBindMac(Protected(R"({"resultCode":43,"resultMsg":"已绑定"})"), kKey);
  EXPECT_EQ(taken.verdict, BindMacRead::Verdict::Refused);
  EXPECT_EQ(taken.code, 43);
  EXPECT_EQ(taken.message, "已绑定");
  // Inside the wrapping the same rule holds as for ReadBindMac: a code-0 reply with no resultMsg
  // is Failed.
  EXPECT_EQ(ReadPortalBindMac(Protected(R"({"resultCode":0})"), kKey).verdict,
            BindMacRead::Verdict::Failed);
}

}  // namespace
}  // namespace tarvox
