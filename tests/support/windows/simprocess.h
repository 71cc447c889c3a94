#pragma once

// Under Wine a Windows test starts tarvox-sim as a program of the Linux
// side: Wine runs a Linux executable named in CreateProcessW as a Linux
// process, but hands it neither our pipes nor a process handle that tells
// when it ends. So the simulator writes its READY line to a file
// (--ready-file) and is ended through its control endpoint (/shutdown);
// paths it is given are translated to the Linux side's names.
#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"

#ifndef TARVOX_SOURCE_DIR
#error "TARVOX_SOURCE_DIR must name the source tree"
#endif

namespace tarvox::test {

// The Linux name of a Windows path, from Wine's own export; empty on a
// Windows that is not Wine (where no tarvox-sim can run).
inline std::string LinuxPathOf(const std::string& windowsPath) {
  using Convert = char*(__cdecl*)(LPCWSTR);
  static const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  std::wstring wide(windowsPath.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, windowsPath.c_str(), -1, wide.data(),
                                    static_cast<int>(wide.size()));
  if (n <= 0) return {};
  char* unixName = convert(wide.c_str());
  if (unixName == nullptr) return {};
  std::string out(unixName);
  HeapFree(GetProcessHeap(), 0, unixName);
  return out;
}

inline std::string ControlCall(const std::string& hostPort, const char* method,
                               const std::string& path, const std::string& body);

class SimProcess {
 public:
  std::string Start(const std::string& scenarioFile, const std::vector<std::string>& extraArgs,
                    std::chrono::seconds limit, std::string& why) {
    const std::string scenario = LinuxPathOf(scenarioFile);
    const std::string readyFile = m_dir.file("ready.txt");
    const std::string ready = LinuxPathOf(readyFile);
    if (scenario.empty() || ready.empty()) {
      why = "tarvox-sim runs only under Wine (no Linux path for " + scenarioFile + ")";
      return {};
    }
    const std::string sim = std::string(TARVOX_SOURCE_DIR) + "/tools/tarvox-sim/tarvox-sim";
    std::vector<std::string> args = {sim, "--scenario", scenario, "--ready-file", ready};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // Test arguments only (paths, addresses, options): quoted whole, and
    // none holds a quote of its own.
    std::string line = "Z:\\usr\\bin\\python3";
    for (const std::string& a : args) line += " \"" + a + "\"";
    std::wstring wide(line.size() + 1, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, wide.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
      why = "tarvox-sim could not be started (error " + std::to_string(GetLastError()) + ")";
      return {};
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    m_started = true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(readyFile, std::ios::binary);
      std::string text;
      if (in && std::getline(in, text) && text.rfind("READY ", 0) == 0) return text.substr(6);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    why = "tarvox-sim said nothing ready within " + std::to_string(limit.count()) + " s";
    return {};
  }

  bool Stop(const std::string& control, std::chrono::seconds grace) {
    if (!m_started) return true;
    m_started = false;
    if (control.empty()) return false;
    ControlCall(control, "POST", "/shutdown", "");
    // Ended once its control endpoint no longer answers.
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
      if (ControlCall(control, "GET", "/health", "").empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  TempDir m_dir;
  bool m_started = false;
};

}  // namespace tarvox::test
