#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "core/encoding.h"

namespace tarvox {
namespace {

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

int SystemUiLanguageId() { return 0; }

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

}  // namespace tarvox
