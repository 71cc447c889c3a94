#pragma once

// IP Helper's adapter table, turned into the client's adapters. The
// conversion takes the system's structures as they come, so it is tested on
// recorded tables where the machine has no such adapters.

#include <winsock2.h>
#include <ws2ipdef.h>
#include <iphlpapi.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/adapters.h"

namespace tarvox {

// Every adapter of the table except loopback, in its order. Names are the
// table's own "{GUID}" adapter names. Software adapters (tunnels, PPP) are
// described as "Virtual" unless `includeVirtual`, so the main window leaves
// them out.
std::vector<Adapter> AdaptersFromTable(const IP_ADAPTER_ADDRESSES* first, bool includeVirtual);

// The system's table (GetAdaptersAddresses with the gateways), read into a
// buffer that grows as the system asks; empty when it cannot be read.
class AdapterTableBuffer {
 public:
  AdapterTableBuffer();
  const IP_ADAPTER_ADDRESSES* first() const;

 private:
  std::vector<unsigned char> m_buffer;
  bool m_ok = false;
};

// The friendly name ("以太网", "WLAN") of the adapter whose "{GUID}" is the
// part of adapterName from its first '{': the connection name netsh takes.
std::optional<std::string> FriendlyNameOf(const IP_ADAPTER_ADDRESSES* first,
                                          std::string_view adapterName);

}  // namespace tarvox
