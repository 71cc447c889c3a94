#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/windows/autorun.h"
#include "platform/windows/winwlan.h"

namespace tarvox {

struct WindowsPlatformOptions {
  bool includeVirtualAdapters = false;
  RunKeys runKeys;          // tests use a key of their own
  std::string programPath;  // empty: this executable
};

// IP Helper, the WLAN API, the shell, the registry and the Credential
// Manager. Every call opens what it needs and closes it again, so any thread
// may call any method.
class WindowsPlatform final : public Platform {
 public:
  explicit WindowsPlatform(WindowsPlatformOptions options = {});

  const char* Name() const override { return "windows"; }
  WlanAccess& Wlan() override { return m_wlan; }

  std::vector<Adapter> GetAdapters() override;
  std::unique_ptr<AddressWatch> WatchAddresses() override;

  bool FlushDnsCache() override;
  std::optional<std::string> GetConnectionName(std::string_view adapterName) override;

  std::unique_ptr<PowerMonitor> WatchPower(std::function<void(PowerEvent)> onEvent) override;

  bool OpenUrl(const std::string& target) override;
  bool StartProgram(const std::vector<std::string>& argv) override;
  ProgramRun RunProgram(const std::vector<std::string>& argv, const RunLimits& limits) override;
  bool SetAutoRun(bool on) override;
  std::optional<bool> AutoRunEnabled() override;

  std::string SystemDescription() override;
  std::optional<uint64_t> FreeDiskBytes(const std::string& path) override;
  void TrimMemory() override;

 private:
  const WindowsPlatformOptions m_options;
  WindowsWlan m_wlan;
};

// The targets ShellExecuteW is given: http(s) URLs as IsOpenableTarget has
// them, and local documents by drive path ("C:\...") or file:///C:/... URL,
// of the kinds the client opens (logs, text, web pages, help). Never a
// program or script, never a network share (\\host\share would reach out).
bool IsOpenableWindowsTarget(std::string_view target);

// The Windows version as the system description wants it, read with
// RtlGetVersion (which, unlike GetVersionEx, does not lie to programs
// without a compatibility manifest).
WindowsVersion ReadWindowsVersion();

}  // namespace tarvox
