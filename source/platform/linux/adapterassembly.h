#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/adapters.h"
#include "platform/linux/rtnetlink.h"

namespace tarvox {

// What sysfs and the hardware database tell about an interface.
struct DeviceFacts {
  std::string devType;     // uevent DEVTYPE: "wlan", "bluetooth", ...
  bool hasDevice = false;  // backed by a device (PCI, USB, SDIO, ...), not software
  std::string vendor;      // from the hardware database
  std::string model;
  std::string driver;      // kernel driver of the nearest device that has one
};

// What the network services tell about one interface.
struct LinkServices {
  std::optional<bool> dhcp;  // nullopt: no service knows; the route protocol decides
  uint32_t dns = 0;          // first DNS server of the link, 0 if none known
};

// The kind word of an interface, or empty when none fits.
std::string KindWordOf(const NetLink& link, const DeviceFacts& facts, bool includeVirtual);

// "vendor model (Kind)"; the driver or the link kind stands in for an
// unknown vendor and model, the interface name for everything unknown.
std::string DescribeAdapter(const NetLink& link, const DeviceFacts& facts, bool includeVirtual);

struct AssemblyInputs {
  const NetSnapshot* snapshot = nullptr;
  std::function<DeviceFacts(const NetLink&)> facts;
  std::function<LinkServices(const NetLink&)> services;
  uint32_t fallbackDns = 0;  // from resolv.conf, for links with an address but no DNS of their own
  bool includeVirtual = false;
};

// The adapter table: every link but loopback, in index order, with its first
// IPv4 address and mask, its default gateway of lowest metric, its DHCP flag
// (services first, else any of its routes set up by DHCP) and its DNS server.
std::vector<Adapter> AssembleAdapters(const AssemblyInputs& in);

// Network-order mask of a prefix length.
uint32_t PrefixToMask(unsigned prefix);

}  // namespace tarvox
