/*
 * Implements the wireless session interface on NetworkManager's D-Bus API. NmWlan::OpenSession
 * opens the system bus, confirms NetworkManager owns its name, and gives each session the
 * MadeConnections record shared by all sessions of one NmWlan. A session caches Wi-Fi device paths
 * (filled by Interfaces, or lazily through Device) and one adapter's access points (filled by
 * ReadAccessPoints, reused by BssList and Connect while the adapter matches). Connect records the
 * settings path of each connection it adds, and DeleteProfile deletes only recorded ones, pruning
 * those NetworkManager no longer lists.
 */
#include "platform/linux/nmwlan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "core/log.h"
#include "platform/adapters.h"
#include "platform/linux/dbus.h"

namespace tarvox {
namespace {

constexpr char kNm[] = "org.freedesktop.NetworkManager";
constexpr char kNmPath[] = "/org/freedesktop/NetworkManager";
constexpr char kSettingsPath[] = "/org/freedesktop/NetworkManager/Settings";
constexpr char kSettingsIface[] = "org.freedesktop.NetworkManager.Settings";
constexpr char kConnectionIface[] = "org.freedesktop.NetworkManager.Settings.Connection";
constexpr char kDeviceIface[] = "org.freedesktop.NetworkManager.Device";
constexpr char kWirelessIface[] = "org.freedesktop.NetworkManager.Device.Wireless";
constexpr char kApIface[] = "org.freedesktop.NetworkManager.AccessPoint";
constexpr char kActiveIface[] = "org.freedesktop.NetworkManager.Connection.Active";
constexpr char kPropertiesIface[] = "org.freedesktop.DBus.Properties";

constexpr uint32_t kDeviceTypeWifi = 2;
constexpr uint32_t kApModeAdhoc = 1;
constexpr uint32_t kApFlagPrivacy = 0x1;
constexpr uint32_t kKeyMgmtPsk = 0x100;
constexpr uint32_t kKeyMgmt8021x = 0x200;
constexpr uint32_t kKeyMgmtSae = 0x400;

// Maps device states by value: 100 to Connected, 30 to Disconnected, 40 through 90 to Associating,
// 20 or below to NotReady, and anything else, e.g. 25 or 110, to Other.
WlanInterfaceState StateOf(uint32_t nmState) {
  if (nmState == 100) return WlanInterfaceState::Connected;
  if (nmState == 30) return WlanInterfaceState::Disconnected;
  if (nmState >= 40 && nmState <= 90) return WlanInterfaceState::Associating;
  if (nmState <= 20) return WlanInterfaceState::NotReady;
  return WlanInterfaceState::Other;
}

// The status code is the errno without its sign, e.g. r = -13 gives 13; the message joins the
// failing step's name with the bus error's description.
WlanStatus BusFailure(const dbus::Error& error, int r, const char* what) {
  return WlanStatus::Fail(WlanError::Failed, r < 0 ? -r : r,
                          std::string(what) + ": " + error.describe(r));
}

// The properties of an access point that the choice needs.
struct AccessPoint {
  std::string path;
  std::string ssid;
  Bssid bssid{};
  // False when HwAddress was missing or did not parse; such access points are left out of BssList
  // and never matched by Connect.
  bool bssidValid = false;
  uint32_t strength = 0;
  uint32_t frequencyMhz = 0;
  uint32_t maxBitrate = 0;
  uint32_t flags = 0;
  uint32_t wpaFlags = 0;
  uint32_t rsnFlags = 0;
  // Only kApModeAdhoc makes a network Independent; this default and every other value count as
  // Infrastructure.
  uint32_t mode = 2;
};

// Reads a variant holding one unsigned value of type y or u.
bool ReadUnsignedVariant(sd_bus_message* m, const char* contents, uint32_t& out) {
  // Types other than u and y are skipped and still count as success, leaving out unchanged; a y
  // value is widened, e.g. byte 75 gives 75.
  if (std::strcmp(contents, "u") == 0) return Systemd().sd_bus_message_read(m, "v", "u", &out) > 0;
  if (std::strcmp(contents, "y") == 0) {
    uint8_t b = 0;
    if (Systemd().sd_bus_message_read(m, "v", "y", &b) <= 0) return false;
    out = b;
    return true;
  }
  return Systemd().sd_bus_message_skip(m, "v") >= 0;
}

class NmSession final : public WlanSession {
 public:
  // m_made is shared with the NmWlan and its other sessions, so a connection made here can be
  // forgotten by a later session.
  NmSession(dbus::Bus bus, std::shared_ptr<NmWlan::MadeConnections> made)
      : m_bus(std::move(bus)), m_made(std::move(made)) {}

