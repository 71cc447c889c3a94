/*
 * Escapes text for a terminal or a log line by walking it one UTF-8 sequence at a time: control
 * characters become backslash escapes, other valid characters are copied whole, and each invalid
 * byte is either replaced by U+FFFD or copied as is.
 */
#include "core/printable.h"

#include <cstdint>
#include <cstdio>

namespace tarvox {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` and its code
// point, or 0 when it is not one (overlong forms, surrogates and values past
// U+10FFFF included).
size_t DecodeUtf8(std::string_view s, uint32_t& cp) {
  // s must not be empty: the first byte is read before any size check.
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  size_t len = 0;
  uint32_t min = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2, cp = c & 0x1Fu, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, cp = c & 0x0Fu, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, cp = c & 0x07u, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    // Example: bytes C3 A9 give cp = (0x03 << 6) | 0x29 = 0xE9, length 2; bytes E0 80 80 give 0,
    // below min 0x800, and are refused as overlong.
    cp = (cp << 6) | (b(i) & 0x3Fu);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void AppendEscape(std::string& out, uint32_t cp) {
  switch (cp) {
    case '\r':
      out += "\\r";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  char buf[16];
  if (cp < 0x80) {
    std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned>(cp));
  } else {
    std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
  }
  out += buf;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F); }

std::string Escape(std::string_view text, bool replaceInvalid) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t len = DecodeUtf8(text.substr(i), cp);
    if (len == 0) {
      if (replaceInvalid) {
        out += "\xEF\xBF\xBD";
      } else {
        out += text[i];
      }
      // Only one byte is consumed, so a cut sequence E2 82 yields two replacement characters.
      ++i;
      continue;
    }
    if (IsControl(cp)) {
      AppendEscape(out, cp);
    } else {
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

}  // namespace

std::string TerminalText(std::string_view text) { return Escape(text, true); }

std::string LogText(std::string_view text) { return Escape(text, false); }

}  // namespace tarvox
