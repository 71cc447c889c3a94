#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvox {

constexpr size_t kHostTableSize = 8;  // addresses gethostip hands back
using HostTable = std::array<std::string, kHostTableSize>;

constexpr uint16_t kDnsPort = 53;
constexpr int kDnsTimeoutMs = 1000;     // to send, and again to receive
constexpr size_t kDnsAnswerMax = 1024;  // bytes of a reply read
constexpr int kPortProbeTimeoutMs = 1000;

// Port of the direct DNS query (53; tests point it at a fake server).
void SetDnsServerPort(uint16_t port);
uint16_t DnsServerPort();

// Asks `dnsServer` (dotted IPv4; a name is first resolved by the system
// resolver) for the A record of `hostName` over UDP, by ourselves, so that a
// resolver that is blocked or caches answers from behind a login page is
// bypassed. Waits at most about 1 s to send and 1 s for the reply; replies
// with another identifier or from another peer are ignored. Returns 0 with
// the address as dotted text in *address (when given), or -1.
int DnsQuery(const std::string& dnsServer, const std::string& hostName,
             std::string* address = nullptr);

// The system resolver's IPv4 addresses of `hostName`, in order, at most 8,
// into `table` (unused entries empty). When the system resolver fails,
// DnsQuery with `dnsServer` (the adapter's DNS server); if that answers, its
// address is the only entry and `fallbackFlag` becomes 1. True when at least
// one address was found. Blocks the calling thread.
bool gethostip(const std::string& hostName, const std::string& dnsServer, HostTable& table,
               std::atomic<int>& fallbackFlag);

// Names resolved while the terminal was held at a login page must be looked
// up again after the login. Our HTTP client keeps no name cache of its own
// (every exchange resolves afresh), so this flushes the system's cache
// through the platform's hook (default: nothing). Any thread.
void SetSystemDnsFlushHook(std::function<void()> hook);
void FlushDnsCache();

// True when a TCP connection to ip:port opens within 1 s. A refused
// connection, a silent peer and a bad address are false. Blocks up to ~1 s.
bool PingIPPort(const std::string& ip, int port);

}  // namespace tarvox
