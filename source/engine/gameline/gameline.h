#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/stringtable.h"
#include "engine/engineio.h"
#include "engine/gametypes.h"
#include "engine/login/hosts.h"
#include "engine/login/replies.h"

namespace tarvox {

class CProcess;

// What the game line needs of the wireless service. Both calls come from
// game-line worker threads and from the window's handling of 1450.
class GameLineWifi {
 public:
  virtual ~GameLineWifi() = default;
  // The SSID the engine's adapter is associated with now; empty when none
  // (STAWlanQuery).
  virtual std::string CurrentSsid() = 0;
  // The SSID the last query left in the shared WLAN status record, without
  // asking the wireless service again (called under the WLAN lock).
  virtual std::string RecordedSsid() { return CurrentSsid(); }
  // Moves the engine's adapter to the best hotspot whose SSID contains
  // `wanted` and not `avoided` (empty: nothing avoided). False with the
  // failing step's text for the user in `error` (ConnectSsid).
  virtual bool ConnectSsid(const std::string& wanted, const std::string& avoided,
                           std::string& error) = 0;
};

class WlanAccess;

// The game line's view of the system's wireless service, for the engine's
// adapter (named anew by `adapterName` at each call).
class WlanGameLineWifi : public GameLineWifi {
 public:
  WlanGameLineWifi(WlanAccess& wlan, std::function<std::string()> adapterName)
      : m_wlan(wlan), m_adapterName(std::move(adapterName)) {}
  std::string CurrentSsid() override;
  std::string RecordedSsid() override;
  bool ConnectSsid(const std::string& wanted, const std::string& avoided,
                   std::string& error) override;

 private:
  WlanAccess& m_wlan;
  std::function<std::string()> m_adapterName;
};

// ---- Replies (pure) ----

struct GameConfigRead {
  bool ok = false;
  GameConfig config;
  std::vector<ReplyNote> notes;
};
// The protected getGameConfig reply. More than four exits are cut at four
// (noted); a reply without game_filter has no exits.
GameConfigRead ReadGameConfig(const std::string& body, const std::string& dataKey);

struct GameAccountRead {
  bool ok = false;
  GameAccount account;
  std::vector<ReplyNote> notes;
};
// The protected getGameAccount reply; ok only when every member is there.
GameAccountRead ReadGameAccount(const std::string& body, const std::string& dataKey);

// The same readers over the reply's inner JSON, once unprotected.
GameConfigRead ReadGameConfigInner(const std::string& innerJson);
GameAccountRead ReadGameAccountInner(const std::string& innerJson);

// ---- Requests (pure) ----

// What a game-line request is built from, copied from the engine.
struct GameRequestInputs {
  HostState hosts;
  std::array<unsigned char, 6> mac{};
  uint32_t ip = 0;  // network order
  std::string gatewayId;
  std::string nasName;   // the portal's
  int adapterType = 0;   // g_adapterType: 1 wireless, 2 wired
  std::string userName;  // UTF-8
  std::string password;
  std::time_t now = 0;
  std::string gameSignKey;
  std::string dataKey;
};

struct GameRequest {
  std::string url;
  std::string params;   // the signed parameter string before protection
  std::string logText;  // the same for the log (secrets blanked)
  std::string body;     // "data=" + protected text
};

// The service's host: the login server (the portal on a portal network),
// or its fallback address once names failed and the login host is the
// configured one.
std::string GameServiceHost(const HostState& hosts);

// getGameConfig; nullopt when the request must not be sent (why in `why`).
std::optional<GameRequest> BuildGameConfigRequest(const GameRequestInputs& in, std::string& why);
// getGameAccount; nullopt when the request must not be sent.
std::optional<GameRequest> BuildGameAccountRequest(const GameRequestInputs& in, std::string& why);

// ---- Decisions (pure) ----

// The code a configuration reply posts, and whether the exit list is
// rebuilt first. `currentSsid` is asked only when needed.
struct GameControlCodes {
  bool rebuildExits = false;
  uint32_t code = 0;
};
GameControlCodes ChooseConfigCodes(const GameConfig& previous, const GameConfig& current,
                                   int adapterType,
                                   const std::function<std::string()>& currentSsid);

// Why the game button may not switch now; nullopt: it may.
// `wirelessLineMode`: 1 common line, 2 game line.
std::optional<StringId> GameSwitchRefusal(const GameConfig& config, int adapterType,
                                          int wirelessLineMode);

// The game line of one engine: the configuration and account requests, the
// controls the window shows, and the switch between the lines.
//
// Threads: every operation runs on the calling thread; the login controller
// calls them on short-lived worker threads (and CheckGameControl inside its
// sequences). The configuration lives under the game-configuration lock;
// the WLAN lock is only ever taken inside it or after it was let go.
// Requests go through the engine's request pattern (the request lock is held
// from the send until the reply has been handled).
class GameLine {
 public:
  struct Services {
    CProcess* process = nullptr;
    EngineSink* sink = nullptr;
    GameLineWifi* wifi = nullptr;  // null: no wireless service
    // g_adapterType; null: the engine's (CProcess::AdapterType), which is
    // what the front ends use, so the requests and the switch agree with the
    // login.
    std::function<int()> adapterType;
    // Writes WiredAuthMode of Config.ini ("%d").
    std::function<void(int)> storeWiredAuthMode;
    std::function<std::time_t()> clock;  // default: time()
  };
  explicit GameLine(Services services);

  // The two requests; true when the request was sent and answered.
  bool CheckGameConfig();
  bool CheckGameAccount();
  // Posts the code that makes the window show the right game controls.
  void CheckGameControl();
  // The switch worker: enters or leaves the game line.
  void SwitchLine(int wirelessLineMode);

  // Forgets the configuration (the network is gone).
  void ForgetConfig();
  GameConfig Config() const;
  // The text of the last failed wireless switch (for the user).
  std::string SwitchError() const;
  // The current SSID as the wireless service tells it, under the WLAN lock.
  std::string CurrentSsid();
  // The SSID the last query recorded (what 1450 reports), under the WLAN
  // lock; the wireless service is not asked again.
  std::string RecordedSsid();

  // Builds the request inputs from the engine's values now.
  GameRequestInputs Inputs() const;

 private:
  void Post(uint32_t code);
  int AdapterKind() const;
  // One request of the game line in the engine's request pattern; true when
  // it was sent and answered with status 200 (then `onReply` has run).
  bool Exchange(const char* name, const char* event, const char* trace, const char* callback,
                const std::optional<GameRequest>& req, const std::string& why,
                const std::function<void(const std::string&)>& onReply);
  void ApplyConfigReply(const std::string& body);

  Services m_services;
  // Under the game-configuration lock.
  GameConfig m_config;
  // A bad reply hid the controls: the next good one shows them again even
  // when the configuration did not change.
  bool m_hiddenByFailure = false;
  mutable std::mutex m_errorMutex;
  std::string m_switchError;
};

}  // namespace tarvox
