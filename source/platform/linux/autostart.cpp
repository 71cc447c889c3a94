/*
 * Builds, reads and removes the per-user desktop autostart entry for a program. DesktopExecValue
 * checks and quotes the path, and AutostartEntry wraps it in a full entry. WriteAutostartEntry
 * writes that entry through a temporary file renamed into place. The folder helpers resolve the
 * XDG user and system locations, and AutostartActive reads them in priority order so the first
 * existing entry decides.
 */
#include "platform/linux/autostart.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "core/paths.h"

namespace tarvox {
namespace {

// Walks the text one encoded character at a time: the lead byte gives the length and the first
// payload bits, and each continuation byte then adds six more bits.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0Fu;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07u;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is invalid rather than read past the end.
    if (i + len > s.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3Fu);
    }
    // Smallest code point each length may carry, indexed by length. The bytes C0 80 decode to 0,
    // which is below kMin[2] = 0x80, so that overlong form fails. Values past 0x10FFFF and the
    // surrogates fail too, for example ED A0 80, which gives 0xD800.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::string> DesktopExecValue(std::string_view program) {
  if (program.empty() || program.front() != '/' || !IsValidUtf8(program)) return std::nullopt;
  // Two passes: first quote the path as one Exec argument, then escape the backslashes for the
  // file's string syntax. For example, /opt/a b$c% becomes "/opt/a b\$c%%" and then "/opt/a
  // b\\$c%%".
  std::string quoted = "\"";
  for (char c : program) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::nullopt;
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // A % starts a field code in an Exec line, so a literal one is written twice.
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

std::optional<std::string> AutostartEntry(std::string_view program) {
  const auto exec = DesktopExecValue(program);
  if (!exec) return std::nullopt;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=TarvoxAssist\n"
         "Comment=Tarvox Wi-Fi login\n"
         "Exec=" +
         *exec +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::string DefaultAutostartDir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/autostart";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
  return home + "/.config/autostart";
}

std::vector<std::string> DefaultSystemAutostartDirs() {
  std::vector<std::string> dirs;
  if (const char* xdg = std::getenv("XDG_CONFIG_DIRS"); xdg && *xdg) {
    const std::string_view list(xdg);
    size_t start = 0;
    while (start <= list.size()) {
      // A missing colon maps to the end of the list, so the last segment is still taken and start
      // then moves past the end, which ends the loop. For example, "/a::b:/c" yields /a/autostart
      // and /c/autostart, and the empty and relative segments are skipped.
      const size_t colon = std::min(list.find(':', start), list.size());
      const std::string_view dir = list.substr(start, colon - start);
      if (!dir.empty() && dir.front() == '/') dirs.push_back(std::string(dir) + "/autostart");
      start = colon + 1;
    }
  }
  if (dirs.empty()) dirs.emplace_back("/etc/xdg/autostart");
  return dirs;
}

AutostartEntryState ReadAutostartEntry(const std::string& dir) {
  std::ifstream in(dir + "/" + kAutostartFileName);
  // A file that cannot be opened counts the same as an absent one.
  if (!in) return AutostartEntryState::Missing;
  std::string line;
  bool inEntry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
      return AutostartEntryState::Disabled;
  }
  return AutostartEntryState::Enabled;
}

bool AutostartActive(const std::string& userDir, const std::vector<std::string>& systemDirs) {
  if (const auto user = ReadAutostartEntry(userDir); user != AutostartEntryState::Missing)
    return user == AutostartEntryState::Enabled;
  for (const auto& dir : systemDirs) {
    if (const auto entry = ReadAutostartEntry(dir); entry != AutostartEntryState::Missing)
      return entry == AutostartEntryState::Enabled;
  }
  return false;
}

bool WriteAutostartEntry(const std::string& dir, std::string_view program) {
  const auto text = AutostartEntry(program);
  if (!text || !MakeDirs(dir, 0700)) return false;
  const std::string path = dir + "/" + kAutostartFileName;
  std::string tmpl = path + ".XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
  // template.
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  // mkostemp creates the file readable by its owner only; the entry is widened to 0644 like an
  // ordinary config file.
  bool ok = ::fchmod(fd, 0644) == 0;
  size_t off = 0;
  while (ok && off < text->size()) {
    const ssize_t n = ::write(fd, text->data() + off, text->size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  // Renaming within the same folder replaces the old entry in one step; on any failure the
  // temporary file is deleted instead.
  if (ok && std::rename(tmp.data(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.data());
  return ok;
}

bool RemoveAutostartEntry(const std::string& dir) {
  const std::string path = dir + "/" + kAutostartFileName;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace tarvox
