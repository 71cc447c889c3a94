#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/netconfig.h"
#include "platform/linux/nmwlan.h"
#include "platform/platform.h"

namespace tarvox {

// Where the Linux platform looks. The defaults are the system's; tests point
// them at fixtures and a private bus.
struct LinuxPlatformOptions {
  bool includeVirtualAdapters = false;
  // Empty: sd-bus's default, which honours DBUS_SYSTEM_BUS_ADDRESS.
  std::string systemBusAddress;
  // Read in order for the DNS server when systemd-resolved does not know it.
  std::vector<std::string> resolvConfPaths = {"/etc/resolv.conf",
                                              "/run/systemd/resolve/resolv.conf"};
  std::string networkdStateDir = "/run/systemd/netif";
  std::string hwdbPath;  // empty: the system's hardware database
  std::vector<std::string> osReleasePaths = {"/etc/os-release", "/usr/lib/os-release"};
  std::string autostartDir;           // empty: $XDG_CONFIG_HOME/autostart
  // Entries for every user, only ever removed; nullopt: $XDG_CONFIG_DIRS.
  std::optional<std::vector<std::string>> systemAutostartDirs;
  std::string programPath;            // empty: this executable
  std::string opener = "xdg-open";    // gets the target as its only argument
};

// Adapter table from rtnetlink, sysfs (libudev) and the hardware database;
// DHCP flag and DNS server from NetworkManager, systemd-networkd and
// systemd-resolved when they run, else from the routes and resolv.conf;
// everything else over sd-bus and XDG files. Every call opens what it needs
// and closes it again, so any thread may call any method.
class LinuxPlatform final : public Platform {
 public:
  explicit LinuxPlatform(LinuxPlatformOptions options = {});

  const char* Name() const override { return "linux"; }
  WlanAccess& Wlan() override { return m_wlan; }

  std::vector<Adapter> GetAdapters() override;
  std::unique_ptr<AddressWatch> WatchAddresses() override;

  bool FlushDnsCache() override;
  std::optional<std::string> GetConnectionName(std::string_view adapterName) override;
  std::optional<std::string> GetRepairConnection(std::string_view adapterName) override;

  std::unique_ptr<PowerMonitor> WatchPower(std::function<void(PowerEvent)> onEvent) override;

  bool OpenUrl(const std::string& target) override;
  bool StartProgram(const std::vector<std::string>& argv) override;
  ProgramRun RunProgram(const std::vector<std::string>& argv, const RunLimits& limits) override;
  bool SetAutoRun(bool on) override;
  std::optional<bool> AutoRunEnabled() override;

  std::string SystemDescription() override;
  std::optional<uint64_t> FreeDiskBytes(const std::string& path) override;
  void TrimMemory() override;

  const LinuxPlatformOptions& options() const { return m_options; }

 private:
  // NetworkManager's view of the adapter's interface; nullopt when there is
  // no such interface or no system bus.
  std::optional<NmDevice> ManagedDevice(std::string_view adapterName);
  std::string userAutostartDir() const;
  std::vector<std::string> systemAutostartDirs() const;

  const LinuxPlatformOptions m_options;
  std::atomic<bool> m_noBusLogged{false};
  NmWlan m_wlan;
};

}  // namespace tarvox
