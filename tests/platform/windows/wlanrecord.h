/*
 * Stands in for wlanapi.dll under WindowsWlan. Every list it returns is a single calloc block that
 * holds a header and then its entries, built from the public fields a test fills in. Counters
 * track handles opened and closed and blocks handed out and freed, so a test can check that the
 * caller releases everything. BSS queries, connect parameters and profile deletions are recorded,
 * and settable error codes make open, connect and delete fail on demand.
 */
#pragma once

// A WLAN API that answers with recorded structures, laid out exactly as
// wlanapi.dll lays them out, and records what it was asked. Wine has no
// wireless service (and its WlanGetNetworkBssList crashes), so the back end
// is tested against this.

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/windows/winwlan.h"

namespace tarvox::test {

inline DOT11_SSID Ssid(const std::string& s) {
  DOT11_SSID out{};
  // The length is the byte count; no terminator is written.
  out.uSSIDLength = static_cast<ULONG>(s.size());
  std::memcpy(out.ucSSID, s.data(), s.size());
  return out;
}

inline void Mac(DOT11_MAC_ADDRESS& out, std::initializer_list<int> bytes) {
  size_t i = 0;
  // Writes the given bytes in order from index 0.
  for (int b : bytes) out[i++] = static_cast<UCHAR>(b);
}

// Variable-length API lists: a header and n entries in one block.
template <typename List, typename Entry>
List* MakeList(const std::vector<Entry>& entries, size_t headerSize) {
  // Room for at least one entry even when the list is empty: with zero entries the size is the
  // header plus one Entry. calloc zeroes the block, so the unset fields read as 0.
  const size_t size = headerSize + std::max<size_t>(entries.size(), 1) * sizeof(Entry);
  auto* list = static_cast<List*>(std::calloc(1, size));
  // Entries start at headerSize, which each caller passes as the offsetof of the list's array
  // member.
  auto* first = reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(list) + headerSize);
  for (size_t i = 0; i < entries.size(); ++i) first[i] = entries[i];
  return list;
}

class RecordedWlanApi final : public WlanApi {
 public:
  // What the service "has".
  DWORD openError = ERROR_SUCCESS;
  // Returned by Connect after the call is recorded, so a refused connect still shows up in
  // connects.
  DWORD connectError = ERROR_SUCCESS;
  DWORD deleteError = ERROR_SUCCESS;
  std::vector<WLAN_INTERFACE_INFO> interfaces;
  WLAN_CONNECTION_ATTRIBUTES connection{};
  std::vector<WLAN_AVAILABLE_NETWORK> networks;
  std::map<std::string, std::vector<WLAN_BSS_ENTRY>> bssBySsid;
  // Served by GetProfileList as the profiles the service already has.
  std::vector<std::wstring> storedProfiles;

  // What was asked.
  int opened = 0, closed = 0, handedOut = 0, freed = 0;
  struct BssQuery {
    std::string ssid;
    DOT11_BSS_TYPE type;
    BOOL security;
  };
  std::vector<BssQuery> bssQueries;
  struct ConnectCall {
    WLAN_CONNECTION_MODE mode;
    std::wstring profile;
    std::string ssid;
    DOT11_BSSID_LIST bssids;
    DOT11_BSS_TYPE type;
    DWORD flags;
  };
  std::vector<ConnectCall> connects;
  std::vector<std::wstring> deletes;

