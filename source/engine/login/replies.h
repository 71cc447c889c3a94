#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "engine/enginetypes.h"

namespace tarvox {

// Replies are read by pure functions into small records first; the engine
// then applies the record. What a reader finds worth logging comes back as
// notes, in the order it found them, for the engine to write with its own
// function name ("%s: <text>").
struct ReplyNote {
  int level = 0;
  std::string text;
};

// The gateway's get_auth_state reply.
struct GatewayState {
  int authState = 0;
  std::string gatewayId;
  int accessType = 0;  // 0 when missing
  std::string stationSn;
  int onlineTime = 0;
  int logoutReason = 0;
  std::string contactPhone;
  std::string suggestPhone;
  std::string stationCloud;  // empty when missing or not host[:port]
};

enum class ReplyVerdict {
  Ok,
  Failed,      // not a usable reply: the state counts as unknown
  Unreadable,  // the periodic check's data is no JSON: logged, nothing else
};

struct GatewayStateRead {
  ReplyVerdict verdict = ReplyVerdict::Failed;
  GatewayState state;
  std::vector<ReplyNote> notes;
};

// Who reads a get_auth_state reply: the login-time query reads filter_id
// too (only noting its absence); the periodic check takes unreadable data
// calmly; the diagnosis reads neither.
enum class StateReader { LoginTime, Periodic, Diagnosis };

// Reads a get_auth_state reply. `terminalMac` is ours, lower case with
// colons: a reply about another terminal is no answer.
GatewayStateRead ReadGatewayState(const std::string& text, const std::string& terminalMac,
                                  StateReader reader);

// The login server's checkPortalNet reply: the portal host, when there is one.
struct PortalNetRead {
  bool ok = false;
  std::string hostLocal;
  std::vector<ReplyNote> notes;
};
PortalNetRead ReadPortalNet(const std::string& text);

// The gateway's userlogout reply.
struct LogoutRead {
  bool ok = false;
  std::vector<ReplyNote> notes;
};
LogoutRead ReadGatewayLogout(const std::string& text);

// The login server's reBindMac reply: accepted, or refused with a code and
// a text for the user.
struct BindMacRead {
  enum class Verdict { Bound, Refused, Failed } verdict = Verdict::Failed;
  int code = 0;
  std::string message;  // UTF-8, as the server sent it
  std::vector<ReplyNote> notes;
};
BindMacRead ReadBindMac(const std::string& text);

// The inner envelope of a portal's protected reply (data, decrypted with
// the site key), or null with the reason in `notes`.
JsonTree UnwrapProtectedReply(const std::string& body, size_t dataCapacity,
                              const std::string& key, std::vector<ReplyNote>& notes);

// The portal's authLogout and reBindMac replies.
LogoutRead ReadPortalLogout(const std::string& body, const std::string& key);
BindMacRead ReadPortalBindMac(const std::string& body, const std::string& key);

// The cloud login's replies. Each carries resultCode, resultMsg and data (a
// JSON text); a refusal keeps its code and the server's text for the user.
enum class CloudVerdict { Ok, Refused, Failed };

// Step 1, authIdentity: the challenge to answer in step 2.
struct IdentityRead {
  CloudVerdict verdict = CloudVerdict::Failed;
  int code = 0;
  std::string message;  // UTF-8, as the server sent it
  std::string challengeId;
  std::vector<ReplyNote> notes;
};
IdentityRead ReadIdentity(const std::string& text);

// Step 2, authChallege. Accepted, it names the address step 3 calls (empty
// when the server gave none that can be called). Refused, `redirect` is the
// page the server offers; `redirectRead` says whether the reply had one at
// all, which decides how much the refusal tells the user.
struct ChallengeRead {
  CloudVerdict verdict = CloudVerdict::Failed;
  int code = 0;
  std::string message;
  bool redirectRead = false;
  std::string redirect;
  std::vector<ReplyNote> notes;
};
ChallengeRead ReadChallenge(const std::string& text);

// Step 3, the reply of the address step 2 named: the login's outcome and
// what to tell the user about the remaining time. Members that are missing
// are noted and count as 0 or empty; they do not undo the login.
struct CloudLoginRead {
  CloudVerdict verdict = CloudVerdict::Failed;
  int code = 0;
  std::string message;
  int willStop = 0;
  int userType = 0;
  int limitTime = 0;
  std::string showText;
  std::string redirect;
  std::string tips;
  std::vector<ReplyNote> notes;
};
CloudLoginRead ReadCloudLogin(const std::string& text);

// The portal's queryAuthState reply; the heartbeat's asks no stationSn.
struct PortalStateRead {
  bool ok = false;
  int authState = 0;
  std::string nasName;
  std::string stationSn;
  int onlineTime = 0;
  std::string contactPhone;
  std::string suggestPhone;
  int logoutReason = 0;  // 0 when missing
  std::vector<ReplyNote> notes;
};
PortalStateRead ReadPortalState(const std::string& body, const std::string& key,
                                bool heartbeat);

// The portal's authLogin reply. Accepted, `tips` is what the server wants
// the user told and `authState` 200 means no way out to the Internet yet.
struct PortalLoginRead {
  CloudVerdict verdict = CloudVerdict::Failed;
  int code = 0;
  std::string message;  // UTF-8, as the server sent it
  std::string tips;
  int authState = 0;
  std::vector<ReplyNote> notes;
};
PortalLoginRead ReadPortalLogin(const std::string& body, const std::string& key);

}  // namespace tarvox
