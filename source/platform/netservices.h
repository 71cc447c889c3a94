#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

// Longest connection name handed out (bytes, cut at a character boundary).
constexpr size_t kConnectionNameMax = 255;

// The system's network services around an adapter.
class NetworkServices {
 public:
  virtual ~NetworkServices() = default;

  // Empties the system resolver's cache, so names looked up while the
  // terminal was held at a login page are asked again. False when there is
  // no resolver service to flush (logged at trace level; callers go on).
  virtual bool FlushDnsCache() = 0;

  // The connection name the system shows for the adapter (the network
  // manager's connection id), at most kConnectionNameMax bytes; nullopt when
  // there is none. Only the part of adapterName from its first '{' counts.
  virtual std::optional<std::string> GetConnectionName(std::string_view adapterName) = 0;

  // What the repair scripts take to name the adapter's connection: one that
  // no other connection can share (NetworkManager's connection UUID; two
  // connections may well carry one name). By default the name.
  virtual std::optional<std::string> GetRepairConnection(std::string_view adapterName) {
    return GetConnectionName(adapterName);
  }
};

}  // namespace tarvox
