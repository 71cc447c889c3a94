#include <windows.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "core/encoding.h"

namespace tarvox {
namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A code page number for the names the client uses (iconv's spelling, as
// on Linux); 0 when unknown.
UINT CodePageOf(const std::string& name) {
  const std::string n = Upper(name);
  if (n == "UTF-8" || n == "UTF8") return CP_UTF8;
  if (n == "GBK" || n == "GB2312" || n == "CP936") return 936;
  if (n == "GB18030") return 54936;
  if (n == "BIG5" || n == "CP950") return 950;
  if (n == "ISO-8859-1" || n == "LATIN1") return 28591;
  if (n == "ASCII" || n == "US-ASCII") return 20127;
  if (n.rfind("CP", 0) == 0 && n.size() > 2) return static_cast<UINT>(std::strtoul(n.c_str() + 2, nullptr, 10));
  return 0;
}

}  // namespace

int SystemUiLanguageId() { return GetUserDefaultUILanguage(); }

// Texts inside the program are UTF-8 on Windows too and become UTF-16 at
// each call of the system: the ANSI code page (GetACP) would lose every
// character it lacks, such as a server's Chinese text on a Western system.
std::string LocalCodePage() { return "UTF-8"; }

std::string ConvertCodePage(std::string_view text, const std::string& from, const std::string& to) {
  const UINT source = CodePageOf(from);
  const UINT target = CodePageOf(to);
  if (text.empty() || source == 0 || target == 0 || source == target) return std::string(text);
  const int wide = MultiByteToWideChar(source, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  if (wide <= 0) return std::string(text);
  std::wstring utf16(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(source, 0, text.data(), static_cast<int>(text.size()), utf16.data(), wide);
  // What the target cannot hold becomes '?', as a broken character does.
  for (wchar_t& c : utf16)
    if (c == 0xFFFD) c = L'?';
  const int bytes =
      WideCharToMultiByte(target, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::string(text);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(target, 0, utf16.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace tarvox
