/*
 * Finds the user's special folders on Linux and replaces folder placeholders in paths with them.
 * LinuxSpecialFolders reads HOME and the XDG variables through an injectable lookup and falls back
 * to folders under the home folder. It reads the desktop and documents entries from
 * user-dirs.dirs. CurrentSpecialFolders supplies the real environment and program folder.
 * ExpandPathMacros then scans a path once, left to right, and either replaces each known
 * placeholder or refuses the whole path.
 */
#include "core/pathmacros.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "core/paths.h"

namespace tarvox {
namespace {

// A lone "/" is kept, so the root never becomes empty.
std::string NoTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// Unset, empty and relative values all give an empty string, which the later steps read as
// unknown.
std::string AbsoluteOrEmpty(const std::optional<std::string>& value) {
  return value && !value->empty() && value->front() == '/' ? NoTrailingSlash(*value)
                                                           : std::string();
}

// One XDG_<NAME>_DIR entry of user-dirs.dirs: a quoted path that is either
// absolute or starts with $HOME.
std::string UserDir(const std::string& configHome, const std::string& home, const char* name) {
  // When the file is missing, the stream is left failed, the loop never runs and the result is
  // empty.
  std::ifstream in(configHome + "/user-dirs.dirs");
  const std::string prefix = std::string("XDG_") + name + "_DIR=\"";
  std::string line;
  std::string found;
  // Every matching line is read, so the last valid entry wins.
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t end = line.find('"', prefix.size());
    if (end == std::string::npos) continue;
    std::string value = line.substr(prefix.size(), end - prefix.size());
    // Only a leading "$HOME" is replaced: "$HOME/Work" with home /home/u gives /home/u/Work.
    // Without a home folder, the entry is skipped.
    if (value.rfind("$HOME", 0) == 0) {
      if (home.empty()) continue;
      value = home + value.substr(5);
    }
    if (!value.empty() && value.front() == '/') found = NoTrailingSlash(value);
  }
  return found;
}

}  // namespace

EnvLookup ProcessEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

SpecialFolders LinuxSpecialFolders(const EnvLookup& env, std::string programDir) {
  SpecialFolders f;
  f.instDir = std::move(programDir);
  // This makes sure the <INSTDIR> text ends in '/', as SpecialFolders states.
  if (!f.instDir.empty() && f.instDir.back() != '/') f.instDir += '/';
  f.profile = AbsoluteOrEmpty(env("HOME"));
  const std::string& home = f.profile;

  f.appData = AbsoluteOrEmpty(env("XDG_CONFIG_HOME"));
  // Without HOME these fallbacks stay empty, and so do the folders derived from them.
  if (f.appData.empty() && !home.empty()) f.appData = home + "/.config";
  f.localAppData = AbsoluteOrEmpty(env("XDG_DATA_HOME"));
  if (f.localAppData.empty() && !home.empty()) f.localAppData = home + "/.local/share";
  if (!f.appData.empty()) f.smStartup = f.appData + "/autostart";

  if (!f.appData.empty()) {
    f.desktop = UserDir(f.appData, home, "DESKTOP");
    f.documents = UserDir(f.appData, home, "DOCUMENTS");
  }
  if (f.desktop.empty() && !home.empty()) f.desktop = home + "/Desktop";
  if (f.documents.empty() && !home.empty()) f.documents = home + "/Documents";
  return f;
}

SpecialFolders CurrentSpecialFolders() {
  return LinuxSpecialFolders(ProcessEnvironment(), ProgramDirectory());
}

std::optional<std::string> ExpandPathMacros(std::string_view path,
                                            const SpecialFolders& folders) {
  // nullptr: a Windows folder with no counterpart here.
  const std::array<std::pair<std::string_view, const std::string*>, 16> table = {{
      {"<INSTDIR>", &folders.instDir},
      {"<WINDIR>", nullptr},
      {"<SYSDIR>", nullptr},
      {"<FONTS>", nullptr},
      {"<PROGRAMFILES>", nullptr},
      {"<COMMONFILES>", nullptr},
      {"<PROFILE>", &folders.profile},
      {"<DOCUMENTS>", &folders.documents},
      {"<DESKTOP>", &folders.desktop},
      {"<STARTMENU>", nullptr},
      {"<SMPROGRAMS>", nullptr},
      {"<SMSTARTUP>", &folders.smStartup},
      {"<SENDTO>", nullptr},
      {"<FAVORITES>", nullptr},
      {"<APPDATA>", &folders.appData},
      {"<LOCAL_APPDATA>", &folders.localAppData},
  }};

  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    bool matched = false;
    if (path[i] == '<') {
      for (const auto& [name, folder] : table) {
        // Each '<' gives at most one match, because every name ends in '>' and so none is a prefix
        // of another.
        if (path.substr(i, name.size()) != name) continue;
        if (!folder || folder->empty()) return std::nullopt;
        // <INSTDIR> is the one folder exempt from the length limit.
        if (folder != &folders.instDir && folder->size() > kSpecialFolderMax) return std::nullopt;
        out += *folder;
        i += name.size();
        matched = true;
        break;
      }
    }
    // Characters that match no placeholder, including the '<' of an unknown name such as "<FOO>",
    // are copied one at a time. Because i only moves through path, inserted folder text is never
    // scanned again: "<APPDATA>/x" with appData /home/u/.config gives /home/u/.config/x.
    if (!matched) out += path[i++];
  }
  return out;
}

std::optional<std::string> ExpandPathMacros(std::string_view path) {
  return ExpandPathMacros(path, CurrentSpecialFolders());
}

}  // namespace tarvox