  DWORD OpenHandle(HANDLE* handle) override {
    if (openError != ERROR_SUCCESS) return openError;
    ++opened;
    *handle = reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x5000 + opened));
    return ERROR_SUCCESS;
  }
  // Only counts; an unknown handle is not rejected.
  void CloseHandle(HANDLE) override { ++closed; }
  DWORD EnumInterfaces(HANDLE, PWLAN_INTERFACE_INFO_LIST* out) override {
    auto* list = MakeList<WLAN_INTERFACE_INFO_LIST>(interfaces, offsetof(WLAN_INTERFACE_INFO_LIST, InterfaceInfo));
    list->dwNumberOfItems = static_cast<DWORD>(interfaces.size());
    *out = Hand(list);
    return ERROR_SUCCESS;
  }
  DWORD QueryCurrentConnection(HANDLE, const GUID&, PWLAN_CONNECTION_ATTRIBUTES* out) override {
    // The copy lives in a calloc block so that FreeMemory can release it like any list.
    auto* attrs = static_cast<WLAN_CONNECTION_ATTRIBUTES*>(std::calloc(1, sizeof connection));
    *attrs = connection;
    *out = Hand(attrs);
    return ERROR_SUCCESS;
  }
  DWORD GetAvailableNetworkList(HANDLE, const GUID&, PWLAN_AVAILABLE_NETWORK_LIST* out) override {
    auto* list = MakeList<WLAN_AVAILABLE_NETWORK_LIST>(networks, offsetof(WLAN_AVAILABLE_NETWORK_LIST, Network));
    list->dwNumberOfItems = static_cast<DWORD>(networks.size());
    *out = Hand(list);
    return ERROR_SUCCESS;
  }
  DWORD GetNetworkBssList(HANDLE, const GUID&, const DOT11_SSID& ssid, DOT11_BSS_TYPE type,
                          BOOL security, PWLAN_BSS_LIST* out) override {
    const std::string name = SsidBytes(ssid);
    bssQueries.push_back({name, type, security});
    // operator[] inserts an empty entry for an SSID with no recorded access points, which yields
    // an empty list.
    const auto& entries = bssBySsid[name];
    auto* list = MakeList<WLAN_BSS_LIST>(entries, offsetof(WLAN_BSS_LIST, wlanBssEntries));
    list->dwNumberOfItems = static_cast<DWORD>(entries.size());
    *out = Hand(list);
    return ERROR_SUCCESS;
  }
  DWORD GetProfileList(HANDLE, const GUID&, PWLAN_PROFILE_INFO_LIST* out) override {
    std::vector<WLAN_PROFILE_INFO> infos;
    for (const auto& p : storedProfiles) {
      WLAN_PROFILE_INFO info{};
      // Copies at most the capacity minus one, so the zeroed last character stays a terminator.
      wcsncpy(info.strProfileName, p.c_str(), WLAN_MAX_NAME_LENGTH - 1);
      infos.push_back(info);
    }
    auto* list = MakeList<WLAN_PROFILE_INFO_LIST>(infos, offsetof(WLAN_PROFILE_INFO_LIST, ProfileInfo));
    list->dwNumberOfItems = static_cast<DWORD>(infos.size());
    *out = Hand(list);
    return ERROR_SUCCESS;
  }
  DWORD Connect(HANDLE, const GUID&, const WLAN_CONNECTION_PARAMETERS& p) override {
    ConnectCall c{};
    c.mode = p.wlanConnectionMode;
    // Null profile or SSID pointers are recorded as empty strings.
    c.profile = p.strProfile ? p.strProfile : L"";
    c.ssid = p.pDot11Ssid ? SsidBytes(*p.pDot11Ssid) : std::string();
    // Copies only the fixed-size structure, which holds the header and the first BSSID.
    if (p.pDesiredBssidList) c.bssids = *p.pDesiredBssidList;
    c.type = p.dot11BssType;
    c.flags = p.dwFlags;
    connects.push_back(c);
    return connectError;
  }
  DWORD DeleteProfile(HANDLE, const GUID&, const wchar_t* name) override {
    // Every delete is recorded, including those answered with deleteError.
    deletes.emplace_back(name);
    return deleteError;
  }
  void FreeMemory(void* memory) override {
    ++freed;
    // Frees with std::free to match calloc, counting every pointer it is given.
    std::free(memory);
  }

 private:
  template <typename T>
  T* Hand(T* p) {
    ++handedOut;
    return p;
  }
};

}  // namespace tarvox::test
