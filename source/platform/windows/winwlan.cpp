/*
 * Adapts the Windows WLAN API to the portable wireless session interface. WindowsWlan::OpenSession
 * opens a client handle through a WlanApi and wraps it in a WindowsWlanSession, which closes the
 * handle when destroyed. Each session method turns the interface name back into a GUID, makes one
 * API call, converts the returned system structures into portable records, and lets ApiMemory free
 * the API's buffer. Connect hands the service a temporary open-network profile and may record its
 * name in the MadeProfiles set that WindowsWlan owns and all its sessions share. DeleteProfile
 * removes only names found in that set, and SystemApi forwards every call to wlanapi.dll.
 */
#include "platform/windows/winwlan.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/windows/widetext.h"

namespace tarvox {
namespace {

// Keeps the raw Win32 code and names the failed call in the detail. Codes meaning the service or
// its RPC endpoint is absent, or the function is unsupported, count as Unavailable; any code not
// listed here becomes Failed.
WlanStatus Failure(DWORD rc, const char* call) {
  WlanError e = WlanError::Failed;
  if (rc == ERROR_ACCESS_DENIED) e = WlanError::Refused;
  else if (rc == ERROR_NOT_FOUND) e = WlanError::NotFound;
  else if (rc == ERROR_SERVICE_NOT_ACTIVE || rc == RPC_S_SERVER_UNAVAILABLE ||
           rc == ERROR_CALL_NOT_IMPLEMENTED || rc == ERROR_NOT_SUPPORTED)
    e = WlanError::Unavailable;
  return WlanStatus::Fail(e, static_cast<int>(rc), std::string(call) + " failed: " + std::to_string(rc));
}

// The three in-progress states collapse into Associating. Any other system state becomes Other.
WlanInterfaceState StateOf(WLAN_INTERFACE_STATE s) {
  switch (s) {
    case wlan_interface_state_connected:
      return WlanInterfaceState::Connected;
    case wlan_interface_state_disconnected:
      return WlanInterfaceState::Disconnected;
    case wlan_interface_state_not_ready:
      return WlanInterfaceState::NotReady;
    case wlan_interface_state_associating:
    case wlan_interface_state_discovering:
    case wlan_interface_state_authenticating:
      return WlanInterfaceState::Associating;
    default:
      return WlanInterfaceState::Other;
  }
}

// Any type other than infrastructure or independent becomes Any, so with SystemBssType below the
// three portable values round-trip exactly.
WlanBssType BssTypeOf(DOT11_BSS_TYPE t) {
  if (t == dot11_BSS_type_infrastructure) return WlanBssType::Infrastructure;
  if (t == dot11_BSS_type_independent) return WlanBssType::Independent;
  return WlanBssType::Any;
}

DOT11_BSS_TYPE SystemBssType(WlanBssType t) {
  if (t == WlanBssType::Infrastructure) return dot11_BSS_type_infrastructure;
  if (t == WlanBssType::Independent) return dot11_BSS_type_independent;
  return dot11_BSS_type_any;
}

// Maps the service's default algorithm to a coarse class; any value not listed becomes Other.
WlanAuth AuthOf(DOT11_AUTH_ALGORITHM a) {
  switch (static_cast<unsigned long>(a)) {
    case DOT11_AUTH_ALGO_80211_OPEN: return WlanAuth::Open;
    case DOT11_AUTH_ALGO_80211_SHARED_KEY: return WlanAuth::SharedKey;
    case DOT11_AUTH_ALGO_WPA: return WlanAuth::Wpa;
    case DOT11_AUTH_ALGO_WPA_PSK: return WlanAuth::WpaPsk;
    case DOT11_AUTH_ALGO_RSNA: return WlanAuth::Wpa2;
    case DOT11_AUTH_ALGO_RSNA_PSK: return WlanAuth::Wpa2Psk;
    case 8: case 9: case 10: case 11: return WlanAuth::Wpa3;  // WPA3, SAE, OWE, WPA3 Enterprise
    default: return WlanAuth::Other;
  }
}

// Both WEP key lengths and generic WEP fold into Wep; any cipher not named here becomes Other.
WlanCipher CipherOf(DOT11_CIPHER_ALGORITHM c) {
  switch (c) {
    case DOT11_CIPHER_ALGO_NONE: return WlanCipher::None;
    case DOT11_CIPHER_ALGO_WEP40:
    case DOT11_CIPHER_ALGO_WEP104:
    case DOT11_CIPHER_ALGO_WEP: return WlanCipher::Wep;
    case DOT11_CIPHER_ALGO_TKIP: return WlanCipher::Tkip;
    case DOT11_CIPHER_ALGO_CCMP: return WlanCipher::Ccmp;
    default: return WlanCipher::Other;
  }
}

// Copies at most the size of ucSSID and silently drops longer input, so a 40-byte string gives a
// length of 32. Value-initialisation leaves the unused bytes zero.
DOT11_SSID SystemSsid(const std::string& ssid) {
  DOT11_SSID s{};
  s.uSSIDLength = static_cast<ULONG>(std::min(ssid.size(), sizeof s.ucSSID));
  std::memcpy(s.ucSSID, ssid.data(), s.uSSIDLength);
  return s;
}

Bssid BssidOf(const DOT11_MAC_ADDRESS& mac) {
  Bssid b{};
  std::memcpy(b.data(), mac, b.size());
  return b;
}

// Printable UTF-8 without control characters: fit for an XML name element.
bool IsPrintableUtf8(const std::string& s) {
  // An empty SSID counts as not printable.
  if (s.empty()) return false;
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return false;
  }
  // The loop has already rejected bytes below 0x20 and DEL. With MB_ERR_INVALID_CHARS the
  // conversion returns 0 for an invalid UTF-8 sequence, so a positive count means the whole string
  // decodes.
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                             nullptr, 0) > 0;
}

