#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvox {

// First IPv4 "nameserver" of a resolv.conf text, skipping systemd-resolved's
// local stubs (127.0.0.53, 127.0.0.54), which say nothing about the network.
uint32_t FirstNameserver(std::string_view resolvConf);
// The first file of the list that names one.
uint32_t FirstNameserverOfFiles(const std::vector<std::string>& paths);

// systemd-networkd keeps a lease file per link while DHCP holds a lease.
std::optional<bool> NetworkdDhcp(const std::string& stateDir, int ifindex);

struct NmDevice {
  std::optional<bool> dhcp;  // ipv4.method of the active connection is "auto"
  std::optional<std::string> connectionId;
  // The active connection's UUID: unlike its id, it names one connection.
  std::optional<std::string> connectionUuid;
};
// What NetworkManager knows about an interface; empty when it does not
// manage it, has no active connection on it, or is not there.
NmDevice QueryNetworkManager(sd_bus* bus, const std::string& interfaceName);

// systemd-resolved's first IPv4 DNS server of each link, by interface index.
std::map<int, uint32_t> QueryResolvedDns(sd_bus* bus);

bool FlushResolvedCaches(sd_bus* bus, std::string* why);

// The system's network services (NetworkManager, resolved, networkd) see the
// network namespace of PID 1. In another one (ip netns exec, a test) their
// interface indexes and names mean other interfaces, so they are not asked.
bool InHostNetworkNamespace();

}  // namespace tarvox
