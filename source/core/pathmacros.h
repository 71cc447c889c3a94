#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

// The folders that update paths may name. Empty means unknown.
struct SpecialFolders {
  std::string instDir;       // <INSTDIR>: the program folder, with its trailing '/'
  std::string profile;       // <PROFILE>: $HOME
  std::string documents;     // <DOCUMENTS>: XDG documents folder
  std::string desktop;       // <DESKTOP>: XDG desktop folder
  std::string smStartup;     // <SMSTARTUP>: $XDG_CONFIG_HOME/autostart
  std::string appData;       // <APPDATA>: $XDG_CONFIG_HOME
  std::string localAppData;  // <LOCAL_APPDATA>: $XDG_DATA_HOME
};

// Longest folder inserted for a placeholder other than <INSTDIR>.
constexpr size_t kSpecialFolderMax = 259;

// Looks up an environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup ProcessEnvironment();

// The folders from the environment (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME)
// and the user-dirs.dirs file of the XDG config folder. Relative XDG values
// are ignored, as the XDG rules ask.
SpecialFolders LinuxSpecialFolders(const EnvLookup& env, std::string programDir);
// The same for this process and its executable.
SpecialFolders CurrentSpecialFolders();

// Replaces every placeholder by its folder ("<INSTDIR>" ends in '/', the
// others are inserted without a trailing '/'). Placeholders that name
// Windows folders (<WINDIR>, <SYSDIR>, <FONTS>, <PROGRAMFILES>,
// <COMMONFILES>, <STARTMENU>, <SMPROGRAMS>, <SENDTO>, <FAVORITES>), a folder
// that is unknown, and one longer than kSpecialFolderMax make the path
// unusable: nullopt. Inserted folder text is not searched again.
std::optional<std::string> ExpandPathMacros(std::string_view path, const SpecialFolders& folders);
// The same with CurrentSpecialFolders().
std::optional<std::string> ExpandPathMacros(std::string_view path);

}  // namespace tarvox