  WlanStatus Interfaces(std::vector<WlanInterface>& out) override {
    out.clear();
    // m_devices is rebuilt from scratch, so a device no longer listed stops resolving.
    m_devices.clear();
    dbus::Error error;
    sd_bus_message* raw = nullptr;
    const int r = Systemd().sd_bus_call_method(m_bus.get(), kNm, kNmPath, kNm, "GetDevices",
                                               error.get(), &raw, "");
    dbus::Message reply(raw);
    if (r < 0) return BusFailure(error, r, "GetDevices");
    std::vector<std::string> paths;
    if (!ReadPaths(reply.get(), paths))
      return WlanStatus::Fail(WlanError::Failed, EBADMSG, "GetDevices: bad reply");
    for (const auto& path : paths) {
      uint32_t type = 0;
      // A device whose type cannot be read is skipped like a non-Wi-Fi one.
      if (!GetUnsigned(path.c_str(), kDeviceIface, "DeviceType", type) || type != kDeviceTypeWifi)
        continue;
      const auto name = dbus::GetTextProperty(m_bus.get(), kNm, path.c_str(), kDeviceIface,
                                              "Interface", "s", nullptr);
      if (!name || name->empty()) continue;
      uint32_t state = 0;
      // A failed State read leaves 0, which StateOf reports as NotReady.
      GetUnsigned(path.c_str(), kDeviceIface, "State", state);
      WlanInterface iface;
      iface.interfaceName = *name;
      iface.name = AdapterGuidName(*name);
      iface.description = *name + " (Wireless)";
      iface.state = StateOf(state);
      // Keyed by the derived adapter name, the value later calls pass back as WlanInterface::name.
      m_devices[iface.name] = path;
      out.push_back(std::move(iface));
    }
    return WlanStatus::Ok();
  }

  WlanStatus CurrentAssociation(const WlanInterface& iface, WlanAssociation& out) override {
    const std::string* device = Device(iface);
    if (!device) return WlanStatus::Fail(WlanError::NotFound, ENODEV, "no such Wi-Fi device");
    std::string why;
    const auto apPath = dbus::GetTextProperty(m_bus.get(), kNm, device->c_str(), kWirelessIface,
                                              "ActiveAccessPoint", "o", &why);
    if (!apPath) return WlanStatus::Fail(WlanError::Failed, EIO, "ActiveAccessPoint: " + why);
    // A path of "/" means no access point and is reported as ENOTCONN rather than as a read error.
    if (*apPath == "/") return WlanStatus::Fail(WlanError::Failed, ENOTCONN, "not associated");
    AccessPoint ap;
    if (!ReadAccessPoint(*apPath, ap))
      return WlanStatus::Fail(WlanError::Failed, EIO, "cannot read " + *apPath);
    uint32_t bitrate = 0;
    // An unreadable Bitrate leaves the transmit rate 0. The frequency goes from MHz to kHz below,
    // e.g. 2437 becomes 2437000.
    GetUnsigned(device->c_str(), kWirelessIface, "Bitrate", bitrate);
    out = WlanAssociation{};
    out.ssid = ap.ssid;
    out.bssid = ap.bssid;
    out.quality = std::min<uint32_t>(ap.strength, 100);
    out.txRateKbps = bitrate;
    out.rxRateKbps = ap.maxBitrate;
    out.frequencyKhz = ap.frequencyMhz * 1000;
    return WlanStatus::Ok();
  }

