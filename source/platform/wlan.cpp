/*
 * Converts a six-byte access-point address to and from its text form of colon-separated hex pairs.
 */
#include "platform/wlan.h"

#include <cstdio>

namespace tarvox {

std::string FormatBssid(const Bssid& b) {
  // 17 characters plus the terminator.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", b[0], b[1], b[2], b[3], b[4],
                b[5]);
  return text;
}

bool ParseBssid(const std::string& text, Bssid& out) {
  if (text.size() != 17) return false;
  Bssid b{};
  for (size_t i = 0; i < kBssidLength; ++i) {
    const size_t at = i * 3;
    // The separators sit at 2, 5, 8, 11 and 14, and colons and hyphens may be mixed within one
    // address.
    if (i > 0 && text[at - 1] != ':' && text[at - 1] != '-') return false;
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[at + k];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    b[i] = static_cast<uint8_t>(v);
  }
  out = b;
  return true;
}

}  // namespace tarvox
