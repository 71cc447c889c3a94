/*
 * Turns raw operating system data into the one-line system description. An os-release text is
 * split into lines and parsed into a key/value map. The name is then chosen from PRETTY_NAME, else
 * NAME plus VERSION, and the bitness is appended. A fixed list decides which kernel machine names
 * count as 64-bit. The Windows version fields pick a name by major and minor version, and by
 * workstation or server.
 */
#include "platform/sysinfo.h"

#include <map>

namespace tarvox {
namespace {

// One value of an os-release file: unquoted, or in single quotes (literal),
// or in double quotes (where a backslash escapes the next character).
// Control characters become spaces, so the text stays one line.
std::string UnquoteOsReleaseValue(std::string_view v) {
  std::string out;
  // A lone quote character has size 1 and stays as literal text in the unquoted branch.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    v = v.substr(1, v.size() - 2);
    for (size_t i = 0; i < v.size(); ++i) {
      // The backslash is dropped and the next character kept: "a\"b" gives a"b. A backslash in the
      // last position is kept.
      if (v[i] == '\\' && i + 1 < v.size()) ++i;
      out += v[i];
    }
  } else if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    out = std::string(v.substr(1, v.size() - 2));
  } else {
    out = std::string(v);
  }
  // Tabs and line breaks are control characters too, so they become spaces.
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string DescribeOsRelease(std::string_view osRelease, bool system64Bit) {
  // std::less<> lets get() look keys up by string_view without building a string.
  std::map<std::string, std::string, std::less<>> values;
  size_t pos = 0;
  while (pos < osRelease.size()) {
    size_t end = osRelease.find('\n', pos);
    if (end == std::string_view::npos) end = osRelease.size();
    const std::string line = Trim(osRelease.substr(pos, end - pos));
    // After the last line, pos moves past the end and the loop stops.
    pos = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // A repeated key keeps its last value. Unquoting sees the value before it is trimmed, so
    // NAME="Debian" gives Debian while NAME= "Debian" keeps its quotes.
    values[Trim(std::string_view(line).substr(0, eq))] =
        Trim(UnquoteOsReleaseValue(std::string_view(line).substr(eq + 1)));
  }
  auto get = [&](std::string_view key) -> std::string {
    auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  };
  std::string text = get("PRETTY_NAME");
  // VERSION without NAME is dropped, and VERSION is ignored whenever PRETTY_NAME is set.
  if (text.empty()) {
    text = get("NAME");
    const std::string version = get("VERSION");
    if (!text.empty() && !version.empty()) text += " " + version;
  }
  if (text.empty()) text = "Linux";
  return text + (system64Bit ? ", 64-bit" : ", 32-bit");
}

bool IsMachine64Bit(std::string_view machine) {
  static constexpr std::string_view k64[] = {"x86_64", "aarch64", "arm64",   "ppc64",  "ppc64le",
                                             "s390x",  "riscv64", "mips64",  "sparc64", "ia64",
                                             "alpha",  "loongarch64"};
  // The match is exact and case-sensitive: "i686" and "armv7l" give false.
  for (auto m : k64)
    if (machine == m) return true;
  return false;
}

std::string DescribeWindowsVersion(const WindowsVersion& v) {
  std::string text = kUnknownSystem;
  if (!v.known) return text;
  // Any productType other than 1 is taken as a server.
  const bool workstation = v.productType == 1;
  bool bitness = false;
  switch (v.major) {
    case 4:
      // Major 4 minor 0 is told apart by platform: 2 is NT 4.0, 1 is Windows 95.
      if (v.minor == 0 && v.platformId == 2) text = "Microsoft Windows NT 4.0";
      else if (v.minor == 0 && v.platformId == 1) text = "Microsoft Windows 95";
      else if (v.minor == 10) text = "Microsoft Windows 98";
      else if (v.minor == 90) text = "Microsoft Windows Me";
      break;
    case 5:
      if (v.minor == 0) text = "Microsoft Windows 2000";
      else if (v.minor == 1) text = "Microsoft Windows XP";
      else if (v.minor == 2) {
        // A 5.2 workstation on an x64 processor is XP x64; otherwise the R2 flag picks the server
        // name.
        if (workstation && v.x64Processor) text = "Microsoft Windows XP Professional x64 Edition";
        else if (v.serverR2) text = "Microsoft Windows Server 2003 R2";
        else text = "Microsoft Windows Server 2003";
      }
      break;
    case 6:
      bitness = true;
      if (v.minor == 0)
        text = workstation ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
      else if (v.minor == 1)
        text = workstation ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
      else if (v.minor == 2)
        text = workstation ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
      else if (v.minor == 3)
        text = workstation ? "Microsoft Windows 8.1" : "Microsoft Windows Server 2012 R2";
      break;
    case 10:
      // For majors 6 and 10 the bitness is added even when the minor matched no name, which gives
      // the unknown text followed by ", 64-bit".
      bitness = true;
      if (v.minor == 0)
        text = workstation ? "Microsoft Windows 10"
                           : "Microsoft Windows Server 2016 Technical Preview";
      break;
    default:
      break;
  }
  if (bitness) text += v.system64Bit ? ", 64-bit" : ", 32-bit";
  return text;
}

}  // namespace tarvox
