#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addresswatch.h"

namespace tarvox {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the adapter names the main window,
// the engine and DefaultAdapter compare.
constexpr size_t kAdapterNameLength = 38;
constexpr size_t kMacLength = 6;

// Kind words at the end of a description, in parentheses. The main window
// decides wireless or wired, and skips virtual and Bluetooth adapters, by
// looking for these words.
constexpr char kKindWireless[] = "Wireless";
constexpr char kKindEthernet[] = "Ethernet";
constexpr char kKindVirtual[] = "Virtual";
constexpr char kKindBluetooth[] = "Bluetooth";

// One adapter with its IPv4 configuration. Addresses are 32-bit values in
// network byte order; 0 means unknown or none.
struct Adapter {
  std::string name;           // braced GUID, see AdapterGuidName
  std::string description;    // vendor and model, then the kind word: "... (Wireless)"
  std::string interfaceName;  // the system's name, e.g. "wlp2s0"
  std::array<uint8_t, kMacLength> mac{};
  bool dhcp = false;
  uint32_t ip = 0;       // first IPv4 address
  uint32_t mask = 0;     // its subnet mask
  uint32_t gateway = 0;  // first default gateway
  uint32_t dns = 0;      // first DNS server
};

class AdapterTable {
 public:
  virtual ~AdapterTable() = default;

  // Every adapter except loopback, in the system's order. Empty when the
  // table cannot be read (logged).
  virtual std::vector<Adapter> GetAdapters() = 0;

  // A new watch for address changes; nullptr when changes cannot be watched
  // (logged).
  virtual std::unique_ptr<AddressWatch> WatchAddresses() = 0;
};

// The stable adapter name of an interface: a name-based (SHA-1) UUID of the
// interface name in our own namespace, upper case, in braces, 38 characters.
// The same interface name gives the same adapter name on every machine.
std::string AdapterGuidName(std::string_view interfaceName);

// RFC 4122 name-based UUID, version 5, as 36 upper-case characters.
std::string NameBasedUuid(const std::array<uint8_t, 16>& nameSpace, std::string_view name);

// The last kAdapterNameLength characters of a stored adapter name (the whole
// text when it is shorter): the part that identifies the adapter.
std::string_view AdapterGuidPart(std::string_view storedName);

// A dotted quad "a.b.c.d" as a network-order address; 0 for anything else.
uint32_t ParseIpv4(std::string_view text);

}  // namespace tarvox
