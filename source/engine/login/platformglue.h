#pragma once

#include <string>
#include <vector>

#include "engine/engineio.h"
#include "platform/adapters.h"

namespace tarvox {

// The engine's adapter lookup on the platform's adapter table.
class PlatformAddresses final : public AddressSource {
 public:
  explicit PlatformAddresses(AdapterTable& table) : m_table(table) {}
  std::vector<AdapterAddress> Adapters() override;

 private:
  AdapterTable& m_table;
};

// 1 wireless, 2 wired, 0 unknown, from the kind word of a description.
int AdapterTypeFromDescription(const std::string& description);

}  // namespace tarvox
