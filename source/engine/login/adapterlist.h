#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/login/process.h"

namespace tarvox {

// Adapter names shorter than this are refused (a braced GUID is 38).
constexpr size_t kAdapterNameMin = 38;
// Read size of DefaultAdapter and the most of a name the engine keeps.
constexpr size_t kDefaultAdapterSize = 60;
constexpr size_t kAdapterNameKept = 60;

enum AdapterKind : int { kAdapterUnknown = 0, kAdapterWireless = 1, kAdapterWired = 2 };

// Adapter kind from a description or display text: 1 wireless, 2 wired,
// 0 unknown (case-sensitive words, in this order).
int AdapterKindOf(const std::string& text);
// "无线:", "有线:" or "网卡:" before the description in the list.
const char* AdapterKindLabel(int kind);

// One adapter as the list shows it.
struct AdapterEntry {
  std::string name;     // "{GUID}"
  std::string display;  // kind label + description
  uint32_t ip = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
};

// What a list build found: the entries in table order (virtual, VMware and
// Bluetooth adapters left out) and the index to select: the saved adapter,
// else the first fully configured one, else the first.
struct AdapterListResult {
  std::vector<AdapterEntry> entries;
  int selected = -1;  // -1 when the list is empty
};

struct AdapterDescription {
  std::string name;
  std::string description;
  uint32_t ip = 0;
  uint32_t mask = 0;
  uint32_t gateway = 0;
};

AdapterListResult BuildAdapterList(const std::vector<AdapterDescription>& table,
                                   const std::string& defaultAdapter);

// The re-check after an address change, comparing the addresses before and
// after: Quiet (nothing changed and nobody asked for a re-check), Recheck
// (ask the gateway again and reset the window).
enum class AddressVerdict { Quiet, Recheck };
AddressVerdict CompareAddresses(const AddressRecord& before, const AddressRecord& after,
                                bool always);

}  // namespace tarvox