  WlanStatus AvailableNetworks(const WlanInterface& iface, std::vector<WlanNetwork>& out) override {
    out.clear();
    // Always rereads the access points; BssList and Connect then reuse this list for the same
    // adapter.
    const WlanStatus s = ReadAccessPoints(iface);
    if (!s.ok()) return s;
    // One network per SSID and mode, in the order their first access point
    // was listed.
    for (const auto& ap : m_aps) {
      const WlanBssType type =
          ap.mode == kApModeAdhoc ? WlanBssType::Independent : WlanBssType::Infrastructure;
      WlanNetwork* network = nullptr;
      // A linear search keeps the order of first appearance. With two access points of one SSID at
      // strengths 40 and 70, one network results with quality 70, its security taken from the
      // first one seen.
      for (auto& n : out)
        if (n.ssid == ap.ssid && n.bssType == type) network = &n;
      if (!network) {
        WlanNetwork n;
        n.ssid = ap.ssid;
        n.bssType = type;
        SetSecurity(ap, n);
        out.push_back(std::move(n));
        network = &out.back();
      }
      network->quality = std::max<unsigned>(network->quality, std::min<uint32_t>(ap.strength, 100));
    }
    return WlanStatus::Ok();
  }

  WlanStatus BssList(const WlanInterface& iface, const WlanNetwork& network,
                     std::vector<WlanBss>& out) override {
    out.clear();
    // Reuses the list read by AvailableNetworks for this adapter instead of asking again, so the
    // BSS list matches the networks just shown.
    if (m_apsOf != iface.name) {
      const WlanStatus s = ReadAccessPoints(iface);
      if (!s.ok()) return s;
    }
    for (const auto& ap : m_aps) {
      const WlanBssType type =
          ap.mode == kApModeAdhoc ? WlanBssType::Independent : WlanBssType::Infrastructure;
      if (ap.ssid != network.ssid || type != network.bssType || !ap.bssidValid) continue;
      WlanBss b;
      b.bssid = ap.bssid;
      b.ssid = ap.ssid;
      b.frequencyKhz = ap.frequencyMhz * 1000;
      b.quality = std::min<uint32_t>(ap.strength, 100);
      out.push_back(std::move(b));
    }
    return WlanStatus::Ok();
  }

