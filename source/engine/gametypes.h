#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvox {

// Field capacities of the game line's records (characters, without the NUL).
constexpr size_t kGameSsidMax = 63;
constexpr size_t kGameHelpUrlMax = 255;
constexpr size_t kGameFilterFieldMax = 63;
constexpr size_t kGameFiltersMax = 4;
// The common line's SSID when the service names a game line but not it.
inline constexpr char kDefaultCommonSsid[] = "Tarvox";

// One exit of the game line: its id (what is saved and sent as filter_id)
// and its name (what the exit list shows), both UTF-8.
struct GameExit {
  std::string id;
  std::string name;
  bool operator==(const GameExit&) const = default;
};

// The network's game-line configuration (g_stGameConfig). Compared and
// replaced as a whole.
struct GameConfig {
  std::string commonSsid;         // acCommonSsidName
  uint32_t gameEnable = 0;        // ulGameEnable
  std::string gameSsid;           // acGameSsidName
  std::string helpUrl;            // acGameHelpUrl
  std::vector<GameExit> filters;  // astFilter, at most four (ulFilterNum)
  bool operator==(const GameConfig&) const = default;
  // The line is usable: enabled, with at least one exit.
  bool Usable() const { return gameEnable > 0 && !filters.empty(); }
};

// What the last account query of the game line told about the account; all
// empty before the first answer and after the network kind changes. Texts
// in the local code page.
struct GameAccount {
  static constexpr size_t kFieldMax = 31;
  std::string account;
  std::string accountType;
  std::string wirelessExpiry;
  std::string wiredExpiry;
  std::string gameExpiry;
  bool operator==(const GameAccount&) const = default;
};

}  // namespace tarvox
