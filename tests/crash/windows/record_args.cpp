// A stand-in crash reporter: writes the arguments it was started with, as
// the C runtime splits its command line, one a line (UTF-8), to the file
// that TARVOX_RECORD_ARGS names.
#include <windows.h>
#include <shellapi.h>

#include <string>

int main() {
  wchar_t record[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"TARVOX_RECORD_ARGS", record, MAX_PATH) == 0) return 2;
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::string text;
  for (int i = 1; i < argc; ++i) {
    char buffer[2048];
    const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, buffer, sizeof buffer, nullptr,
                                      nullptr);
    if (n > 0) text += std::string(buffer) + "\n";
  }
  LocalFree(argv);
  // Written under another name first, so a reader never sees half of it.
  const std::wstring temp = std::wstring(record) + L".tmp";
  const HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(h);
  return MoveFileExW(temp.c_str(), record, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
