#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
// The system-wide folders, most important first: autostart under each
// absolute folder of $XDG_CONFIG_DIRS, else /etc/xdg/autostart.
std::vector<std::string> DefaultSystemAutostartDirs();

// What dir/TarvoxAssist.desktop says: no entry, an entry that starts the
// program, or one that a desktop skips (Hidden=true or
// X-GNOME-Autostart-enabled=false).
enum class AutostartEntryState { Missing, Enabled, Disabled };
AutostartEntryState ReadAutostartEntry(const std::string& dir);

// Whether the session starts the program: the user's entry decides when it
// exists (it hides a system-wide one of the same name), else the first
// system-wide entry found.
bool AutostartActive(const std::string& userDir, const std::vector<std::string>& systemDirs);

// Writes dir/TarvoxAssist.desktop (creating dir, replacing the file
// atomically) or removes it; removing a missing entry succeeds.
bool WriteAutostartEntry(const std::string& dir, std::string_view program);
bool RemoveAutostartEntry(const std::string& dir);

}  // namespace tarvox