  WlanStatus Connect(const WlanInterface& iface, const WlanNetwork& network,
                     const Bssid& bssid) override {
    const std::string* device = Device(iface);
    if (!device) return WlanStatus::Fail(WlanError::NotFound, ENODEV, "no such Wi-Fi device");
    // If the read fails or nothing matches, apPath stays "/" and no particular access point is
    // named; with several matches the last one listed wins.
    if (m_apsOf != iface.name) ReadAccessPoints(iface);
    std::string apPath = "/";
    for (const auto& ap : m_aps)
      if (ap.bssidValid && ap.bssid == bssid && ap.ssid == network.ssid) apPath = ap.path;

    sd_bus_message* raw = nullptr;
    // Built step by step: settings a{sa{sv}}, then device and access point paths, then the options
    // dictionary. Each append runs only while r is non-negative, so the first failure is the one
    // reported.
    int r = Systemd().sd_bus_message_new_method_call(m_bus.get(), &raw, kNm, kNmPath, kNm,
                                                     "AddAndActivateConnection2");
    dbus::Message call(raw);
    if (r < 0) return WlanStatus::Fail(WlanError::Failed, -r, "cannot build the connect request");
    r = AppendSettings(call.get(), network, bssid);
    if (r >= 0)
      r = Systemd().sd_bus_message_append(call.get(), "oo", device->c_str(), apPath.c_str());
    // Gone with the connection: nothing is stored that could bring the
    // adapter back to this network by itself.
    if (r >= 0)
      r = Systemd().sd_bus_message_append(call.get(), "a{sv}", 1, "persist", "s", "volatile");
    if (r < 0) return WlanStatus::Fail(WlanError::Failed, -r, "cannot build the connect request");
    dbus::Error error;
    raw = nullptr;
    r = Systemd().sd_bus_call(m_bus.get(), call.get(), 0, error.get(), &raw);
    dbus::Message reply(raw);
    if (r < 0) {
      // The generic D-Bus access error and NetworkManager's permission error both become Refused
      // with EACCES; other failures keep Failed with the bus errno.
      const bool refused =
          Systemd().sd_bus_error_has_name(error.get(), SD_BUS_ERROR_ACCESS_DENIED) ||
          Systemd().sd_bus_error_has_name(error.get(),
                                          "org.freedesktop.NetworkManager.PermissionDenied");
      WlanStatus s = BusFailure(error, r, "AddAndActivateConnection2");
      if (refused) {
        s.error = WlanError::Refused;
        s.code = EACCES;
      }
      return s;
    }
    const char* made = nullptr;
    // The reply holds the new settings path, recorded under the shared mutex so any session may
    // delete it later. If it cannot be read the connection goes unrecorded, but Ok is still
    // returned.
    if (Systemd().sd_bus_message_read(reply.get(), "o", &made) > 0 && made != nullptr) {
      std::scoped_lock lock(m_made->mutex);
      m_made->paths.insert(made);
    }
    WriteLog(0, kLogInfo, "NmWlan: connecting %s to %s.", iface.interfaceName.c_str(),
             FormatBssid(bssid).c_str());
    return WlanStatus::Ok();
  }

  // Only a connection this client made is ever deleted: a saved profile of
  // the user's that happens to carry the same name (an SSID anyone can
  // announce) is theirs. The connections Connect makes are volatile and go
  // with the link, so normally nothing is left to forget.
  WlanStatus DeleteProfile(const WlanInterface& iface, const std::string& name) override {
    const std::string* device = Device(iface);
    // The settings path of the device's current connection, if any; it is spared below so the live
    // link is not torn down.
    std::string activeConnection;
    if (device) {
      const auto active = dbus::GetTextProperty(m_bus.get(), kNm, device->c_str(), kDeviceIface,
                                                "ActiveConnection", "o", nullptr);
      if (active && *active != "/") {
        if (auto c = dbus::GetTextProperty(m_bus.get(), kNm, active->c_str(), kActiveIface,
                                           "Connection", "o", nullptr))
          activeConnection = *c;
      }
    }
    std::vector<std::string> ours;
    {
      // Copied so the mutex is not held across the bus calls below.
      std::scoped_lock lock(m_made->mutex);
      ours.assign(m_made->paths.begin(), m_made->paths.end());
    }
    dbus::Error error;
    sd_bus_message* raw = nullptr;
    int r = Systemd().sd_bus_call_method(m_bus.get(), kNm, kSettingsPath, kSettingsIface,
                                         "ListConnections", error.get(), &raw, "");
    dbus::Message reply(raw);
    if (r < 0) return BusFailure(error, r, "ListConnections");
    std::vector<std::string> paths;
    if (!ReadPaths(reply.get(), paths))
      return WlanStatus::Fail(WlanError::Failed, EBADMSG, "ListConnections: bad reply");
    bool deleted = false;
    for (const auto& path : ours) {
      const bool stored = std::find(paths.begin(), paths.end(), path) != paths.end();
      if (!stored) {
        // Gone with its link; a later connection may reuse the path.
        std::scoped_lock lock(m_made->mutex);
        m_made->paths.erase(path);
        continue;
      }
      if (path == activeConnection) continue;  // the link just made
      std::map<std::string, std::string> values;
      // A connection whose settings cannot be read is skipped, not treated as an error.
      if (!ConnectionValues(path, values)) continue;
      // Only Wi-Fi connections whose id equals name qualify; Connect names them after the SSID.
      // operator[] yields an empty string for a missing key, which fails both tests.
      if (values["type"] != "802-11-wireless" || values["id"] != name) continue;
      dbus::Error deleteError;
      raw = nullptr;
      r = Systemd().sd_bus_call_method(m_bus.get(), kNm, path.c_str(), kConnectionIface, "Delete",
                                       deleteError.get(), &raw, "");
      dbus::Message done(raw);
      // The first failed Delete ends the call; paths handled before it stay deleted and erased.
      if (r < 0) return BusFailure(deleteError, r, "Delete");
      {
        std::scoped_lock lock(m_made->mutex);
        m_made->paths.erase(path);
      }
      deleted = true;
    }
    // NotFound when no recorded, stored, inactive connection matched, including when nothing was
    // recorded at all.
    return deleted ? WlanStatus::Ok()
                   : WlanStatus::Fail(WlanError::NotFound, ENOENT, "no profile of ours " + name);
  }

