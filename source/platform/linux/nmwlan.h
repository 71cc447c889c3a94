#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/wlan.h"

namespace tarvox {

// The wireless service through NetworkManager on the system bus.
//
// Mapping: a Wi-Fi device is an interface (its adapter name derives from the
// interface name); an access point's Strength (0-100) is the quality, its
// Frequency (MHz) the centre frequency; the device's Bitrate is the transmit
// rate and the access point's MaxBitrate the receive rate. A network is the
// set of access points with one SSID and mode; its quality is that of the
// strongest. A connect is AddAndActivateConnection2 with the BSSID set, a
// profile that does not connect by itself and lives only as long as the
// connection ("persist": "volatile"), named after the SSID. Forgetting a
// profile touches only connections that this object's sessions made.
class NmWlan final : public WlanAccess {
 public:
  // Empty address: sd-bus's default system bus (DBUS_SYSTEM_BUS_ADDRESS).
  explicit NmWlan(std::string busAddress = {}) : m_busAddress(std::move(busAddress)) {}
  // Unavailable when there is no system bus or NetworkManager is not on it.
  std::unique_ptr<WlanSession> OpenSession(WlanStatus& status) override;

  // The settings paths of the connections Connect made, shared by the
  // sessions (each lives on one thread, several threads may hold one).
  struct MadeConnections {
    std::mutex mutex;
    std::set<std::string> paths;
  };

 private:
  const std::string m_busAddress;
  const std::shared_ptr<MadeConnections> m_made = std::make_shared<MadeConnections>();
};

}  // namespace tarvox
