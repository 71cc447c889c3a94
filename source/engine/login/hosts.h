#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/deploy.h"
#include "engine/enginetypes.h"

namespace tarvox {

// Values a portal redirect or probe leaves behind, each kept within its field.
struct PortalValues {
  static constexpr size_t kHostName = 30;
  static constexpr size_t kHostAddress = 30;
  static constexpr size_t kNasHost = 127;
  static constexpr size_t kNasName = 62;
  static constexpr size_t kUserIp = 30;
  static constexpr size_t kSsid = 30;
  static constexpr size_t kAcIp = 30;
  static constexpr size_t kApMac = 30;
  static constexpr size_t kVlanDigits = 14;

  std::string hostName;     // portal server name (DNS probe) or hostLocal
  std::string hostAddress;  // dotted answer of the DNS probe
  std::string nasHost;      // host[:port] of a portal redirect
  std::string nasName;      // m_portalNasName (wlanacname)
  std::string userIp;       // wlanuserip
  std::string ssid;
  std::string acIp;         // wlanacip
  int32_t vlan = 0;
  std::string apMac;        // wlanapmac
};

// True when a redirect (Location) or a page (body) leads to a Tarvox portal;
// stores what the address carries. Parameters the address lacks keep their
// previous values.
bool ParsePortalRedirect(std::string_view location, std::string_view body, PortalValues& pv);

// True when a redirect or page leads to the gateway's login.
bool IsWifiDogRedirect(std::string_view location, std::string_view body);

// The first address in a page: after leading CR/LF, from the first "<html"
// if there is one, the first run of letters (and [\]^_`) followed by "://"
// and everything up to a single quote, cut at maxLen characters.
std::string ExtractFirstAddress(std::string_view body, size_t maxLen);

// What host selection looks at; a snapshot the engine takes under its lock.
struct HostState {
  NetKind netType = NetKind::Unknown;
  NetKind lastNetType = NetKind::Unknown;
  std::string cloud;  // m_cloud
  bool fallback = false;
  bool cloudMode = false;  // test run mode
  PortalValues portal;
  DeploySettings deploy;
};

bool IsWifiDogAuth(const HostState& s);
bool IsPortalAuth(const HostState& s);
bool IsPortalNet(const HostState& s);

std::string LoginHost(const HostState& s);
std::string LoginHostNoPort(const HostState& s);
std::string PortalHost(const HostState& s);
std::string PortalNasHost(const HostState& s);
std::string DownloadHost(const HostState& s);
std::string MobileApiHost(const HostState& s);
// On a portal network: the address with the download server's name replaced
// by DownloadHost; false (and out untouched) otherwise.
bool ReplaceDownloadHost(const HostState& s, std::string_view address, std::string& out);
std::string DefaultCloudHost(const HostState& s);
// The host of the cloud requests: m_cloud, or the login server's fallback
// address when the fallback flag is set and m_cloud is the login server.
std::string CloudRequestHost(const HostState& s);
// Hosts of checkPortalNet and the Internet probes, honouring the fallback flag.
std::string CheckPortalNetHost(const HostState& s);
std::string NetTestHost(const HostState& s);

}  // namespace tarvox