 private:
  // With no devices known yet, Interfaces runs once to fill m_devices. The returned pointer points
  // into m_devices and stays valid only until Interfaces rebuilds it.
  const std::string* Device(const WlanInterface& iface) {
    if (m_devices.empty()) {
      std::vector<WlanInterface> ignored;
      Interfaces(ignored);
    }
    const auto it = m_devices.find(iface.name);
    return it == m_devices.end() ? nullptr : &it->second;
  }

  // Reads object paths until sd_bus_message_read returns 0 at the array's end; a negative return
  // means a malformed reply.
  static bool ReadPaths(sd_bus_message* m, std::vector<std::string>& out) {
    if (Systemd().sd_bus_message_enter_container(m, 'a', "o") <= 0) return false;
    const char* path = nullptr;
    int r = 0;
    while ((r = Systemd().sd_bus_message_read(m, "o", &path)) > 0) out.emplace_back(path);
    return r >= 0;
  }

  // Properties.Get answers a single variant whose type peek reveals. Anything but u or y fails
  // here rather than being skipped, so out is set only on success.
  bool GetUnsigned(const char* path, const char* iface, const char* member, uint32_t& out) {
    dbus::Error error;
    sd_bus_message* raw = nullptr;
    if (Systemd().sd_bus_call_method(m_bus.get(), kNm, path, kPropertiesIface, "Get", error.get(),
                                     &raw, "ss", iface, member) < 0)
      return false;
    dbus::Message reply(raw);
    const char* contents = nullptr;
    if (Systemd().sd_bus_message_peek_type(reply.get(), nullptr, &contents) <= 0 || !contents)
      return false;
    if (std::strcmp(contents, "u") != 0 && std::strcmp(contents, "y") != 0) return false;
    return ReadUnsignedVariant(reply.get(), contents, out);
  }

  WlanStatus ReadAccessPoints(const WlanInterface& iface) {
    // Cleared first so a failure leaves no stale list labelled with the adapter; m_apsOf is set
    // only after a complete read.
    m_aps.clear();
    m_apsOf.clear();
    const std::string* device = Device(iface);
    if (!device) return WlanStatus::Fail(WlanError::NotFound, ENODEV, "no such Wi-Fi device");
    dbus::Error error;
    sd_bus_message* raw = nullptr;
    const int r = Systemd().sd_bus_call_method(m_bus.get(), kNm, device->c_str(), kWirelessIface,
                                               "GetAllAccessPoints", error.get(), &raw, "");
    dbus::Message reply(raw);
    if (r < 0) return BusFailure(error, r, "GetAllAccessPoints");
    std::vector<std::string> paths;
    if (!ReadPaths(reply.get(), paths))
      return WlanStatus::Fail(WlanError::Failed, EBADMSG, "GetAllAccessPoints: bad reply");
    for (const auto& path : paths) {
      AccessPoint ap;
      // An access point whose properties cannot be read or parsed is dropped rather than failing
      // the whole scan.
      if (ReadAccessPoint(path, ap)) m_aps.push_back(std::move(ap));
    }
    m_apsOf = iface.name;
    return WlanStatus::Ok();
  }