// Two upper-case digits per byte, so bytes 0x00 0xFF give "00FF". The three-char buffer holds two
// digits plus the terminator.
std::string Hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (char c : bytes) {
    std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

// Replaces the five XML special characters so the text can sit inside an element. Every other
// byte, including multibyte UTF-8, passes through unchanged.
std::string XmlEscaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Frees WLAN API memory on every path.
template <typename T>
class ApiMemory {
 public:
  // Whatever pointer an API call writes through out() is handed to the API's FreeMemory in the
  // destructor, so early error returns do not leak it. Copying is deleted so the pointer is freed
  // only once.
  explicit ApiMemory(WlanApi& api) : m_api(api) {}
  ~ApiMemory() {
    if (m_p != nullptr) m_api.FreeMemory(m_p);
  }
  ApiMemory(const ApiMemory&) = delete;
  ApiMemory& operator=(const ApiMemory&) = delete;
  // Pass this to a single API call only, because a second call would overwrite the pointer before
  // it is freed.
  T** out() { return &m_p; }
  T* get() const { return m_p; }

 private:
  WlanApi& m_api;
  T* m_p = nullptr;
};

class WindowsWlanSession final : public WlanSession {
 public:
  // Takes ownership of the handle. The api and made references must outlive the session.
  WindowsWlanSession(WlanApi& api, HANDLE handle, MadeProfiles& made)
      : m_api(api), m_handle(handle), m_made(made) {}
  ~WindowsWlanSession() override { m_api.CloseHandle(m_handle); }

  WlanStatus Interfaces(std::vector<WlanInterface>& out) override {
    // Cleared first so that a failed call leaves the caller an empty list.
    out.clear();
    ApiMemory<WLAN_INTERFACE_INFO_LIST> list(m_api);
    if (const DWORD rc = m_api.EnumInterfaces(m_handle, list.out()); rc != ERROR_SUCCESS)
      return Failure(rc, "WlanEnumInterfaces");
    if (list.get() == nullptr) return WlanStatus::Ok();
    for (DWORD i = 0; i < list.get()->dwNumberOfItems; ++i) {
      const WLAN_INTERFACE_INFO& info = list.get()->InterfaceInfo[i];
      WlanInterface w;
      // The braced GUID text serves as both names, and the other methods parse it back through
      // AdapterGuidPartOf.
      w.name = GuidText(info.InterfaceGuid);
      w.interfaceName = w.name;
      // Bounded by 256, the length of the description array, so a missing terminator cannot run
      // past it.
      w.description = Narrow(std::wstring_view(info.strInterfaceDescription,
                                               wcsnlen(info.strInterfaceDescription, 256)));
      w.state = StateOf(info.isState);
      out.push_back(std::move(w));
    }
    return WlanStatus::Ok();
  }

  WlanStatus CurrentAssociation(const WlanInterface& iface, WlanAssociation& out) override {
    GUID guid{};
    // A name that is not a GUID is rejected as NotFound before the service is asked.
    if (!ParseGuidText(AdapterGuidPartOf(iface), guid))
      return WlanStatus::Fail(WlanError::NotFound, 0, "not an interface GUID: " + iface.name);
    ApiMemory<WLAN_CONNECTION_ATTRIBUTES> attrs(m_api);
    if (const DWORD rc = m_api.QueryCurrentConnection(m_handle, guid, attrs.out()); rc != ERROR_SUCCESS)
      return Failure(rc, "WlanQueryInterface");
    if (attrs.get() == nullptr) return WlanStatus::Fail(WlanError::Failed, 0, "no connection attributes");
    const WLAN_ASSOCIATION_ATTRIBUTES& a = attrs.get()->wlanAssociationAttributes;
    // Reset only after the query succeeds, so a failed call leaves the caller's previous value as
    // it was.
    out = {};
    out.ssid = SsidBytes(a.dot11Ssid);
    out.bssid = BssidOf(a.dot11Bssid);
    // Clamped so the field keeps its 0 to 100 range even if the service reports more.
    out.quality = std::min<unsigned>(a.wlanSignalQuality, 100);
    out.rxRateKbps = a.ulRxRate;
    out.txRateKbps = a.ulTxRate;
    out.frequencyKhz = 0;  // the service does not say; the BSS list does
    return WlanStatus::Ok();
  }

  WlanStatus AvailableNetworks(const WlanInterface& iface, std::vector<WlanNetwork>& out) override {
    out.clear();
    GUID guid{};
    if (!ParseGuidText(AdapterGuidPartOf(iface), guid))
      return WlanStatus::Fail(WlanError::NotFound, 0, "not an interface GUID: " + iface.name);
    ApiMemory<WLAN_AVAILABLE_NETWORK_LIST> list(m_api);
    if (const DWORD rc = m_api.GetAvailableNetworkList(m_handle, guid, list.out()); rc != ERROR_SUCCESS)
      return Failure(rc, "WlanGetAvailableNetworkList");
    // A null list is treated as no networks in range.
    if (list.get() == nullptr) return WlanStatus::Ok();
    for (DWORD i = 0; i < list.get()->dwNumberOfItems; ++i) {
      const WLAN_AVAILABLE_NETWORK& n = list.get()->Network[i];
      WlanNetwork w;
      w.ssid = SsidBytes(n.dot11Ssid);
      w.bssType = BssTypeOf(n.dot11BssType);
      w.securityEnabled = n.bSecurityEnabled != FALSE;
      w.auth = AuthOf(n.dot11DefaultAuthAlgorithm);
      w.cipher = CipherOf(n.dot11DefaultCipherAlgorithm);
      w.quality = std::min<unsigned>(n.wlanSignalQuality, 100);
      // A network with a stored profile is listed once per profile and once
      // without: the same air, listed once here.
      bool seen = false;
      // The key is SSID, BSS type and security flag, and the strongest quality wins. For example,
      // "Cafe" open at 40 and again with a profile at 55 become one entry at 55. Auth and cipher
      // stay as first seen.
      for (auto& earlier : out) {
        if (earlier.ssid == w.ssid && earlier.bssType == w.bssType &&
            earlier.securityEnabled == w.securityEnabled) {
          earlier.quality = std::max(earlier.quality, w.quality);
          seen = true;
          break;
        }
      }
      if (!seen) out.push_back(std::move(w));
    }
    return WlanStatus::Ok();
  }

  WlanStatus BssList(const WlanInterface& iface, const WlanNetwork& network,
                     std::vector<WlanBss>& out) override {
    out.clear();
    GUID guid{};
    if (!ParseGuidText(AdapterGuidPartOf(iface), guid))
      return WlanStatus::Fail(WlanError::NotFound, 0, "not an interface GUID: " + iface.name);
    const DOT11_SSID ssid = SystemSsid(network.ssid);
    ApiMemory<WLAN_BSS_LIST> list(m_api);
    // The network's SSID, BSS type and security flag narrow the entries the service returns.
    if (const DWORD rc = m_api.GetNetworkBssList(m_handle, guid, ssid, SystemBssType(network.bssType),
                                                 network.securityEnabled ? TRUE : FALSE, list.out());
        rc != ERROR_SUCCESS)
      return Failure(rc, "WlanGetNetworkBssList");
    if (list.get() == nullptr) return WlanStatus::Ok();
    for (DWORD i = 0; i < list.get()->dwNumberOfItems; ++i) {
      const WLAN_BSS_ENTRY& e = list.get()->wlanBssEntries[i];
      WlanBss b;
      b.bssid = BssidOf(e.dot11Bssid);
      b.ssid = SsidBytes(e.dot11Ssid);
      // The entry's centre frequency, already in kHz.
      b.frequencyKhz = e.ulChCenterFrequency;
      b.quality = std::min<unsigned>(e.uLinkQuality, 100);
      out.push_back(std::move(b));
    }
    return WlanStatus::Ok();
  }

  WlanStatus Connect(const WlanInterface& iface, const WlanNetwork& network, const Bssid& bssid) override {
    GUID guid{};
    if (!ParseGuidText(AdapterGuidPartOf(iface), guid))
      return WlanStatus::Fail(WlanError::NotFound, 0, "not an interface GUID: " + iface.name);
    const std::wstring xml = OpenNetworkProfileXml(network);
    // Empty when the network has a cipher, and also for an empty or over-long SSID. Each of these
    // is refused before the service is contacted.
    if (xml.empty()) return WlanStatus::Fail(WlanError::Refused, 0, "the network needs a key");
    const std::string profile = ProfileNameOf(network.ssid);
    // A stored profile of that name that exists before the connect is the
    // user's; one that appears afterwards can only have come from us.
    bool userHasOne = true;
    {
      // userHasOne starts true, so if the profile list cannot be read nothing is recorded and that
      // name can never be deleted by this client.
      ApiMemory<WLAN_PROFILE_INFO_LIST> profiles(m_api);
      if (m_api.GetProfileList(m_handle, guid, profiles.out()) == ERROR_SUCCESS) {
        userHasOne = false;
        if (profiles.get() != nullptr)
          for (DWORD i = 0; i < profiles.get()->dwNumberOfItems && !userHasOne; ++i)
            userHasOne = Narrow(std::wstring_view(profiles.get()->ProfileInfo[i].strProfileName,
                                                  wcsnlen(profiles.get()->ProfileInfo[i].strProfileName,
                                                          WLAN_MAX_NAME_LENGTH))) == profile;
      }
    }
    DOT11_SSID ssid = SystemSsid(network.ssid);
    // A one-entry desired-BSSID list pins the association to the given access point; Header.Size
    // must cover the whole structure.
    DOT11_BSSID_LIST bssids{};
    bssids.Header.Type = NDIS_OBJECT_TYPE_DEFAULT;
    bssids.Header.Revision = DOT11_BSSID_LIST_REVISION_1;
    bssids.Header.Size = sizeof bssids;
    bssids.uNumOfEntries = 1;
    bssids.uTotalNumOfEntries = 1;
    std::memcpy(bssids.BSSIDs[0], bssid.data(), bssid.size());
    WLAN_CONNECTION_PARAMETERS params{};
    // In temporary-profile mode the XML itself goes in strProfile. xml, ssid and bssids are locals
    // that stay alive across the call.
    params.wlanConnectionMode = wlan_connection_mode_temporary_profile;
    params.strProfile = xml.c_str();
    params.pDot11Ssid = &ssid;
    params.pDesiredBssidList = &bssids;
    params.dot11BssType = SystemBssType(network.bssType);
    params.dwFlags = 0;
    if (const DWORD rc = m_api.Connect(m_handle, guid, params); rc != ERROR_SUCCESS)
      return Failure(rc, "WlanConnect");
    // Recorded only after the service has accepted the request.
    if (!userHasOne) m_made.Add(iface.name, profile);
    return WlanStatus::Ok();
  }

  WlanStatus DeleteProfile(const WlanInterface& iface, const std::string& name) override {
    // Checked first, so a name this client never recorded is refused without contacting the
    // service.
    if (!m_made.Contains(iface.name, name))
      return WlanStatus::Fail(WlanError::NotFound, static_cast<int>(ERROR_NOT_FOUND),
                              "no profile of this client named " + name);
    GUID guid{};
    if (!ParseGuidText(AdapterGuidPartOf(iface), guid))
      return WlanStatus::Fail(WlanError::NotFound, 0, "not an interface GUID: " + iface.name);
    const DWORD rc = m_api.DeleteProfile(m_handle, guid, Widen(name).c_str());
    // A profile already gone is reported as NotFound, but its entry stays in m_made.
    if (rc == ERROR_NOT_FOUND)
      return WlanStatus::Fail(WlanError::NotFound, static_cast<int>(rc), "no stored profile " + name);
    if (rc != ERROR_SUCCESS) return Failure(rc, "WlanDeleteProfile");
    // The name is forgotten only after the service confirms the deletion.
    m_made.Remove(iface.name, name);
    return WlanStatus::Ok();
  }

 private:
  // The text is taken from the first '{' on, so a prefixed name still parses. Without a brace the
  // whole name is tried, and ParseGuidText then rejects it unless it is exactly the 38-character
  // braced form.
  static std::string AdapterGuidPartOf(const WlanInterface& iface) {
    const size_t brace = iface.name.find('{');
    return brace == std::string::npos ? iface.name : iface.name.substr(brace);
  }

  WlanApi& m_api;
  HANDLE m_handle;
  MadeProfiles& m_made;
};

class SystemApi final : public WlanApi {
 public:
  DWORD OpenHandle(HANDLE* handle) override {
    DWORD negotiated = 0;
    // The negotiated version is discarded.
    return ::WlanOpenHandle(2, nullptr, &negotiated, handle);
  }
  void CloseHandle(HANDLE handle) override { ::WlanCloseHandle(handle, nullptr); }
  DWORD EnumInterfaces(HANDLE handle, PWLAN_INTERFACE_INFO_LIST* out) override {
    return ::WlanEnumInterfaces(handle, nullptr, out);
  }
  DWORD QueryCurrentConnection(HANDLE handle, const GUID& iface, PWLAN_CONNECTION_ATTRIBUTES* out) override {
    // WlanQueryInterface requires the size out-parameter, but its value is not used here.
    DWORD size = 0;
    return ::WlanQueryInterface(handle, &iface, wlan_intf_opcode_current_connection, nullptr, &size,
                                reinterpret_cast<PVOID*>(out), nullptr);
  }
  DWORD GetAvailableNetworkList(HANDLE handle, const GUID& iface, PWLAN_AVAILABLE_NETWORK_LIST* out) override {
    return ::WlanGetAvailableNetworkList(handle, &iface, 0, nullptr, out);
  }
  DWORD GetNetworkBssList(HANDLE handle, const GUID& iface, const DOT11_SSID& ssid, DOT11_BSS_TYPE type,
                          BOOL securityEnabled, PWLAN_BSS_LIST* out) override {
    // The const_casts here and in Connect exist because the C API takes non-const pointers.
    return ::WlanGetNetworkBssList(handle, &iface, const_cast<DOT11_SSID*>(&ssid), type, securityEnabled, nullptr, out);
  }
  DWORD GetProfileList(HANDLE handle, const GUID& iface, PWLAN_PROFILE_INFO_LIST* out) override {
    return ::WlanGetProfileList(handle, &iface, nullptr, out);
  }
  DWORD Connect(HANDLE handle, const GUID& iface, const WLAN_CONNECTION_PARAMETERS& params) override {
    return ::WlanConnect(handle, &iface, const_cast<WLAN_CONNECTION_PARAMETERS*>(&params), nullptr);
  }
  DWORD DeleteProfile(HANDLE handle, const GUID& iface, const wchar_t* name) override {
    return ::WlanDeleteProfile(handle, &iface, name, nullptr);
  }
  void FreeMemory(void* memory) override { ::WlanFreeMemory(memory); }
};

}  // namespace

