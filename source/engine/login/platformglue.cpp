/*
 * Converts the platform's adapter table into the engine's AdapterAddress records, one per adapter
 * in table order. Also maps an adapter description to a type number, testing for the wireless word
 * before the wired one.
 */
#include "engine/login/platformglue.h"

#include <algorithm>

namespace tarvox {

std::vector<AdapterAddress> PlatformAddresses::Adapters() {
  std::vector<AdapterAddress> out;
  for (const Adapter& a : m_table.GetAdapters()) {
    AdapterAddress x;
    x.name = a.name;
    std::copy(a.mac.begin(), a.mac.end(), x.mac.begin());
    x.dhcp = a.dhcp;
    x.ip = a.ip;
    x.mask = a.mask;
    x.gateway = a.gateway;
    x.dns = a.dns;
    out.push_back(x);
  }
  return out;
}

int AdapterTypeFromDescription(const std::string& description) {
  if (description.find(kKindWireless) != std::string::npos) return 1;
  if (description.find(kKindEthernet) != std::string::npos) return 2;
  return 0;
}

}  // namespace tarvox
