#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/uniquefd.h"
#include "platform/watchwait.h"

namespace tarvox {

struct NetLink {
  int index = 0;
  std::string name;
  unsigned type = 0;   // ARPHRD_*
  unsigned flags = 0;  // IFF_*
  std::array<uint8_t, 6> mac{};
  std::string linkKind;  // "veth", "bridge", "tun", ... for software links; empty for hardware
};

struct NetAddress {
  int index = 0;
  uint32_t address = 0;  // network order
  unsigned prefix = 0;
};

struct NetRoute {
  int oif = 0;
  uint32_t gateway = 0;  // network order, 0 without one
  uint32_t metric = 0;
  uint8_t protocol = 0;  // RTPROT_*
  bool isDefault = false;
};

// One consistent look at the IPv4 side of the kernel's tables: links in
// index order, addresses in the kernel's order (primary before secondary),
// unicast routes of the main table (a multipath route gives one entry per
// next hop).
struct NetSnapshot {
  std::vector<NetLink> links;
  std::vector<NetAddress> addresses;
  std::vector<NetRoute> routes;
};

bool ReadNetSnapshot(NetSnapshot& out);

// A socket subscribed to link, IPv4 address and IPv4 route changes.
UniqueFd OpenNetlinkWatch();

// Reads every queued message without blocking. Wireless-extension events
// (scan results and the like, sent as link messages) do not count as
// changes; a lost-messages overflow counts as one.
DrainResult DrainNetlinkWatch(int fd);

}  // namespace tarvox
