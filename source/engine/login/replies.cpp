/*
 * Turns the replies of the gateway, the login server, the cloud login steps and the portal into
 * the records declared in replies.h, without touching engine state. Each reader parses the JSON
 * and checks members in a fixed order. Most readers stop at the first member that fails, which
 * leaves the record's default verdict (Failed, or ok false) and a note saying what was wrong.
 * Cloud replies share ReadCloudEnvelope. Portal replies first pass through UnwrapProtectedReply,
 * which decrypts their data member with the site key and parses it again.
 */
#include "engine/login/replies.h"

#include <strings.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "core/aes.h"
#include "core/deploy.h"
#include "core/json.h"
#include "core/log.h"
#include "engine/login/process.h"

namespace tarvox {
namespace {

// A text as a "%s" of the log shows it: up to its first NUL.
std::string Shown(const std::string& text) { return std::string(text.c_str()); }

// A reply's JSON and its resultCode; nullopt (with the note) when either is
// missing. `word` is how the reader words a missing member.
std::optional<std::pair<JsonTree, int>> ReadResultCode(const std::string& text, const char* word,
                                                       std::vector<ReplyNote>& notes) {
  // The whole reply must parse; the note quotes it only up to its first NUL, as the log would.
  JsonTree root = ParseJson(text);
  if (!root) {
    notes.push_back({kLogError, "cJSON_Parse '" + Shown(text) + "' fail."});
    return std::nullopt;
  }
  int code = 0;
  // A resultCode must be present whatever its value; each caller judges the code itself and gets
  // the tree back too, so it can read further members.
  if (GetAttribute(root.get(), "resultCode", code) != 0) {
    notes.push_back({kLogError, std::string("GetAttribute 'resultCode' ") + word});
    return std::nullopt;
  }
  // The parsed tree is moved out with the code, so the caller owns it.
  return std::make_pair(std::move(root), code);
}

// Casting to unsigned prints a negative code as its unsigned value, e.g. -1 as 4294967295 where
// unsigned is 32 bits.
std::string CodeIs(int code) {
  return "GetAttribute 'resultCode' is " + std::to_string(static_cast<unsigned>(code)) + ".";
}

bool IsHttpUrl(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

// What every cloud login reply must carry, checked in this order. A missing
// member is noted as "... failed." or "... fail.", as `word` has it.
struct CloudEnvelope {
  // Owns the parsed reply; dataText is the data member read as text, which callers parse again as
  // JSON.
  JsonTree root;
  int code = 0;
  std::string msg;
  std::string dataText;
};

std::optional<CloudEnvelope> ReadCloudEnvelope(const std::string& text, const char* word,
                                               std::vector<ReplyNote>& notes) {
  CloudEnvelope e;
  e.root = ParseJson(text);
  if (!e.root) {
    notes.push_back({kLogError, "cJSON_Parse '" + Shown(text) + "' fail."});
    return std::nullopt;
  }
  // Only the first missing member is named, so a reply lacking both resultMsg and data notes just
  // resultMsg.
  const char* missing = nullptr;
  if (GetAttribute(e.root.get(), "resultCode", e.code) != 0) {
    missing = "resultCode";
  } else if (GetAttribute(e.root.get(), "resultMsg", e.msg, 512) != 0) {
    missing = "resultMsg";
  } else if (GetAttribute(e.root.get(), "data", e.dataText, 1024) != 0) {
    missing = "data";
  }
  if (missing) {
    notes.push_back({kLogError, std::string("GetAttribute '") + missing + "' " + word});
    return std::nullopt;
  }
  return e;
}

}  // namespace

GatewayStateRead ReadGatewayState(const std::string& text, const std::string& terminalMac,
                                  StateReader reader) {
  // Only the periodic reader changes how unreadable data is reported; LoginTime also adds the
  // filter_id lookup further down.
  const bool periodic = reader == StateReader::Periodic;
  GatewayStateRead r;
  auto note = [&r](int level, std::string t) { r.notes.push_back({level, std::move(t)}); };
  // Each early exit notes its reason, marks the read Failed and returns a copy of the record
  // holding whatever was read so far.
  auto fail = [&](std::string what) {
    note(kLogError, std::move(what));
    r.verdict = ReplyVerdict::Failed;
    return r;
  };

  const JsonTree root = ParseJson(text);
  if (!root) return fail("cJSON_Parse '" + text + "' fail.");
  int code = 0;
  if (GetAttribute(root.get(), "resultCode", code) != 0)
    return fail("GetAttribute 'resultCode' fail.");
  // A nonzero code is shown signed here, unlike in CodeIs.
  if (code != 0) return fail("GetAttribute 'resultCode' " + std::to_string(code) + ".");
  std::string dataText;
  if (GetAttribute(root.get(), "data", dataText, 512) != 0)
    return fail("GetAttribute 'data' fail.");
  // The data member is itself a JSON text and is parsed a second time.
  const JsonTree data = ParseJson(dataText);
  if (!data) {
    // fail sets Failed first; the periodic reader then turns it into Unreadable, while the other
    // readers keep Failed.
    fail("cJSON_Parse '" + dataText + "' fail.");
    // The periodic check only notes it: no outcome, no count.
    if (periodic) r.verdict = ReplyVerdict::Unreadable;
    return r;
  }
  const JsonNode d = data.get();
  GatewayState& s = r.state;
  if (GetAttribute(d, "auth_state", s.authState) != 0)
    return fail("GetAttribute 'auth_state' fail.");
  // An id longer than kGatewayIdMax is reported the same way as a missing one.
  if (GetAttribute(d, "gw_id", s.gatewayId, 128) != 0 || s.gatewayId.size() > kGatewayIdMax)
    return fail("GetAttribute 'gw_id' fail.");
  if (s.gatewayId.empty()) return fail("GetAttribute 'gw_id' is empty.");
  std::string accessText;
  // access_type is optional and arrives as text; when it is missing this is only noted and
  // accessType keeps 0, otherwise atoi converts it, so "2" gives 2 and a non-number gives 0.
  if (GetAttribute(d, "access_type", accessText, 16) != 0) {
    note(kLogError, "GetAttribute 'access_type' fail.");
  } else {
    s.accessType = std::atoi(accessText.c_str());
  }
  if (GetAttribute(d, "station_sn", s.stationSn, 32) != 0)
    return fail("GetAttribute 'station_sn' fail.");
  std::string clientMac;
  if (GetAttribute(d, "client_mac", clientMac, 32) != 0)
    return fail("GetAttribute 'client_mac' fail.");
  // client_mac must name this terminal: strcasecmp compares it with terminalMac ignoring case, so
  // upper-case hex matches lower case, but a different separator does not.
  if (clientMac.empty()) return fail("GetAttribute 'acClientMac' is empty.");
  if (strcasecmp(clientMac.c_str(), terminalMac.c_str()) != 0)
    return fail("GetAttribute 'acClientMac' is not same.");
  if (GetAttribute(d, "online_time", s.onlineTime) != 0)
    return fail("GetAttribute 'online_time' fail.");
  if (GetAttribute(d, "logout_reason", s.logoutReason) != 0)
    return fail("GetAttribute 'logout_reason' fail.");
  if (GetAttribute(d, "contact_phone", s.contactPhone, 32) != 0)
    return fail("GetAttribute 'contact_phone' fail.");
  if (GetAttribute(d, "suggest_phone", s.suggestPhone, 32) != 0)
    return fail("GetAttribute 'suggest_phone' fail.");
  // station_cloud is optional: when it is missing, longer than kCloudMax or not host[:port], it is
  // noted and cleared and the read still succeeds; an empty value passes without a note.
  if (GetAttribute(d, "station_cloud", s.stationCloud, 255) != 0) {
    note(kLogError, "GetAttribute 'station_cloud' fail.");
    s.stationCloud.clear();
  } else if (!s.stationCloud.empty() &&
             (s.stationCloud.size() > kCloudMax || !IsValidHostPort(s.stationCloud))) {
    // The login host goes into request addresses: only host[:port] is taken.
    note(kLogError, "GetAttribute 'station_cloud' fail.");
    s.stationCloud.clear();
  }
  // filter_id is only looked up and its value is discarded; its absence warns but never fails the
  // read.
  if (reader == StateReader::LoginTime) {
    std::string filterId;
    if (GetAttribute(d, "filter_id", filterId, 32) != 0)
      note(kLogWarn, "GetAttribute 'filter_id' fail.");
  }
  r.verdict = ReplyVerdict::Ok;
  return r;
}

PortalNetRead ReadPortalNet(const std::string& text) {
  PortalNetRead r;
  auto fail = [&r](std::string what) {
    r.notes.push_back({kLogError, std::move(what)});
    return r;
  };
  // ReadResultCode has already noted why it gave up, so returning r keeps ok false with that note.
  const auto envelope = ReadResultCode(text, "failed.", r.notes);
  if (!envelope) return r;
  const auto& [root, code] = *envelope;
  std::string data;
  // data is required before the code is judged, so a refusal without data is reported as a missing
  // data member, not by its code.
  if (GetAttribute(root.get(), "data", data, 1024) != 0)
    return fail("GetAttribute 'data' failed.");
  if (code != 0) return fail(CodeIs(code));
  const JsonTree inner = ParseJson(data);
  // A data text that is no JSON and a missing hostLocal give the same note.
  if (!inner || GetAttribute(inner.get(), "hostLocal", r.hostLocal, 64) != 0)
    return fail("GetAttribute 'hostLocal' failed.");
  if (r.hostLocal.empty()) return fail("GetAttribute 'hostLocal' is empty.");
  // The portal host ends up in request addresses: only host[:port] will do.
  if (!IsValidHostPort(r.hostLocal)) return fail("GetAttribute 'hostLocal' is not a host.");
  r.ok = true;
  return r;
}

LogoutRead ReadGatewayLogout(const std::string& text) {
  LogoutRead r;
  auto fail = [&r](std::string what) {
    r.notes.push_back({kLogError, std::move(what)});
    return r;
  };
  // Only resultCode matters; any nonzero value leaves ok false and notes the code.
  const auto envelope = ReadResultCode(text, "fail.", r.notes);
  if (!envelope) return r;
  if (envelope->second != 0) return fail(CodeIs(envelope->second));
  r.ok = true;
  return r;
}

JsonTree UnwrapProtectedReply(const std::string& body, size_t dataCapacity,
                              const std::string& key, std::vector<ReplyNote>& notes) {
  // Steps run in order: parse the outer body, take data up to dataCapacity, decrypt it, parse the
  // plain text; each failure notes its step and returns an empty tree.
  const JsonTree root = ParseJson(body);
  if (!root) {
    notes.push_back({kLogError, "cJSON_Parse '" + Shown(body) + "' fail."});
    return {};
  }
  std::string data;
  if (GetAttribute(root.get(), "data", data, dataCapacity) != 0) {
    notes.push_back({kLogError, "GetAttribute 'data' fail."});
    return {};
  }
  // A text that is not whole cipher blocks is no reply of the portal.
  const std::optional<std::string> plain = UnprotectData(data, key);
  if (!plain) {
    notes.push_back({kLogError, "UnprotectData '" + Shown(data) + "' fail."});
    return {};
  }
  JsonTree inner = ParseJson(*plain);
  // Plain text that is no JSON is noted here, so callers only need to test the returned tree.
  if (!inner) notes.push_back({kLogError, "cJSON_Parse '" + Shown(*plain) + "' fail."});
  return inner;
}

LogoutRead ReadPortalLogout(const std::string& body, const std::string& key) {
  LogoutRead r;
  const JsonTree inner = UnwrapProtectedReply(body, 1024, key, r.notes);
  if (!inner) return r;
  // -1 marks that no code was read: when code still reads -1 after the lookup, nothing more is
  // noted; any other nonzero code is noted, and ok stays false in both cases.
  int code = -1;
  if (GetAttribute(inner.get(), "resultCode", code) != 0 || code != 0) {
    if (code != -1) r.notes.push_back({kLogError, "GetAttribute 'resultCode' is " +
                                                      std::to_string(code) + "."});
    return r;
  }
  r.ok = true;
  return r;
}

BindMacRead ReadPortalBindMac(const std::string& body, const std::string& key) {
  BindMacRead r;
  const JsonTree inner = UnwrapProtectedReply(body, 1024, key, r.notes);
  // A missing resultCode or resultMsg adds no note of its own; code is reset to 0, so a Failed
  // read carries no partial code.
  if (!inner || GetAttribute(inner.get(), "resultCode", r.code) != 0 ||
      GetAttribute(inner.get(), "resultMsg", r.message, 512) != 0) {
    r.code = 0;
    return r;
  }
  if (r.code == 0) {
    r.verdict = BindMacRead::Verdict::Bound;
    return r;
  }
  // A nonzero code keeps the server's code and message for the user and makes the read Refused.
  r.notes.push_back({kLogError, "GetAttribute 'resultCode' is " + std::to_string(r.code) + "."});
  r.verdict = BindMacRead::Verdict::Refused;
  return r;
}

BindMacRead ReadBindMac(const std::string& text) {
  BindMacRead r;
  const auto envelope = ReadResultCode(text, "failed.", r.notes);
  if (!envelope) return r;
  const auto& [root, code] = *envelope;
  // resultMsg is required before the code is kept, so a reply without it is Failed with code 0
  // even when its code was a refusal.
  if (GetAttribute(root.get(), "resultMsg", r.message, 512) != 0) {
    r.notes.push_back({kLogError, "GetAttribute 'resultMsg' failed."});
    return r;
  }
  r.code = code;
  if (code == 0) {
    r.verdict = BindMacRead::Verdict::Bound;
    return r;
  }
  r.notes.push_back({kLogError, CodeIs(code)});
  r.verdict = BindMacRead::Verdict::Refused;
  return r;
}

IdentityRead ReadIdentity(const std::string& text) {
  IdentityRead r;
  auto fail = [&r](std::string what) {
    r.notes.push_back({kLogError, std::move(what)});
    return r;
  };
  const std::optional<CloudEnvelope> e = ReadCloudEnvelope(text, "failed.", r.notes);
  if (!e) return r;
  // A refusal is decided before data is parsed, so a refused reply needs no challenge id; its code
  // and message are kept for the user.
  if (e->code != 0) {
    r.notes.push_back({kLogError, CodeIs(e->code)});
    r.code = e->code;
    r.message = e->msg;
    r.verdict = CloudVerdict::Refused;
    return r;
  }
  const JsonTree data = ParseJson(e->dataText);
  // An unparsable data text and a missing challege_id give one note; an empty id fails as well.
  if (!data ||
      GetAttribute(data.get(), "challege_id", r.challengeId, kChallengeIdMax + 1) != 0)
    return fail("GetAttribute 'challege_id' failed.");
  if (r.challengeId.empty()) return fail("GetAttribute 'challege_id' is empty.");
  r.verdict = CloudVerdict::Ok;
  return r;
}

ChallengeRead ReadChallenge(const std::string& text) {
  ChallengeRead r;
  const std::optional<CloudEnvelope> e = ReadCloudEnvelope(text, "failed.", r.notes);
  if (!e) return r;
  // Code, message and redirect are taken before the verdict, so a refusal carries the redirect
  // page as sent, unchecked.
  r.code = e->code;
  r.message = e->msg;
  const JsonTree data = ParseJson(e->dataText);
  r.redirectRead =
      data && GetAttribute(data.get(), "redirect_url", r.redirect, kUrlMax + 1) == 0;
  // The note is written for refusals too; redirectRead tells the caller whether the refused reply
  // offered a page.
  if (!r.redirectRead) r.notes.push_back({kLogError, "GetAttribute 'redirect_url' failed."});
  if (r.code != 0) {
    r.verdict = CloudVerdict::Refused;
    return r;
  }
  // An accepted reply with no readable redirect_url stays Failed, and its code and message are
  // cleared.
  if (!r.redirectRead) {
    r.code = 0;
    r.message.clear();
    return r;
  }
  // Only a web address that fits can be called in step 3.
  if (r.redirect.size() > kStep3UrlMax || (!r.redirect.empty() && !IsHttpUrl(r.redirect)))
    r.redirect.clear();
  r.verdict = CloudVerdict::Ok;
  return r;
}

CloudLoginRead ReadCloudLogin(const std::string& text) {
  CloudLoginRead r;
  auto note = [&r](std::string what) { r.notes.push_back({kLogError, std::move(what)}); };
  const std::optional<CloudEnvelope> e = ReadCloudEnvelope(text, "fail.", r.notes);
  if (!e) return r;
  r.code = e->code;
  r.message = e->msg;
  // A refusal is noted at info level, not as an error, and keeps the server's code and message.
  if (r.code != 0) {
    r.notes.push_back({kLogInfo, "GetAttribute 'resultCode' is " + std::to_string(r.code) + "."});
    r.verdict = CloudVerdict::Refused;
    return r;
  }
  // From here no member is required: each missing one is noted and left at its default, and the
  // verdict is Ok whatever data holds.
  const JsonTree data = ParseJson(e->dataText);
  const JsonNode d = data.get();
  if (GetAttribute(d, "willStop", r.willStop) != 0) note("GetAttribute 'willStop' fail.");
  if (GetAttribute(d, "userType", r.userType) != 0) note("GetAttribute 'userType' fail.");
  if (GetAttribute(d, "limitTime", r.limitTime) != 0) note("GetAttribute 'limitTime' fail.");
  // Some servers send the limit as a text.
  std::string limitText;
  // When reading a number leaves limitTime at 0 and the same member reads as non-empty text, atoi
  // converts it, e.g. "120" gives 120.
  if (GetAttribute(d, "limitTime", limitText, 32) == 0 && r.limitTime == 0 && !limitText.empty())
    r.limitTime = std::atoi(limitText.c_str());
  if (GetAttribute(d, "showtext", r.showText, 255) != 0) note("GetAttribute 'showtext' fail.");
  if (GetAttribute(d, "redirect_url", r.redirect, 255) != 0)
    note("GetAttribute 'redirect_url' fail.");
  // tips is optional and its absence adds no note.
  GetAttribute(d, "tips", r.tips, 255);
  r.verdict = CloudVerdict::Ok;
  return r;
}

PortalStateRead ReadPortalState(const std::string& body, const std::string& key,
                                bool heartbeat) {
  PortalStateRead r;
  auto fail = [&r](std::string what) {
    r.notes.push_back({kLogError, std::move(what)});
    return r;
  };
  // Portal state replies take data up to 512, against 1024 in the other portal readers.
  const JsonTree inner = UnwrapProtectedReply(body, 512, key, r.notes);
  if (!inner) return r;
  const JsonNode e = inner.get();
  int code = 0;
  if (GetAttribute(e, "resultCode", code) != 0) return fail("GetAttribute 'resultCode' fail.");
  if (code != 0) return fail("GetAttribute 'resultCode' is " + std::to_string(code) + ".");
  // The members sit in the envelope's data object when there is one.
  JsonNode d = e.Member("data");
  if (!d.IsObject()) d = e;
  // Members are checked in order and only the first missing one is noted; the heartbeat skips
  // stationSn, so its absence is no failure there.
  const char* missing = nullptr;
  if (GetAttribute(d, "authState", r.authState) != 0) missing = "authState";
  else if (GetAttribute(d, "nasName", r.nasName, 32) != 0) missing = "nasName";
  else if (!heartbeat && GetAttribute(d, "stationSn", r.stationSn, 32) != 0) missing = "stationSn";
  else if (GetAttribute(d, "onlineTime", r.onlineTime) != 0) missing = "onlineTime";
  else if (GetAttribute(d, "contactPhone", r.contactPhone, 32) != 0) missing = "contactPhone";
  else if (GetAttribute(d, "suggestPhone", r.suggestPhone, 32) != 0) missing = "suggestPhone";
  if (missing) return fail(std::string("GetAttribute '") + missing + "' fail.");
  // logoutReason is optional; its result is ignored and adds no note.
  GetAttribute(d, "logoutReason", r.logoutReason);
  r.ok = true;
  return r;
}

PortalLoginRead ReadPortalLogin(const std::string& body, const std::string& key) {
  PortalLoginRead r;
  auto fail = [&r](std::string what) {
    r.notes.push_back({kLogError, std::move(what)});
    return r;
  };
  const JsonTree inner = UnwrapProtectedReply(body, 1024, key, r.notes);
  if (!inner) return r;
  const JsonNode e = inner.get();
  if (GetAttribute(e, "resultCode", r.code) != 0) return fail("GetAttribute 'resultCode' fail.");
  if (GetAttribute(e, "resultMsg", r.message, 512) != 0) {
    // A reply without resultMsg is Failed, and the code already read is dropped to 0.
    r.code = 0;
    return fail("GetAttribute 'resultMsg' fail.");
  }
  // Refused is set before fail adds its note, and fail keeps that verdict.
  if (r.code != 0) {
    r.verdict = CloudVerdict::Refused;
    return fail("GetAttribute 'resultCode' is " + std::to_string(r.code) + ".");
  }
  // data is optional; when it is an object, tips and authState are read from it without notes.
  const JsonNode d = e.Member("data");
  if (d.IsObject()) {
    GetAttribute(d, "tips", r.tips, 255);
    GetAttribute(d, "authState", r.authState);
  }
  r.verdict = CloudVerdict::Ok;
  return r;
}

}  // namespace tarvox