  bool ReadAccessPoint(const std::string& path, AccessPoint& ap) {
    dbus::Error error;
    sd_bus_message* raw = nullptr;
    if (Systemd().sd_bus_call_method(m_bus.get(), kNm, path.c_str(), kPropertiesIface, "GetAll",
                                     error.get(), &raw, "s", kApIface) < 0)
      return false;
    dbus::Message reply(raw);
    sd_bus_message* m = reply.get();
    ap.path = path;
    // Each a{sv} entry is matched by key and variant type; unknown keys and unexpected types are
    // skipped, and any read error rejects the whole access point.
    if (Systemd().sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return false;
    while (Systemd().sd_bus_message_enter_container(m, 'e', "sv") > 0) {
      const char* key = nullptr;
      const char* contents = nullptr;
      if (Systemd().sd_bus_message_read(m, "s", &key) <= 0 ||
          Systemd().sd_bus_message_peek_type(m, nullptr, &contents) <= 0 || !contents)
        return false;
      const std::string k = key;
      if (k == "Ssid" && std::strcmp(contents, "ay") == 0) {
        const void* bytes = nullptr;
        size_t size = 0;
        if (Systemd().sd_bus_message_enter_container(m, 'v', "ay") <= 0 ||
            Systemd().sd_bus_message_read_array(m, 'y', &bytes, &size) < 0)
          return false;
        // Copied by its length: an SSID may hold any byte, NUL included.
        ap.ssid.assign(static_cast<const char*>(bytes), std::min(size, kSsidMaxBytes));
        // Leaves the variant entered above; the exit at the loop's end leaves the dictionary
        // entry.
        Systemd().sd_bus_message_exit_container(m);
      } else if (k == "HwAddress" && std::strcmp(contents, "s") == 0) {
        const char* text = nullptr;
        if (Systemd().sd_bus_message_read(m, "v", "s", &text) <= 0) return false;
        // A text that ParseBssid rejects leaves bssidValid false rather than failing the read.
        ap.bssidValid = text && ParseBssid(text, ap.bssid);
      } else if (k == "Strength") {
        if (!ReadUnsignedVariant(m, contents, ap.strength)) return false;
      } else if (k == "Frequency") {
        if (!ReadUnsignedVariant(m, contents, ap.frequencyMhz)) return false;
      } else if (k == "MaxBitrate") {
        if (!ReadUnsignedVariant(m, contents, ap.maxBitrate)) return false;
      } else if (k == "Flags") {
        if (!ReadUnsignedVariant(m, contents, ap.flags)) return false;
      } else if (k == "WpaFlags") {
        if (!ReadUnsignedVariant(m, contents, ap.wpaFlags)) return false;
      } else if (k == "RsnFlags") {
        if (!ReadUnsignedVariant(m, contents, ap.rsnFlags)) return false;
      } else if (k == "Mode") {
        if (!ReadUnsignedVariant(m, contents, ap.mode)) return false;
      } else if (Systemd().sd_bus_message_skip(m, "v") < 0) {
        return false;
      }
      Systemd().sd_bus_message_exit_container(m);
    }
    return true;
  }

  // Checks from strongest to weakest: RSN SAE, RSN PSK, RSN 802.1X, WPA PSK, WPA 802.1X. Other WPA
  // or RSN bits give Other, and the privacy flag alone gives WEP with Open auth. E.g. rsnFlags
  // 0x500 (PSK plus SAE bits) reports Wpa3 with CCMP.
  static void SetSecurity(const AccessPoint& ap, WlanNetwork& n) {
    n.securityEnabled = (ap.flags & kApFlagPrivacy) != 0 || ap.wpaFlags != 0 || ap.rsnFlags != 0;
    n.cipher = WlanCipher::None;
    n.auth = WlanAuth::Open;
    if ((ap.rsnFlags & kKeyMgmtSae) != 0) {
      n.auth = WlanAuth::Wpa3;
      n.cipher = WlanCipher::Ccmp;
    } else if ((ap.rsnFlags & kKeyMgmtPsk) != 0) {
      n.auth = WlanAuth::Wpa2Psk;
      n.cipher = WlanCipher::Ccmp;
    } else if ((ap.rsnFlags & kKeyMgmt8021x) != 0) {
      n.auth = WlanAuth::Wpa2;
      n.cipher = WlanCipher::Ccmp;
    } else if ((ap.wpaFlags & kKeyMgmtPsk) != 0) {
      n.auth = WlanAuth::WpaPsk;
      n.cipher = WlanCipher::Tkip;
    } else if ((ap.wpaFlags & kKeyMgmt8021x) != 0) {
      n.auth = WlanAuth::Wpa;
      n.cipher = WlanCipher::Tkip;
    } else if (ap.wpaFlags != 0 || ap.rsnFlags != 0) {
      n.auth = WlanAuth::Other;
      n.cipher = WlanCipher::Other;
    } else if ((ap.flags & kApFlagPrivacy) != 0) {
      n.cipher = WlanCipher::Wep;
    }
  }

  // a{sa{sv}}: the connection and its Wi-Fi settings, open, pinned to the BSSID.
  static int AppendSettings(sd_bus_message* m, const WlanNetwork& network, const Bssid& bssid) {
    // The connection id is the SSID, which is what DeleteProfile compares with the profile name.
    const std::string id = network.ssid;
    const char* mode = network.bssType == WlanBssType::Independent ? "adhoc" : "infrastructure";
    // Each open is matched by a close: the first close ends the connection entry, and the last
    // three end the Wi-Fi a{sv}, its entry and the outer array. The first negative r skips every
    // later step and is returned.
    int r = Systemd().sd_bus_message_open_container(m, 'a', "{sa{sv}}");
    if (r >= 0) r = Systemd().sd_bus_message_open_container(m, 'e', "sa{sv}");
    if (r >= 0) r = Systemd().sd_bus_message_append(m, "s", "connection");
    if (r >= 0)
      r = Systemd().sd_bus_message_append(m, "a{sv}", 3, "id", "s", id.c_str(), "type", "s",
                                          "802-11-wireless", "autoconnect", "b", 0);
    if (r >= 0) r = Systemd().sd_bus_message_close_container(m);
    if (r >= 0) r = Systemd().sd_bus_message_open_container(m, 'e', "sa{sv}");
    if (r >= 0) r = Systemd().sd_bus_message_append(m, "s", "802-11-wireless");
    if (r >= 0) r = Systemd().sd_bus_message_open_container(m, 'a', "{sv}");
    // SSID and BSSID go in as byte arrays, so an SSID with any byte, NUL included, passes through
    // intact.
    if (r >= 0) r = AppendBytes(m, "ssid", network.ssid.data(), network.ssid.size());
    if (r >= 0) r = AppendBytes(m, "bssid", bssid.data(), bssid.size());
    if (r >= 0) r = Systemd().sd_bus_message_append(m, "{sv}", "mode", "s", mode);
    if (r >= 0) r = Systemd().sd_bus_message_close_container(m);
    if (r >= 0) r = Systemd().sd_bus_message_close_container(m);
    if (r >= 0) r = Systemd().sd_bus_message_close_container(m);
    return r;
  }

  // Appends one {key: variant ay} entry and returns the first negative sd-bus result, or the last
  // non-negative one.
  static int AppendBytes(sd_bus_message* m, const char* key, const void* data, size_t size) {
    int r = Systemd().sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = Systemd().sd_bus_message_append(m, "s", key);
    if (r >= 0) r = Systemd().sd_bus_message_open_container(m, 'v', "ay");
    if (r >= 0) r = Systemd().sd_bus_message_append_array(m, 'y', data, size);
    if (r >= 0) r = Systemd().sd_bus_message_close_container(m);
    if (r >= 0) r = Systemd().sd_bus_message_close_container(m);
    return r;
  }

  // The text values of the "connection" group of a stored connection.
  bool ConnectionValues(const std::string& path, std::map<std::string, std::string>& out) {
    dbus::Error error;
    sd_bus_message* raw = nullptr;
    if (Systemd().sd_bus_call_method(m_bus.get(), kNm, path.c_str(), kConnectionIface,
                                     "GetSettings", error.get(), &raw, "") < 0)
      return false;
    dbus::Message reply(raw);
    sd_bus_message* m = reply.get();
    // Only the "connection" group is entered, and other groups are skipped whole; non-string
    // values are skipped, and a null string reads as empty.
    if (Systemd().sd_bus_message_enter_container(m, 'a', "{sa{sv}}") <= 0) return false;
    while (Systemd().sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
      const char* group = nullptr;
      if (Systemd().sd_bus_message_read(m, "s", &group) <= 0) return false;
      if (std::strcmp(group, "connection") != 0) {
        if (Systemd().sd_bus_message_skip(m, "a{sv}") < 0) return false;
      } else {
        if (Systemd().sd_bus_message_enter_container(m, 'a', "{sv}") <= 0) return false;
        while (Systemd().sd_bus_message_enter_container(m, 'e', "sv") > 0) {
          const char* key = nullptr;
          const char* contents = nullptr;
          if (Systemd().sd_bus_message_read(m, "s", &key) <= 0 ||
              Systemd().sd_bus_message_peek_type(m, nullptr, &contents) <= 0)
            return false;
          if (contents && std::strcmp(contents, "s") == 0) {
            const char* value = nullptr;
            if (Systemd().sd_bus_message_read(m, "v", "s", &value) <= 0) return false;
            out[key] = value ? value : "";
          } else if (Systemd().sd_bus_message_skip(m, "v") < 0) {
            return false;
          }
          Systemd().sd_bus_message_exit_container(m);
        }
        Systemd().sd_bus_message_exit_container(m);
      }
      Systemd().sd_bus_message_exit_container(m);
    }
    return true;
  }

  dbus::Bus m_bus;
  std::map<std::string, std::string> m_devices;  // adapter name -> device path
  // Access points of the adapter named in m_apsOf; empty after a failed read.
  std::vector<AccessPoint> m_aps;
  std::string m_apsOf;  // the adapter name m_aps belongs to
  std::shared_ptr<NmWlan::MadeConnections> m_made;
};

}  // namespace

// Returns null with Unavailable when no system bus opens, or when NameHasOwner does not confirm
// NetworkManager holds its name, including when that check itself fails.
std::unique_ptr<WlanSession> NmWlan::OpenSession(WlanStatus& status) {
  std::string why;
  dbus::Bus bus = dbus::Open(dbus::BusKind::System, m_busAddress, &why);
  if (!bus) {
    status = WlanStatus::Fail(WlanError::Unavailable, ENOENT, "no system bus (" + why + ")");
    return nullptr;
  }
  dbus::Error error;
  sd_bus_message* raw = nullptr;
  const int r = Systemd().sd_bus_call_method(bus.get(), "org.freedesktop.DBus",
                                             "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                             "NameHasOwner", error.get(), &raw, "s", kNm);
  dbus::Message reply(raw);
  int owned = 0;
  if (r < 0 || Systemd().sd_bus_message_read(reply.get(), "b", &owned) <= 0 || !owned) {
    status = WlanStatus::Fail(WlanError::Unavailable, ENOENT, "NetworkManager is not running");
    return nullptr;
  }
  status = WlanStatus::Ok();
  // The session gets the same m_made as every other session of this NmWlan.
  return std::make_unique<NmSession>(std::move(bus), m_made);
}

}  // namespace tarvox
