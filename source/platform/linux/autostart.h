#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

constexpr char kAutostartFileName[] = "TarvoxAssist.desktop";

// The Exec= value that starts exactly `program`: the path in double quotes
// with ", `, $ and \ escaped, % doubled, and every backslash then escaped
// again as the desktop file's string syntax requires. nullopt for a path a
// desktop file cannot carry (not absolute, not UTF-8, control characters).
std::optional<std::string> DesktopExecValue(std::string_view program);

// The whole autostart entry for program.
std::optional<std::string> AutostartEntry(std::string_view program);

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::string DefaultAutostartDir();

// Writes dir/TarvoxAssist.desktop (creating dir, replacing the file
// atomically) or removes it; removing a missing entry succeeds.
bool WriteAutostartEntry(const std::string& dir, std::string_view program);
bool RemoveAutostartEntry(const std::string& dir);

}  // namespace tarvox