WlanApi& SystemWlanApi() {
  // Built on the first call, with thread-safe initialisation, and lives until the process exits.
  static SystemApi api;
  return api;
}

std::string GuidText(const GUID& g) {
  // 38 characters plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

bool ParseGuidText(std::string_view text, GUID& out) {
  // Only the exact braced 38-character form is accepted.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  unsigned char bytes[16];
  size_t n = 0;
  // Walks positions 1 to 36, skipping the hyphens at 9, 14, 19 and 24 and reading a digit pair
  // everywhere else, which yields 16 bytes.
  for (size_t i = 1; i < 37;) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      ++i;
      continue;
    }
    unsigned v = 0;
    for (size_t k = 0; k < 2; ++k) {
      const char c = text[i + k];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    bytes[n++] = static_cast<unsigned char>(v);
    i += 2;
  }
  // The first eight bytes are read big-endian into Data1 to Data3, matching GuidText's order, so
  // "{00112233-4455-6677-8899-AABBCCDDEEFF}" gives Data1 0x00112233, Data2 0x4455, Data3 0x6677
  // and Data4 starting 0x88 0x99.
  out.Data1 = (static_cast<unsigned long>(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  out.Data2 = static_cast<unsigned short>((bytes[4] << 8) | bytes[5]);
  out.Data3 = static_cast<unsigned short>((bytes[6] << 8) | bytes[7]);
  std::memcpy(out.Data4, bytes + 8, 8);
  return true;
}

std::string SsidBytes(const DOT11_SSID& ssid) {
  // The reported length is clamped to the array size so a bad length cannot over-read. The bytes
  // may include NULs.
  const size_t n = std::min<size_t>(ssid.uSSIDLength, sizeof ssid.ucSSID);
  return std::string(reinterpret_cast<const char*>(ssid.ucSSID), n);
}

std::string ProfileNameOf(const std::string& ssid) {
  // For example, an SSID containing byte 0x01 is named by its hex digits.
  return IsPrintableUtf8(ssid) ? ssid : Hex(ssid);
}

std::wstring OpenNetworkProfileXml(const WlanNetwork& network) {
  // Returns empty for any cipher other than None, or for an SSID that is empty or longer than
  // kSsidMaxBytes.
  if (network.cipher != WlanCipher::None || network.ssid.empty() || network.ssid.size() > kSsidMaxBytes)
    return {};
  std::string xml =
      "<?xml version=\"1.0\"?>\n"
      "<WLANProfile xmlns=\"http://www.microsoft.com/networking/WLAN/profile/v1\">\n"
      "<name>" + XmlEscaped(ProfileNameOf(network.ssid)) + "</name>\n"
      "<SSIDConfig><SSID><hex>" + Hex(network.ssid) + "</hex>";
  // The hex form always carries the exact bytes; the readable name is added only when the SSID is
  // printable UTF-8.
  if (IsPrintableUtf8(network.ssid)) xml += "<name>" + XmlEscaped(network.ssid) + "</name>";
  xml += "</SSID></SSIDConfig>\n";
  // Independent maps to IBSS; Infrastructure and Any both map to ESS.
  xml += network.bssType == WlanBssType::Independent ? "<connectionType>IBSS</connectionType>\n"
                                                     : "<connectionType>ESS</connectionType>\n";
  xml +=
      "<connectionMode>manual</connectionMode>\n"
      "<MSM><security><authEncryption><authentication>open</authentication>"
      "<encryption>none</encryption><useOneX>false</useOneX></authEncryption></security></MSM>\n"
      "</WLANProfile>\n";
  return Widen(xml);
}

void MadeProfiles::Add(const std::string& iface, const std::string& name) {
  // The mutex guards the set because WindowsWlan shares one set with every session it opens. Being
  // a set, a duplicate Add leaves a single entry.
  std::scoped_lock lock(m_mutex);
  m_names.emplace(iface, name);
}

bool MadeProfiles::Contains(const std::string& iface, const std::string& name) const {
  std::scoped_lock lock(m_mutex);
  return m_names.count({iface, name}) != 0;
}

void MadeProfiles::Remove(const std::string& iface, const std::string& name) {
  std::scoped_lock lock(m_mutex);
  m_names.erase({iface, name});
}

std::unique_ptr<WlanSession> WindowsWlan::OpenSession(WlanStatus& status) {
  HANDLE handle = nullptr;
  const DWORD rc = m_api.OpenHandle(&handle);
  // A success code with a null handle is treated as a failure as well.
  if (rc != ERROR_SUCCESS || handle == nullptr) {
    status = Failure(rc, "WlanOpenHandle");
    // Without the service there is no wireless adapter to speak of.
    status.error = WlanError::Unavailable;
    return nullptr;
  }
  status = WlanStatus::Ok();
  // The session borrows m_api and m_made, so this WindowsWlan must outlive every session it
  // returns.
  return std::make_unique<WindowsWlanSession>(m_api, handle, m_made);
}

}  // namespace tarvox
