#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvox {

// The wireless service: interfaces, the current association, the networks in
// range and their access points, and a connect pinned to one access point.
// The best-hotspot choice and the game line are built on it.

constexpr size_t kBssidLength = 6;
constexpr size_t kSsidMaxBytes = 32;
using Bssid = std::array<uint8_t, kBssidLength>;

enum class WlanInterfaceState : uint8_t { NotReady, Connected, Disconnected, Associating, Other };

struct WlanInterface {
  std::string name;           // braced adapter name, see AdapterGuidName
  std::string interfaceName;  // the system's name, e.g. "wlp2s0"
  std::string description;
  WlanInterfaceState state = WlanInterfaceState::NotReady;
};

// What the adapter is associated with now.
struct WlanAssociation {
  std::string ssid;  // the SSID's bytes (at most 32), not NUL-terminated on air
  Bssid bssid{};
  unsigned quality = 0;       // 0 to 100
  unsigned rxRateKbps = 0;    // receive rate
  unsigned txRateKbps = 0;    // transmit rate
  unsigned frequencyKhz = 0;  // centre frequency, 0 when the service does not say
};

enum class WlanBssType : uint8_t { Infrastructure, Independent, Any };
enum class WlanAuth : uint8_t { Open, SharedKey, Wpa, WpaPsk, Wpa2, Wpa2Psk, Wpa3, Other };
enum class WlanCipher : uint8_t { None, Wep, Tkip, Ccmp, Other };

// One network (an SSID of one BSS type) in range.
struct WlanNetwork {
  std::string ssid;
  WlanBssType bssType = WlanBssType::Infrastructure;
  bool securityEnabled = false;
  WlanAuth auth = WlanAuth::Open;        // default authentication algorithm
  WlanCipher cipher = WlanCipher::None;  // default cipher
  unsigned quality = 0;                  // 0 to 100, of its strongest access point
};

// One access point of a network.
struct WlanBss {
  Bssid bssid{};
  std::string ssid;
  unsigned frequencyKhz = 0;
  unsigned quality = 0;  // 0 to 100
};

// Why a call failed. Unavailable: the service itself cannot be reached (no
// system bus, the service not running); the caller says so once and treats
// the adapter as wired.
enum class WlanError : uint8_t { None, Unavailable, Failed, NotFound, Refused };

struct WlanStatus {
  WlanError error = WlanError::None;
  int code = 0;        // errno value of the failure when there is one
  std::string detail;  // for the log
  bool ok() const { return error == WlanError::None; }
  static WlanStatus Ok() { return {}; }
  static WlanStatus Fail(WlanError e, int errnoCode, std::string why) {
    return {e, errnoCode, std::move(why)};
  }
};

// One conversation with the wireless service, like a client handle: opened
// for one operation, closed when it goes. Not shared between threads.
class WlanSession {
 public:
  virtual ~WlanSession() = default;
  virtual WlanStatus Interfaces(std::vector<WlanInterface>& out) = 0;
  // The association of a connected interface.
  virtual WlanStatus CurrentAssociation(const WlanInterface& iface, WlanAssociation& out) = 0;
  virtual WlanStatus AvailableNetworks(const WlanInterface& iface,
                                       std::vector<WlanNetwork>& out) = 0;
  virtual WlanStatus BssList(const WlanInterface& iface, const WlanNetwork& network,
                             std::vector<WlanBss>& out) = 0;
  // Asks the service to associate with `bssid` of `network`, without leaving
  // a stored profile behind. Returns once the service has taken the request;
  // the association and the address follow later.
  virtual WlanStatus Connect(const WlanInterface& iface, const WlanNetwork& network,
                             const Bssid& bssid) = 0;
  // Forgets a stored profile of that name that a Connect of this client left
  // behind, so the system does not go back to that network by itself. A
  // profile the client did not create (the user's own, whatever its name)
  // and the connection a Connect just made are never touched. NotFound when
  // there is none.
  virtual WlanStatus DeleteProfile(const WlanInterface& iface, const std::string& name) = 0;
};

class WlanAccess {
 public:
  virtual ~WlanAccess() = default;
  // nullptr with the reason in `status` when the service cannot be reached.
  virtual std::unique_ptr<WlanSession> OpenSession(WlanStatus& status) = 0;
};

// "AA:BB:CC:DD:EE:FF", upper case.
std::string FormatBssid(const Bssid& bssid);
// Accepts colons or hyphens, either case; false for anything else.
bool ParseBssid(const std::string& text, Bssid& out);

}  // namespace tarvox
