#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <rapidjson/fwd.h>

#include "platform/wlan.h"

namespace tarvox {

// The wireless service of the simulated platform, from the "wlan" object of
// each adapter in the simulation file:
//   "wlan": {
//     "state": "connected",               // else "disconnected", "associating",
//                                         // "notready"; default: connected
//                                         // when "current" is given
//     "current": {"ssid": "Tarvox", "bssid": "02:5A:1C:00:00:01", "quality": 60,
//                 "txRate": 54000, "rxRate": 54000, "mhz": 2412},   // kbit/s, MHz
//     "networks": [
//       {"ssid": "Tarvox", "security": "open",   // "wep", "wpa-psk", "wpa2-psk", "wpa3"
//        "bssType": "infrastructure",          // or "independent"
//        "quality": 70,                        // default: its strongest BSS
//        "bss": [{"bssid": "02:5A:1C:00:00:02", "mhz": 5180, "quality": 70,
//                 "adapter": {"ip": "...", "gateway": "..."}}]}   // optional, see below
//     ],
//     "profiles": ["Tarvox"],                // the user's saved profiles, by name
//     "clientProfiles": ["Tarvox"],          // profiles our connects left, by name
//     "refuseConnect": false
//   }
// A top-level "wlanService": false makes the service unavailable.
//
// A connect rewrites the file the way the system would change: the adapter
// is associated with the chosen BSS ("current", state connected), the
// addresses in the BSS's "adapter" object (ip, mask, gateway, dns) replace
// the adapter's, and the request is appended to "connects" as
// {"ssid", "bssid"}, and the SSID to "clientProfiles". The address watch
// sees the rewrite as a change. DeleteProfile removes a name from
// "clientProfiles" only (never from the user's "profiles") and appends it to
// "deletedProfiles".
class SimWlan final : public WlanAccess {
 public:
  explicit SimWlan(std::string path) : m_path(std::move(path)) {}
  std::unique_ptr<WlanSession> OpenSession(WlanStatus& status) override;

  // Reads the file, lets `change` edit the parsed root and writes it back
  // (replacing the file) when `change` returns true; one rewrite at a time.
  WlanStatus Rewrite(const std::function<bool(rapidjson::Document& root)>& change);

 private:
  const std::string m_path;
  std::mutex m_writeMutex;
};

}  // namespace tarvox
