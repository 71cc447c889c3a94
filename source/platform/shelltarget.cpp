/*
 * Decides which targets may be passed to the opener: control bytes are checked over the whole text
 * first, then the scheme or the leading slash.
 */
#include <cctype>

#include "platform/shell.h"

namespace tarvox {
namespace {

// Only s is lowercased, so prefix must be written in lowercase.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

bool IsOpenableTarget(std::string_view target) {
  if (target.empty()) return false;
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
  }
  for (std::string_view scheme : {"http://", "https://"})
    if (StartsWithNoCase(target, scheme))
      return target.size() > scheme.size() && target.find(' ') == std::string_view::npos;
  if (StartsWithNoCase(target, "file://")) return target.size() > 7 && target[7] == '/';
  return target.front() == '/';
}

}  // namespace tarvox
