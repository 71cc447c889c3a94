#pragma once

// Runs a Windows program of the build with an argument vector and returns
// what it printed and its exit code (for a crashed program, the
// exception's code).
#include <windows.h>

#include <string>
#include <vector>

namespace tarvox::test {

struct ProgramRun {
  bool started = false;
  DWORD exitCode = 0;
  DWORD pid = 0;
  std::string output;  // standard output
};

inline std::wstring WideOf(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(),
                                    static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return wide;
}

// A build path as Windows names it: the build's own paths are Linux ones,
// which Wine shows on drive Z:.
inline std::string WindowsPathOf(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) c = c == '/' ? '\\' : c;
  return path;
}

// Test arguments only: quoted whole, none holds a quote or ends in a
// backslash.
inline ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args) {
  ProgramRun run;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return run;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const std::string exe = WindowsPathOf(program);
  std::wstring line = L"\"" + WideOf(exe) + L"\"";
  for (const std::string& a : args) line += L" \"" + WideOf(a) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi{};
  run.started = CreateProcessW(WideOf(exe).c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                               nullptr, nullptr, &si, &pi) != 0;
  CloseHandle(writeEnd);
  if (run.started) {
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) run.output.append(buffer, n);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &run.exitCode);
    run.pid = pi.dwProcessId;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return run;
}

}  // namespace tarvox::test
