// Test helper: prints how it received its arguments, for the quoting tests.
//   argvecho echo ARG...   one line per argument: "argv <hex of UTF-8>", then
//                          the same from CommandLineToArgvW as "cl <hex>",
//                          then "password set" or "password unset"
//   argvecho exit N        ends with exit code N
//   argvecho sleep MS      sleeps, then ends with 0
//   argvecho flood N       writes N bytes of 'x'
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Hex(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, utf8.data(), n, nullptr, nullptr);
  std::string out;
  char two[3];
  for (char c : utf8) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  const std::wstring mode = argv[1];
  if (mode == L"exit" && argc > 2) return std::wcstol(argv[2], nullptr, 10);
  if (mode == L"sleep" && argc > 2) {
    Sleep(static_cast<DWORD>(std::wcstol(argv[2], nullptr, 10)));
    return 0;
  }
  if (mode == L"flood" && argc > 2) {
    const long n = std::wcstol(argv[2], nullptr, 10);
    for (long i = 0; i < n; ++i) std::fputc('x', stdout);
    return 0;
  }
  for (int i = 2; i < argc; ++i) std::printf("argv %s\n", Hex(argv[i]).c_str());
  int n = 0;
  wchar_t** cl = CommandLineToArgvW(GetCommandLineW(), &n);
  for (int i = 2; cl != nullptr && i < n; ++i) std::printf("cl %s\n", Hex(cl[i]).c_str());
  LocalFree(cl);
  std::printf("password %s\n", std::getenv("TARVOX_PASSWORD") ? "set" : "unset");
  return 0;
}
