#pragma once

// The wireless service through the WLAN API. Every call goes through
// WlanApi, so the logic around the API (what the lists become, the profile a
// connect hands over, which profiles may be deleted) is tested with recorded
// structures where the machine has no wireless service.

#include <windows.h>
#include <wlanapi.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "platform/wlan.h"

namespace tarvox {

class WlanApi {
 public:
  virtual ~WlanApi() = default;
  virtual DWORD OpenHandle(HANDLE* handle) = 0;
  virtual void CloseHandle(HANDLE handle) = 0;
  virtual DWORD EnumInterfaces(HANDLE handle, PWLAN_INTERFACE_INFO_LIST* out) = 0;
  virtual DWORD QueryCurrentConnection(HANDLE handle, const GUID& iface,
                                       PWLAN_CONNECTION_ATTRIBUTES* out) = 0;
  virtual DWORD GetAvailableNetworkList(HANDLE handle, const GUID& iface,
                                        PWLAN_AVAILABLE_NETWORK_LIST* out) = 0;
  virtual DWORD GetNetworkBssList(HANDLE handle, const GUID& iface, const DOT11_SSID& ssid,
                                  DOT11_BSS_TYPE type, BOOL securityEnabled, PWLAN_BSS_LIST* out) = 0;
  virtual DWORD GetProfileList(HANDLE handle, const GUID& iface, PWLAN_PROFILE_INFO_LIST* out) = 0;
  virtual DWORD Connect(HANDLE handle, const GUID& iface, const WLAN_CONNECTION_PARAMETERS& params) = 0;
  virtual DWORD DeleteProfile(HANDLE handle, const GUID& iface, const wchar_t* name) = 0;
  // Frees what the calls above handed out.
  virtual void FreeMemory(void* memory) = 0;
};

// The system's wlanapi.dll.
WlanApi& SystemWlanApi();

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, and back.
std::string GuidText(const GUID& guid);
bool ParseGuidText(std::string_view text, GUID& out);

// The SSID's bytes (at most 32).
std::string SsidBytes(const DOT11_SSID& ssid);

// The temporary profile a connect hands to the service: the SSID as hex
// (any bytes) and, when it is printable UTF-8, escaped as its name too; open
// authentication, no cipher. Empty for a network that needs a key.
std::wstring OpenNetworkProfileXml(const WlanNetwork& network);
// The name that profile carries: the SSID when it is printable UTF-8, else
// its hex digits.
std::string ProfileNameOf(const std::string& ssid);

// The names of stored profiles this client's connects may have left behind,
// per interface: only these are ever deleted.
class MadeProfiles {
 public:
  void Add(const std::string& iface, const std::string& name);
  bool Contains(const std::string& iface, const std::string& name) const;
  void Remove(const std::string& iface, const std::string& name);

 private:
  mutable std::mutex m_mutex;
  std::set<std::pair<std::string, std::string>> m_names;
};

class WindowsWlan final : public WlanAccess {
 public:
  explicit WindowsWlan(WlanApi& api = SystemWlanApi()) : m_api(api) {}
  std::unique_ptr<WlanSession> OpenSession(WlanStatus& status) override;

 private:
  WlanApi& m_api;
  MadeProfiles m_made;
};

}  // namespace tarvox
