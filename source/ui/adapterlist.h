#pragma once

#include <string>
#include <vector>

#include "platform/adapters.h"

namespace tarvox {

// Adapter names shorter than this are refused (a braced GUID is 38).
constexpr size_t kAdapterNameMin = 38;
// Read size of DefaultAdapter and the most of a name the engine keeps.
constexpr size_t kDefaultAdapterSize = 60;
constexpr size_t kAdapterNameKept = 60;

// The adapter list as the window shows it: names and lines side by side and
// the line to select.
struct AdapterChoices {
  std::vector<std::string> names;   // adapter names, table order
  std::vector<std::string> labels;  // kind label + description
  int selected = -1;                // -1 when the list is empty
};

// Builds the list from the adapter table: skips adapters without a name and
// virtual, VMware and Bluetooth ones; selects defaultAdapter when listed,
// else the first adapter with address, mask and gateway, else the first.
AdapterChoices ChooseAdapters(const std::vector<Adapter>& table, const std::string& defaultAdapter);

}  // namespace tarvox
