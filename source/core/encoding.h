#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

namespace tarvox {

// Letters, digits and "-_.~" stay, a space becomes '+', every other byte
// becomes %XX with upper-case digits.
std::string UrlEncode(std::string_view text);
// The one encoding of every form and query value we send. Only what could
// change how a body or query splits or decodes is escaped: '&', '=', '+',
// '%', '#', a space (as '+'), control bytes and bytes above 0x7E (as %XX with
// upper-case digits). Everything else goes out byte for byte, because small
// gateways split their query at '&' and '=' without decoding: a MAC keeps its
// colons, an address its dots.
std::string EncodeFormValue(std::string_view value);
// '+' becomes a space and %XX (either case) its byte; a '%' without two hex
// digits after it is kept as it is.
std::string UrlDecode(std::string_view text);

// Two upper-case digits per byte, high nibble first.
std::string BytesToHex(std::string_view bytes);
// Pairs of digits (either case) up to the first character that does not
// complete a pair; an odd last digit is dropped.
std::string HexToBytes(std::string_view hex);

// The locale's character set (nl_langinfo(CODESET)); the plain C locale
// counts as UTF-8 because every text of our own is UTF-8 anyway.
std::string LocalCodePage();

// The language of the user's interface where the system keeps one apart
// from the environment (Windows: its language id, 2052 for zh-CN); 0 where
// the locale variables say it.
int SystemUiLanguageId();

// Converts between two character sets with iconv. A character that the
// target cannot show, or a broken input sequence, becomes '?'. Identical
// sets (or an unknown one) give the text back unchanged.
std::string ConvertCodePage(std::string_view text, const std::string& from, const std::string& to);

// Server texts (UTF-8) to the local code page and back.
std::string Utf8ToAnsi(std::string_view text);
std::string AnsiToUtf8(std::string_view text);

// Address of the terminal address record (network byte order) as "%d.%d.%d.%d".
std::string FormatIpv4(uint32_t addressNetworkOrder);
// The same address as a number whose top byte is the first one written.
inline uint32_t Ipv4HostOrder(uint32_t addressNetworkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&addressNetworkOrder);
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

enum class MacStyle {
  UpperColons,  // "%02X:%02X:%02X:%02X:%02X:%02X"
  LowerColons,  // "%02x:%02x:%02x:%02x:%02x:%02x"
  LowerPlain,   // "%02x%02x%02x%02x%02x%02x"
};
std::string FormatMac(std::span<const unsigned char, 6> mac, MacStyle style);

// Seconds since 1970 as the unsigned decimal of their low 32 bits.
std::string FormatTimestamp(std::time_t seconds);

// The version every request and the update check report.
inline constexpr char kClientVersion[] = "1.1.4.6";
// The application name the requests and update files carry.
inline constexpr char kAppName[] = "TarvoxAssist";

}  // namespace tarvox
