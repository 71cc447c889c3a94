#pragma once

#include <memory>

#include "core/inistore.h"
#include "platform/adapters.h"
#include "platform/netservices.h"
#include "platform/power.h"
#include "platform/shell.h"
#include "platform/sysinfo.h"
#include "platform/wlan.h"

namespace tarvox {

// Everything the client needs from the operating system, in one object.
// Methods may be called from any thread unless an interface says otherwise.
class Platform : public AdapterTable,
                 public NetworkServices,
                 public PowerEvents,
                 public Shell,
                 public SystemInfo {
 public:
  ~Platform() override = default;
  virtual const char* Name() const = 0;  // "linux", "windows" or "sim"
  // The wireless service; lives as long as the platform.
  virtual WlanAccess& Wlan() = 0;
};

// [Platform] of Config.ini.
struct PlatformSettings {
  // List software interfaces (veth, bridges, tun, VPN links) as adapters the
  // user can choose, described by their framing ("Ethernet") instead of
  // "Virtual". For containers and test namespaces, whose only way out is one.
  bool includeVirtualAdapters = false;
};
PlatformSettings LoadPlatformSettings(const IniFile& config);

// The environment variable that switches to the simulated platform; its
// value is the path of the simulation file.
constexpr char kSimPlatformEnv[] = "TARVOX_SIM_PLATFORM";

// The simulated platform when TARVOX_SIM_PLATFORM names a file, else the
// real one for this system. The real one also registers the Secret Service
// credential store (RegisterPlatformCredentialStore); the simulated one
// leaves the 0600 file store in place, so demos never touch a real keyring.
std::unique_ptr<Platform> CreatePlatform(const PlatformSettings& settings = {});

}  // namespace tarvox
