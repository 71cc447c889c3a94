#include "core/encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace tarvox {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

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

bool IsUtf8Name(const std::string& name) {
  return strcasecmp(name.c_str(), "UTF-8") == 0 || strcasecmp(name.c_str(), "UTF8") == 0;
}

// Length of the UTF-8 sequence a lead byte starts (1 for a stray byte), so a
// broken character is replaced by one '?' and not one per byte.
size_t Utf8SequenceLength(const char* p, size_t left) {
  const auto lead = static_cast<unsigned char>(*p);
  size_t len = 1;
  if (lead >= 0xC2 && lead <= 0xDF) len = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
  size_t n = 1;
  while (n < len && n < left && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80) ++n;
  return n;
}

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : m_cd(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(m_cd);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

}  // namespace

std::string UrlEncode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsUnreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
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
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = HexValue(hex[i]);
    const int lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::string LocalCodePage() {
  const char* set = nl_langinfo(CODESET);
  if (!set || !*set || std::strcmp(set, "ANSI_X3.4-1968") == 0 || std::strcmp(set, "ASCII") == 0)
    return "UTF-8";
  return set;
}

std::string ConvertCodePage(std::string_view text, const std::string& from, const std::string& to) {
  if (text.empty() || strcasecmp(from.c_str(), to.c_str()) == 0 ||
      (IsUtf8Name(from) && IsUtf8Name(to)))
    return std::string(text);
  const Iconv cd(to, from);
  if (!cd.ok()) return std::string(text);

  std::string out;
  out.reserve(text.size() * 2);
  const bool fromUtf8 = IsUtf8Name(from);
  char* in = const_cast<char*>(text.data());  // iconv takes char** but does not write
  size_t inLeft = text.size();
  char buf[256];
  while (inLeft > 0) {
    char* outPtr = buf;
    size_t outLeft = sizeof buf;
    const size_t r = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buf, static_cast<size_t>(outPtr - buf));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (broken or not representable) and EINVAL (cut off at the end):
    // one '?' for the character, then go on after it.
    const size_t skip = fromUtf8 ? Utf8SequenceLength(in, inLeft) : 1;
    in += skip;
    inLeft -= skip;
    out += '?';
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state of stateful targets.
  char* outPtr = buf;
  size_t outLeft = sizeof buf;
  iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buf, static_cast<size_t>(outPtr - buf));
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
  return std::to_string(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

}  // namespace tarvox
