/*
 * Encodes and decodes the text pieces that requests and displays need. These are percent encoding
 * for URLs and form values and its decoding, hex in both directions, wrappers for code page
 * conversion, and formatting of IPv4 addresses, MAC addresses and timestamps. Each function builds
 * a fresh string, and there is no shared state.
 */
#include "core/encoding.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvox {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// -1 lets callers test both digits of a pair before using either.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

}  // namespace

std::string UrlEncode(std::string_view text) {
  std::string out;
  // Reserves for the worst case of three output bytes per input byte.
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Unsigned, so c >> 4 and c & 15 index kUpperHex within 0..15 for bytes above 0x7F.
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      // "a b&" gives "a+b%26".
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    }
  }
  return out;
}

std::string EncodeFormValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out += '+';
    } else if (c < 0x20 || c > 0x7E || c == '&' || c == '=' || c == '+' || c == '%' ||
               c == '#') {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      // Skips the two digits just consumed.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string BytesToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += kUpperHex[c >> 4];
    out += kUpperHex[c & 15];
  }
  return out;
}

std::string HexToBytes(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  // Stops at the first pair holding a non-hex digit: "0A1G" gives one byte, 0x0A, and "ABC" also
  // gives one byte.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view text) {
  return ConvertCodePage(text, "UTF-8", LocalCodePage());
}

std::string AnsiToUtf8(std::string_view text) {
  return ConvertCodePage(text, LocalCodePage(), "UTF-8");
}

std::string FormatIpv4(uint32_t addressNetworkOrder) {
  unsigned char b[4];
  std::memcpy(b, &addressNetworkOrder, sizeof b);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
  return buf;
}

std::string FormatMac(std::span<const unsigned char, 6> mac, MacStyle style) {
  // Only UpperColons uses upper-case digits; both other styles use lower case.
  const char* digits = style == MacStyle::UpperColons ? kUpperHex : "0123456789abcdef";
  const bool colons = style != MacStyle::LowerPlain;
  std::string out;
  for (size_t i = 0; i < mac.size(); ++i) {
    if (colons && i > 0) out += ':';
    out += digits[mac[i] >> 4];
    out += digits[mac[i] & 15];
  }
  return out;
}

std::string FormatTimestamp(std::time_t seconds) {
  // Keeps the low 32 bits: 4294967296 gives "0", and a negative time wraps to a large number.
  return std::to_string(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

}  // namespace tarvox
