// The game line: the network's game-line configuration and the account's
// game-line values from the login server (or the portal), the controls the
// window shows for them, and the switch between the common and the game line.
#include "engine/gameline/gameline.h"

#include <utility>

#include "core/aes.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/inistore.h"
#include "core/json.h"
#include "core/locks.h"
#include "core/log.h"
#include "core/md5.h"
#include "core/sign.h"
#include "engine/login/actions.h"
#include "engine/login/process.h"
#include "engine/wifi/besthotspot.h"

namespace tarvox {
namespace {

// Capacity passed to UnwrapProtectedReply when a game-line reply is opened.
constexpr size_t kGameDataCapacity = 1024;
// A longer request address is not sent; Finish gives up with "url too long".
constexpr size_t kGameUrlMax = 254;
// Sent as terminal_os_type in every config request.
constexpr int kTerminalOsType = 3;
constexpr char kConfigReader[] = "CProcess::ProcessCheckGameConfigResponse";
constexpr char kAccountReader[] = "CProcess::ProcessCheckGameAccountResponse";

// Each note is written at its own level, prefixed by the reader's name.
void LogNotes(const char* name, const std::vector<ReplyNote>& notes) {
  for (const ReplyNote& n : notes) WriteLog(0, n.level, "%s: %s", name, n.text.c_str());
}

// The inner envelope's data object of a protected game-line reply with
// resultCode 0; null with the reason in `notes`.
JsonNode GameReplyData(const JsonTree& inner, std::vector<ReplyNote>& notes) {
  // An empty tree yields null, and no note is added here.
  if (!inner) return nullptr;
  int code = -1;
  // A missing or non-integer resultCode and a non-zero one get different log lines; both give
  // null.
  if (GetAttribute(inner.get(), "resultCode", code) != 0) {
    notes.push_back({kLogError, "GetAttribute 'resultCode' fail."});
    return nullptr;
  }
  if (code != 0) {
    notes.push_back({kLogError, "GetAttribute 'resultCode' is " + std::to_string(code) + "."});
    return nullptr;
  }
  // Even with resultCode 0, data must be an object, not absent or of another type.
  const JsonNode data = inner.get().Member("data");
  if (!data.IsObject()) {
    notes.push_back({kLogError, "GetAttribute 'data' fail."});
    return nullptr;
  }
  return data;
}

// A string member that must be there, read with its field's capacity.
bool Required(JsonNode object, const char* name, std::string& out, size_t capacity,
              std::vector<ReplyNote>& notes) {
  // GetAttribute returns 0 on success; a failure is logged with the member's name, so one bad
  // field can be found in the log.
  if (GetAttribute(object, name, out, capacity) == 0) return true;
  notes.push_back({kLogError, std::string("GetAttribute '") + name + "' fail."});
  return false;
}

// An all-zero hardware address means none is known; both request builders refuse to send with it.
bool ZeroMac(const std::array<unsigned char, 6>& mac) {
  return mac == std::array<unsigned char, 6>{};
}

std::optional<GameRequest> Finish(const std::string& url, const SignedBody& signedBody,
                                  const std::string& dataKey, std::string& why) {
  // Both limits set why and return nothing, and Exchange logs why as the reason for giving up.
  if (url.size() > kGameUrlMax) {
    why = "url too long";
    return std::nullopt;
  }
  const std::optional<std::string> body = ProtectedFormBody(signedBody.body, dataKey);
  if (!body) {
    why = "data too long";
    return std::nullopt;
  }
  return GameRequest{url, signedBody.body, signedBody.logText, *body};
}

}  // namespace

// ---- The wireless service ----

std::string WlanGameLineWifi::CurrentSsid() {
  // The status is queried afresh; a failed query gives an empty SSID, not the last recorded one.
  if (!STAWlanQuery(m_wlan, m_adapterName())) return {};
  return GetWlanStatusRecord().ssid;
}

// Returns the last recorded status without a new query.
std::string WlanGameLineWifi::RecordedSsid() { return GetWlanStatusRecord().ssid; }

bool WlanGameLineWifi::ConnectSsid(const std::string& wanted, const std::string& avoided,
                                   std::string& error) {
  return tarvox::ConnectSsid(m_wlan, m_adapterName(), wanted, avoided, &error);
}

// ---- Replies ----

namespace {

// Fields are read in order and the first failure stops the read, leaving r.ok false and the config
// perhaps partly filled; ApplyConfigReply checks ok before using it.
void FillGameConfig(const JsonTree& inner, GameConfigRead& r) {
  const JsonNode data = GameReplyData(inner, r.notes);
  if (!data) return;
  GameConfig& c = r.config;
  int enable = 0;
  if (!Required(data, "common_ssid_name", c.commonSsid, kGameSsidMax + 1, r.notes)) return;
  if (GetAttribute(data, "game_enable", enable) != 0) {
    r.notes.push_back({kLogError, "GetAttribute 'game_enable' fail."});
    return;
  }
  // game_enable is read as an int and stored unsigned; the checks shown only compare it with zero.
  c.gameEnable = static_cast<uint32_t>(enable);
  if (!Required(data, "game_ssid_name", c.gameSsid, kGameSsidMax + 1, r.notes) ||
      !Required(data, "game_help_url", c.helpUrl, kGameHelpUrlMax + 1, r.notes))
    return;
  // A missing list is accepted with a warning, but a list of the wrong type fails the whole reply.
  const JsonNode filters = data.Member("game_filter");
  if (!filters) {
    // No list, no exits: the line is not offered.
    r.notes.push_back({kLogWarn, "GetAttribute 'game_filter' missing, no exits."});
  } else if (!filters.IsArray()) {
    r.notes.push_back({kLogError, "GetAttribute 'game_filter' fail."});
    return;
  } else {
    const size_t count = filters.Size();
    // An item without an id or a name fails the whole reply, even after earlier items were kept.
    for (size_t i = 0; i < count; ++i) {
      const JsonNode item = filters.At(i);
      GameExit exit;
      if (GetAttribute(item, "id", exit.id, kGameFilterFieldMax + 1) != 0) {
        r.notes.push_back({kLogError, "GetAttribute 'game_filter id' fail."});
        return;
      }
      if (GetAttribute(item, "name", exit.name, kGameFilterFieldMax + 1) != 0) {
        r.notes.push_back({kLogError, "GetAttribute 'game_filter name' fail."});
        return;
      }
      // With six items, for example, the first kGameFiltersMax are kept and the note reports six.
      if (c.filters.size() == kGameFiltersMax) {
        // The record holds four exits; the rest are left out, not written
        // past it.
        r.notes.push_back({kLogWarn, "game_filter has " + std::to_string(count) +
                                         " items, only the first 4 are kept."});
        break;
      }
      c.filters.push_back(std::move(exit));
    }
  }
  // With the line enabled and exits listed but no common SSID, kDefaultCommonSsid fills in, so
  // leaving the game line in SwitchLine still has a network to connect to.
  if (c.gameEnable > 0 && !c.filters.empty() && c.commonSsid.empty())
    c.commonSsid = kDefaultCommonSsid;
  r.ok = true;
}

void FillGameAccount(const JsonTree& inner, GameAccountRead& r) {
  const JsonNode data = GameReplyData(inner, r.notes);
  if (!data) return;
  std::string account, type, wireless, wired, game;
  // The account name is kept as sent; the other four fields are converted from UTF-8 to the local
  // code page and cut to GameAccount::kFieldMax.
  if (!Required(data, "account", account, 32, r.notes) ||
      !Required(data, "account_type", type, 64, r.notes) ||
      !Required(data, "wireless_expire_time", wireless, 64, r.notes) ||
      !Required(data, "wired_expire_time", wired, 64, r.notes) ||
      !Required(data, "game_expire_time", game, 64, r.notes))
    return;
  r.account.account = account;
  r.account.accountType = CutText(Utf8ToAnsi(type), GameAccount::kFieldMax);
  r.account.wirelessExpiry = CutText(Utf8ToAnsi(wireless), GameAccount::kFieldMax);
  r.account.wiredExpiry = CutText(Utf8ToAnsi(wired), GameAccount::kFieldMax);
  r.account.gameExpiry = CutText(Utf8ToAnsi(game), GameAccount::kFieldMax);
  r.ok = true;
}

}  // namespace

GameConfigRead ReadGameConfig(const std::string& body, const std::string& dataKey) {
  GameConfigRead r;
  // The reply is unwrapped with the deployment's portal data key; the Inner variants skip this for
  // JSON text that is already decoded.
  const JsonTree inner = UnwrapProtectedReply(body, kGameDataCapacity, dataKey, r.notes);
  FillGameConfig(inner, r);
  return r;
}

GameConfigRead ReadGameConfigInner(const std::string& innerJson) {
  GameConfigRead r;
  const JsonTree inner = ParseJson(innerJson);
  // The parse failure is noted here; FillGameConfig then returns at once on the empty tree.
  if (!inner) r.notes.push_back({kLogError, "cJSON_Parse fail."});
  FillGameConfig(inner, r);
  return r;
}

GameAccountRead ReadGameAccount(const std::string& body, const std::string& dataKey) {
  GameAccountRead r;
  const JsonTree inner = UnwrapProtectedReply(body, kGameDataCapacity, dataKey, r.notes);
  FillGameAccount(inner, r);
  return r;
}

GameAccountRead ReadGameAccountInner(const std::string& innerJson) {
  GameAccountRead r;
  const JsonTree inner = ParseJson(innerJson);
  if (!inner) r.notes.push_back({kLogError, "cJSON_Parse fail."});
  FillGameAccount(inner, r);
  return r;
}

// ---- Requests ----

std::string GameServiceHost(const HostState& hosts) {
  // On a gateway network in fallback mode, the deployment's login server is replaced by its
  // fallback; a portal's host, or any other host, is used as it is.
  const std::string host = LoginHost(hosts);
  if (!IsPortalNet(hosts) && hosts.fallback && host == hosts.deploy.loginServer)
    return hosts.deploy.loginServerFallback;
  return host;
}

std::optional<GameRequest> BuildGameConfigRequest(const GameRequestInputs& in, std::string& why) {
  if (ZeroMac(in.mac)) {
    why = "terminal mac is zero";
    return std::nullopt;
  }
  const bool portal = IsPortalNet(in.hosts);
  // A portal is identified by nas_id instead, so only the gateway case needs a gateway id.
  if (!portal && in.gatewayId.empty()) {
    why = "gw_id is empty";
    return std::nullopt;
  }
  const std::string host = GameServiceHost(in.hosts);
  if (host.empty()) {
    why = "server is empty";
    return std::nullopt;
  }
  const std::string url = ServerBaseUrl(host) + (portal ? "/tportal/appuser/getGameConfig"
                                                        : "/cmps/admin.php/game/getGameConfig");
  // The field that names the network follows its kind: nas_id with the portal's NAS name, or gw_id
  // with the gateway id.
  RequestFields fields = {
      {portal ? "nas_id" : "gw_id", portal ? in.nasName : in.gatewayId},
      {"terminal_ip", FormatIpv4(in.ip)},
      {"terminal_mac", FormatMac(in.mac, MacStyle::UpperColons)},
      {"terminal_network_type", std::to_string(in.adapterType)},
      {"terminal_os_type", std::to_string(kTerminalOsType)},
      {"timestamp", FormatTimestamp(in.now)},
  };
  // The fields are signed in the game style with the game sign key, then protected with the portal
  // data key.
  return Finish(url, BuildSignedBody(std::move(fields), SignStyle::Game, in.gameSignKey),
                in.dataKey, why);
}

std::optional<GameRequest> BuildGameAccountRequest(const GameRequestInputs& in, std::string& why) {
  if (ZeroMac(in.mac)) {
    why = "terminal mac is zero";
    return std::nullopt;
  }
  const std::string host = GameServiceHost(in.hosts);
  if (host.empty()) {
    why = "server is empty";
    return std::nullopt;
  }
  const bool portal = IsPortalNet(in.hosts);
  std::string user = in.userName;
  std::string proof;
  // On a portal an empty user name is allowed and sends empty user_name and user_password;
  // otherwise both the name and the password must be present.
  if (portal && user.empty()) {
    // A portal answers for the terminal alone.
  } else if (user.empty() || in.password.empty()) {
    why = "user name or password is empty";
    return std::nullopt;
  } else {
    // The password is not sent itself; its MakeSign result goes in user_password.
    proof = MakeSign(in.password);
  }
  const std::string url = ServerBaseUrl(host) + (portal ? "/tportal/appuser/getAccount"
                                                        : "/cmps/admin.php/game/getGameAccount");
  RequestFields fields = {
      {"terminal_mac", FormatMac(in.mac, MacStyle::UpperColons)},
      {"timestamp", FormatTimestamp(in.now)},
      {"user_name", user},
      {"user_password", proof, true},
  };
  return Finish(url, BuildSignedBody(std::move(fields), SignStyle::Game, in.gameSignKey),
                in.dataKey, why);
}

// ---- Decisions ----

GameControlCodes ChooseConfigCodes(const GameConfig& previous, const GameConfig& current,
                                   int adapterType,
                                   const std::function<std::string()>& currentSsid) {
  // Starts hidden with no exit rebuild, and an unusable config keeps it that way.
  GameControlCodes c{false, MSG_GAME_HIDE};
  if (!current.Usable()) return c;
  // The exit list is rebuilt only when the filters differ from those of the previous config.
  c.rebuildExits = previous.filters != current.filters;
  c.code = MSG_GAME_SHOW_WIRED;
  // Adapter type 1 follows the SSID: hidden without a game SSID, otherwise Leave when the current
  // SSID contains the game SSID and Enter when not; for example, game SSID "X-Game" and current
  // "X-Game-5G" give Leave. Any other type shows the wired controls.
  if (adapterType == 1) {
    c.code = MSG_GAME_HIDE;
    if (!current.gameSsid.empty()) {
      const std::string ssid = currentSsid ? currentSsid() : std::string();
      c.code = ssid.find(current.gameSsid) != std::string::npos ? MSG_GAME_SHOW_LEAVE
                                                                : MSG_GAME_SHOW_ENTER;
    }
  }
  return c;
}

std::optional<StringId> GameSwitchRefusal(const GameConfig& config, int adapterType,
                                          int wirelessLineMode) {
  // Adapters other than type 1 are refused only when the line is disabled.
  if (adapterType != 1) {
    if (config.gameEnable == 0) return StringId::GameLineUnsupported;
    return std::nullopt;
  }
  // On type 1 only entering (mode 1) is checked, so leaving is never refused here.
  if (wirelessLineMode != 1) return std::nullopt;
  if (config.gameEnable == 0) return StringId::GameLineUnsupported;
  if (config.gameSsid.empty()) return StringId::GameLineUnset;
  return std::nullopt;
}

// ---- GameLine ----

GameLine::GameLine(Services services) : m_services(std::move(services)) {}

// Without a sink the code is dropped.
void GameLine::Post(uint32_t code) {
  if (m_services.sink) m_services.sink->Post(code, 0);
}

GameRequestInputs GameLine::Inputs() const {
  GameRequestInputs in;
  const CProcess& p = *m_services.process;
  // A single snapshot supplies the address, gateway id and NAS name, so these fields agree with
  // each other.
  const LoginSnapshot s = p.Snapshot();
  in.hosts = p.Hosts();
  in.mac = s.mac;
  in.ip = s.address.ip;
  in.gatewayId = s.gatewayId;
  in.nasName = s.portal.nasName;
  in.adapterType = AdapterKind();
  p.AccountCopy(in.userName, in.password);
  // The clock service, when given, replaces the system time for the timestamp field.
  in.now = m_services.clock ? m_services.clock() : std::time(nullptr);
  in.gameSignKey = p.Deploy().gameSignKey;
  in.dataKey = p.Deploy().portalDataKey;
  return in;
}

bool GameLine::Exchange(const char* name, const char* event, const char* trace,
                        const char* callback, const std::optional<GameRequest>& req,
                        const std::string& why,
                        const std::function<void(const std::string&)>& onReply) {
  // A request that could not be built is logged with its reason and counts as unanswered.
  if (!req) {
    WriteLog(0, kLogWarn, "%s: %s, give up.", name, why.c_str());
    return false;
  }
  WriteLog(0, kLogDebug, "%s: acPostData=%s", name, req->logText.c_str());
  ExchangeRequest er;
  er.url = req->url;
  er.post = true;
  er.body = req->body;
  // answered is set only inside the callback, which captures locals by reference; the return value
  // is whatever it holds when RunSideRequest returns.
  bool answered = false;
  // The portal's request pattern, its failure trace included.
  m_services.process->RunSideRequest(
      event, trace, " : SendRequest fail", er, [&](const ExchangeResult& r) {
        // A transport failure is only logged; another status is no answer.
        if (r.failed) {
          WriteLog(0, kLogError, "%s:%s", callback, r.errorText.c_str());
          return;
        }
        // A non-200 status neither logs nor calls onReply, so the call returns false.
        if (r.status != 200) return;
        answered = true;
        onReply(r.body);
      });
  return answered;
}

bool GameLine::CheckGameConfig() {
  std::string why;
  const std::optional<GameRequest> req = BuildGameConfigRequest(Inputs(), why);
  return Exchange("CProcess::CheckGameConfig", "CheckGameConfig", "checkGameConfigAsync",
                  "CProcess::CheckGameCallBack", req, why,
                  [this](const std::string& body) { ApplyConfigReply(body); });
}

void GameLine::ApplyConfigReply(const std::string& body) {
  const GameConfigRead read = ReadGameConfig(body, m_services.process->Deploy().portalDataKey);
  LogNotes(kConfigReader, read.notes);
  // A failed read marks the controls as hidden by failure and hides them, leaving m_config
  // unchanged.
  if (!read.ok) {
    {
      ScopedProcessLock lock(LockId::GameConfig);
      m_hiddenByFailure = true;
    }
    Post(MSG_GAME_HIDE);
    return;
  }
  GameConfig previous;
  {
    ScopedProcessLock lock(LockId::GameConfig);
    // An unchanged config is skipped only while the controls are not hidden by failure. For
    // example, config A is applied, a bad reply then hides the controls, and A arrives again: the
    // flag lets A through and the controls return.
    if (read.config == m_config && !m_hiddenByFailure) {
      WriteLog(0, kLogInfo, "%s: game config no change.", kConfigReader);
      return;
    }
    // previous takes the old config, so ChooseConfigCodes can compare the exit lists.
    previous = std::exchange(m_config, read.config);
    m_hiddenByFailure = false;
  }
  // The WLAN lock is taken only now that the configuration's is let go.
  const GameControlCodes codes =
      ChooseConfigCodes(previous, read.config, AdapterKind(), [this] { return CurrentSsid(); });
  // The exit list is rebuilt before the show or hide code is posted.
  if (codes.rebuildExits) Post(MSG_INIT_GAME_FILTER_LIST);
  Post(codes.code);
}

bool GameLine::CheckGameAccount() {
  std::string why;
  const std::optional<GameRequest> req = BuildGameAccountRequest(Inputs(), why);
  return Exchange("CProcess::CheckGameAccount", "CheckGameAccount", "checkGameAccountAsync",
                  "CProcess::CheckGameAccountCallBack", req, why, [this](const std::string& body) {
                    const GameAccountRead read =
                        ReadGameAccount(body, m_services.process->Deploy().portalDataKey);
                    LogNotes(kAccountReader, read.notes);
                    // Only a complete answer replaces the record, all of it at once.
                    if (read.ok) m_services.process->SetGameAccountRecord(read.account);
                  });
}

// Returns empty without a wireless service; otherwise the query runs under the WLAN process lock.
std::string GameLine::CurrentSsid() {
  if (!m_services.wifi) return {};
  ScopedProcessLock lock(LockId::Wlan);
  return m_services.wifi->CurrentSsid();
}

std::string GameLine::RecordedSsid() {
  if (!m_services.wifi) return {};
  ScopedProcessLock lock(LockId::Wlan);
  return m_services.wifi->RecordedSsid();
}

// m_config is read under the GameConfig lock for the whole decision, the posts included.
void GameLine::CheckGameControl() {
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::BEGIN CheckGameControl");
  {
    ScopedProcessLock lock(LockId::GameConfig);
    uint32_t code = MSG_GAME_HIDE;
    if (m_config.Usable()) {
      const int adapterType = AdapterKind();
      if (adapterType != 1) {
        code = MSG_GAME_SHOW_WIRED;
      } else if (!m_config.gameSsid.empty()) {
        // With a game SSID on type 1, Enter or Leave is posted first and then
        // MSG_GAME_OUTPUT_SSID; without one, the controls stay hidden.
        const std::string ssid = CurrentSsid();
        Post(ssid.find(m_config.gameSsid) != std::string::npos ? MSG_GAME_SHOW_LEAVE
                                                               : MSG_GAME_SHOW_ENTER);
        code = MSG_GAME_OUTPUT_SSID;
      }
    }
    Post(code);
  }
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::END CheckGameControl");
}

int GameLine::AdapterKind() const {
  // The adapterType service, when given, takes precedence over the process's own adapter type.
  return m_services.adapterType ? m_services.adapterType() : m_services.process->AdapterType();
}

// The config and the failure flag are reset together, so any later reply that differs from the
// empty config is applied.
void GameLine::ForgetConfig() {
  ScopedProcessLock lock(LockId::GameConfig);
  m_config = GameConfig{};
  m_hiddenByFailure = false;
}

GameConfig GameLine::Config() const {
  ScopedProcessLock lock(LockId::GameConfig);
  return m_config;
}

// Read under m_errorMutex, which SwitchLine also holds while clearing and setting the error.
std::string GameLine::SwitchError() const {
  std::scoped_lock lock(m_errorMutex);
  return m_switchError;
}

void GameLine::SwitchLine(int wirelessLineMode) {
  CProcess& p = *m_services.process;
  const int adapterType = AdapterKind();
  if (adapterType != 1) {
    // The wired mode flips from 1 to 2 and from anything else to 1; the storage service saves it
    // when given.
    const int next = p.WiredAuthMode() == 1 ? 2 : 1;
    p.SetWiredAuthMode(next);
    if (m_services.storeWiredAuthMode) m_services.storeWiredAuthMode(next);
    Post(MSG_GAME_WIRED_SWITCH_SUCCEED);
    const EngineState state = p.getState();
    // The cloud learns the new mode only from a new login.
    if (state != EngineState::Idle && state != EngineState::OtherInternet)
      p.endCert(LogoutReason::WiredModeChange);
    return;
  }
  // A copy of the config is taken under its lock, so the connect below runs without holding it.
  const GameConfig config = Config();
  const bool entering = wirelessLineMode == 1;
  {
    // The old error is cleared before connecting, so SwitchError does not show a stale message
    // while this attempt runs.
    std::scoped_lock lock(m_errorMutex);
    m_switchError.clear();
  }
  std::string error;
  bool ok = false;
  if (m_services.wifi) {
    // Entering connects to the game SSID; leaving connects to the common SSID while avoiding the
    // game SSID. Without a wireless service, ok stays false and the failure code is posted with an
    // empty error.
    ok = entering ? m_services.wifi->ConnectSsid(config.gameSsid, "", error)
                  : m_services.wifi->ConnectSsid(config.commonSsid, config.gameSsid, error);
  }
  {
    std::scoped_lock lock(m_errorMutex);
    // At most 127 bytes of the error are kept.
    m_switchError = CutText(error, 127);
  }
  if (entering) {
    Post(ok ? MSG_GAME_WIRELESS_ACCE_SUCCEED : MSG_GAME_WIRELESS_ACCE_FAIL);
  } else {
    Post(ok ? MSG_GAME_WIRELESS_EXIT_SUCCEED : MSG_GAME_WIRELESS_EXIT_FAIL);
  }
}

}  // namespace tarvox
