/*
 * Builds the adapter list from one netlink snapshot, plus per-link facts and services supplied as
 * callbacks that may be empty. AssembleAdapters walks the links in snapshot order and skips
 * loopback. For each link it takes the first address, the best default route and the DNS server,
 * and DescribeAdapter and KindWordOf name it.
 */
#include "platform/linux/adapterassembly.h"

#include <arpa/inet.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include <limits>

namespace tarvox {

uint32_t PrefixToMask(unsigned prefix) {
  if (prefix == 0) return 0;
  if (prefix >= 32) return 0xFFFFFFFFu;
  return htonl(~((1u << (32 - prefix)) - 1u));
}

std::string KindWordOf(const NetLink& link, const DeviceFacts& facts, bool includeVirtual) {
  // Wireless and Bluetooth are decided before the software test, so a link whose device type is
  // wlan is never labelled Virtual.
  if (facts.devType == "wlan") return kKindWireless;
  if (facts.devType == "bluetooth") return kKindBluetooth;
  const bool software = !link.linkKind.empty() || !facts.hasDevice;
  if (software && !includeVirtual) return kKindVirtual;
  if (link.type == ARPHRD_ETHER) return kKindEthernet;
  return {};
}

std::string DescribeAdapter(const NetLink& link, const DeviceFacts& facts, bool includeVirtual) {
  std::string base;
  if (facts.hasDevice && link.linkKind.empty()) {
    base = facts.vendor;
    if (!facts.model.empty()) base += (base.empty() ? "" : " ") + facts.model;
    if (base.empty()) base = facts.driver;
  } else {
    base = link.linkKind.empty() ? facts.driver : link.linkKind;
  }
  if (base.empty()) base = link.name;
  const std::string kind = KindWordOf(link, facts, includeVirtual);
  return kind.empty() ? base : base + " (" + kind + ")";
}

std::vector<Adapter> AssembleAdapters(const AssemblyInputs& in) {
  std::vector<Adapter> out;
  if (in.snapshot == nullptr) return out;
  const NetSnapshot& snap = *in.snapshot;
  for (const NetLink& link : snap.links) {
    if ((link.flags & IFF_LOOPBACK) != 0 || link.type == ARPHRD_LOOPBACK) continue;
    Adapter a;
    a.interfaceName = link.name;
    a.name = AdapterGuidName(link.name);
    a.mac = link.mac;
    const DeviceFacts facts = in.facts ? in.facts(link) : DeviceFacts{};
    a.description = DescribeAdapter(link, facts, in.includeVirtual);

    for (const NetAddress& addr : snap.addresses) {
      if (addr.index != link.index) continue;
      a.ip = addr.address;
      a.mask = PrefixToMask(addr.prefix);
      break;
    }

    uint32_t bestMetric = std::numeric_limits<uint32_t>::max();
    bool dhcpRoute = false;
    for (const NetRoute& r : snap.routes) {
      if (r.oif != link.index) continue;
      if (r.protocol == RTPROT_DHCP) dhcpRoute = true;
      // The first default route with a gateway is taken whatever its metric. A later one replaces
      // it only with a strictly lower metric, so a tie keeps the first.
      if (r.isDefault && r.gateway != 0 && (a.gateway == 0 || r.metric < bestMetric)) {
        a.gateway = r.gateway;
        bestMetric = r.metric;
      }
    }

    const LinkServices svc = in.services ? in.services(link) : LinkServices{};
    a.dhcp = svc.dhcp.value_or(dhcpRoute);
    // The resolv.conf server is given only to links that have an IPv4 address.
    a.dns = svc.dns != 0 ? svc.dns : (a.ip != 0 ? in.fallbackDns : 0);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace tarvox
