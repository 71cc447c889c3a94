#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/sim/simwlan.h"

namespace tarvox {

// The simulated platform when TARVOX_SIM_PLATFORM names a file (which also
// puts the file store back in place of the system's password store), else
// nullptr: the first step of every system's CreatePlatform.
std::unique_ptr<Platform> SimPlatformFromEnvironment();

// What a simulation file describes. The file is JSON:
//   {
//     "adapters": [
//       {"interface": "wlan0",                    // name derives from it unless "name" is given
//        "name": "{...}",                         // optional, taken as it stands
//        "description": "Sim Wi-Fi (Wireless)",
//        "mac": "02:00:00:00:00:01", "dhcp": true,
//        "ip": "127.20.0.2", "mask": "255.255.255.0",
//        "gateway": "127.20.0.1", "dns": "127.20.0.1",
//        "connection": "Tarvox"}                  // connection name, optional
//     ],
//     "system": "Debian GNU/Linux 12 (bookworm), 64-bit",   // optional
//     "freeDiskBytes": 5000000000                           // optional
//   }
// Missing or malformed values read as empty or 0 (malformed ones are logged).
struct SimState {
  struct SimAdapter {
    Adapter adapter;
    std::string connection;
  };
  std::vector<SimAdapter> adapters;
  std::string system;
  std::optional<uint64_t> freeDiskBytes;
};
// nullopt when the text is not a JSON object.
std::optional<SimState> ParseSimState(const std::string& json);

// The simulated platform used by the demo and the tests: adapters and
// addresses come from the simulation file, which is read again at every
// call, and every watch reports a change when the file is written or
// replaced. Everything the client asks the system to do is recorded instead,
// so tests can look at it.
class SimPlatform final : public Platform {
 public:
  explicit SimPlatform(std::string path);
  ~SimPlatform() override;

  const char* Name() const override { return "sim"; }
  // Scan results and association from the adapters' "wlan" objects; see
  // SimWlan for the form and for what a connect does to the file.
  WlanAccess& Wlan() override { return m_wlan; }

  std::vector<Adapter> GetAdapters() override;
  std::unique_ptr<AddressWatch> WatchAddresses() override;

  bool FlushDnsCache() override;
  std::optional<std::string> GetConnectionName(std::string_view adapterName) override;

  // Events come from EmitPowerEvent, delivered on the thread that calls it.
  std::unique_ptr<PowerMonitor> WatchPower(std::function<void(PowerEvent)> onEvent) override;

  bool OpenUrl(const std::string& target) override;
  // The simulated machine starts nothing; it remembers what it was asked.
  bool StartProgram(const std::vector<std::string>& argv) override;
  std::vector<std::vector<std::string>> startedPrograms() const;
  // Runs nothing either: records the argument list (in startedPrograms) and
  // answers what setProgramRun gave (by default: finished, exit code 0, no
  // output); a program that is no path of an executable file did not start.
  ProgramRun RunProgram(const std::vector<std::string>& argv, const RunLimits& limits) override;
  void setProgramRun(const ProgramRun& run);
  bool SetAutoRun(bool on) override;
  std::optional<bool> AutoRunEnabled() override;

  std::string SystemDescription() override;
  std::optional<uint64_t> FreeDiskBytes(const std::string& path) override;
  void TrimMemory() override;

  // Drivers and records for tests. EmitPowerEvent calls every live monitor's
  // callback in turn; a callback must not call it again.
  void EmitPowerEvent(PowerEvent event);
  int flushCount() const;
  std::vector<std::string> openedTargets() const;
  std::optional<bool> autoRun() const;
  int trimCount() const;
  const std::string& path() const { return m_path; }

  struct Monitors;

 private:
  SimState Load() const;

  const std::string m_path;
  std::shared_ptr<Monitors> m_monitors;
  SimWlan m_wlan;
  mutable std::mutex m_mutex;  // guards the records below
  int m_flushes = 0;
  int m_trims = 0;
  std::vector<std::string> m_opened;
  std::vector<std::vector<std::string>> m_started;
  std::optional<bool> m_autoRun;
  std::optional<ProgramRun> m_programRun;
};

}  // namespace tarvox
