/*
 * Resolves host names to IPv4 addresses and probes whether a TCP port answers. gethostip asks the
 * system resolver first and, only when it fails, sends its own UDP query to a given DNS server
 * through DnsQuery, which then fills the first table entry and sets the caller's fallback flag.
 * DnsQuery builds the datagram with a random identifier, sends it without blocking and waits on
 * one deadline, skipping datagrams from other sources or with another identifier. The DNS port and
 * a cache-flush hook are process-wide settings usable from any thread.
 */
#include "net/hostprobe.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <vector>

#include "core/log.h"
#include "net/dnsmessage.h"
#include "net/sockets.h"

namespace tarvox {
namespace {

// Atomic, so SetDnsServerPort may run on any thread while queries read it.
std::atomic<uint16_t> g_dnsPort{kDnsPort};

struct FlushHook {
  std::mutex mutex;
  std::function<void()> hook;
};

FlushHook& TheFlushHook() {
  // Never destroyed, so FlushDnsCache and its setter still find a live mutex while static objects
  // are torn down at exit.
  static auto* h = new FlushHook();  // lives until the process ends
  return *h;
}

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// The failure layout of the direct DNS query.
void LogDnsFailure(const char* what, int error) {
  WriteLog(0, kLogError, "/n%s,err = %d/n", what, error);
}

std::string Dotted(uint32_t networkOrder) {
  const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

uint16_t RandomId() {
  std::random_device rd;
  // Only this identifier and the source check tie a reply to its query.
  return static_cast<uint16_t>(rd() & 0xffff);
}

using AddrList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// IPv4 addresses of `name` from the system resolver; *rc is its result code.
AddrList SystemResolve(const std::string& name, int* rc) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address
  addrinfo* raw = nullptr;
  // On failure *rc holds the socket error and the list is empty; getaddrinfo is not called.
  if (!StartSockets()) {
    *rc = SocketError();
    return AddrList();
  }
  *rc = getaddrinfo(name.c_str(), nullptr, &hints, &raw);
  return AddrList(*rc == 0 ? raw : nullptr);
}

const sockaddr_in& AsIPv4(const addrinfo& a) {
  return *reinterpret_cast<const sockaddr_in*>(a.ai_addr);
}

// The server's IPv4 address: dotted text as it stands, a name through the
// system resolver.
bool ServerAddress(const std::string& server, in_addr* out) {
  static const char kStep[] = "MySendto";
  // A leading digit selects the dotted-text path, so a name such as "1dns.example" fails there
  // with EINVAL; DnsQuery has already ruled out an empty string.
  if (server[0] >= '0' && server[0] <= '9') {
    if (StartSockets() && inet_pton(AF_INET, server.c_str(), out) == 1) return true;
    LogDnsFailure("sendto err!", EINVAL);
    return false;
  }
  int rc = 0;
  const AddrList list = SystemResolve(server, &rc);
  if (!list) {
    WriteLog(0, kLogError, "%s: gethostbyname %s fail, %d", kStep, server.c_str(), rc);
    return false;
  }
  *out = AsIPv4(*list).sin_addr;
  WriteLog(0, kLogDebug, "%s: gethostbyname %s succeed.", kStep, server.c_str());
  return true;
}

std::chrono::steady_clock::time_point After(int ms) {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

}  // namespace

void SetDnsServerPort(uint16_t port) { g_dnsPort.store(port); }
uint16_t DnsServerPort() { return g_dnsPort.load(); }

int DnsQuery(const std::string& dnsServer, const std::string& hostName, std::string* address) {
  if (dnsServer.empty() || hostName.empty()) return -1;
  Socket fd(OpenSocket(AF_INET, SOCK_DGRAM, 0));
  if (!fd) {
    LogDnsFailure("CreatSocket err!", SocketError());
    return -1;
  }
  const uint16_t id = RandomId();
  const std::vector<uint8_t> query = BuildDnsQuery(hostName, id);
  if (query.empty()) {
    WriteLog(0, kLogError, "%s: bad host name '%s'", "DnsQuery", hostName.c_str());
    return -1;
  }

  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(DnsServerPort());
  if (!ServerAddress(dnsServer, &server.sin_addr)) return -1;
  // The send time-out is set before switching to non-blocking; a partial send counts as failure.
  if (!SetSocketTimeout(fd.get(), SO_SNDTIMEO, kDnsTimeoutMs) || !SetNonBlocking(fd.get()) ||
      SendTo(fd.get(), query.data(), query.size(), server) != static_cast<int>(query.size())) {
    LogDnsFailure("sendto err!", SocketError());
    return -1;
  }

  // One deadline covers every wait, so stray or late datagrams cannot stretch the query: each pass
  // polls only for the time left, and once none is left the loop ends as a time-out.
  const auto deadline = After(kDnsTimeoutMs);
  uint8_t answer[kDnsAnswerMax];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const int ready =
        left.count() > 0 ? WaitSocket(fd.get(), POLLIN, static_cast<int>(left.count())) : 0;
    if (ready <= 0) {
      LogDnsFailure("recvfrom err!", ready == 0 ? TimedOutError() : SocketError());
      return -1;
    }
    sockaddr_in from{};
    const int n = RecvFrom(fd.get(), answer, sizeof answer, &from);
    if (n < 0) {
      const int error = SocketError();
      // Nothing after all, or a refusal some earlier datagram drew: wait on.
      if (WouldBlock(error) || PeerRefused(error)) continue;
      LogDnsFailure("recvfrom err!", error);
      return -1;
    }
    // Only the server's datagrams count.
    if (from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port) {
      continue;
    }
    uint32_t ip = 0;
    switch (ParseDnsAnswer(std::span<const uint8_t>(answer, static_cast<size_t>(n)), id, &ip)) {
      case DnsAnswer::WrongId:
        continue;  // a late or forged reply: keep waiting for ours
      case DnsAnswer::Address: {
        const std::string text = Dotted(ip);
        WriteLog(0, kLogDebug, "%s 的IP地址为: %s", hostName.c_str(), text.c_str());
        if (address) *address = text;
        return 0;
      }
      // An answer without an address, or one that cannot be read, ends the query at once instead
      // of waiting for another datagram.
      case DnsAnswer::NoAddress:
      case DnsAnswer::Malformed:
        WriteLog(0, kLogError, "Can't resove %s ip address", hostName.c_str());
        return -1;
    }
  }
}

bool gethostip(const std::string& hostName, const std::string& dnsServer, HostTable& table,
               std::atomic<int>& fallbackFlag) {
  // Cleared first, so unused entries read empty whatever the outcome.
  table.fill({});
  int rc = 0;
  if (const AddrList list = SystemResolve(hostName, &rc)) {
    size_t n = 0;
    for (const addrinfo* a = list.get(); a && n < table.size(); a = a->ai_next) {
      table[n++] = Dotted(AsIPv4(*a).sin_addr.s_addr);
    }
    return n > 0;
  }
  WriteLog(0, kLogError, "%s: gethostbyname %s fail, %d", "gethostip", hostName.c_str(), rc);
  std::string address;
  // The fallback runs only when the system resolver fails; it fills table[0] alone, and
  // fallbackFlag is set to 1 only here and never reset.
  if (DnsQuery(dnsServer, hostName, &address) != 0) return false;
  table[0] = address;
  fallbackFlag.store(1);
  return true;
}

void SetSystemDnsFlushHook(std::function<void()> hook) {
  FlushHook& h = TheFlushHook();
  std::scoped_lock lock(h.mutex);
  h.hook = std::move(hook);
}

// The hook is copied under the lock and called outside it, so a slow flush does not block a setter
// and the hook may itself call SetSystemDnsFlushHook without deadlock.
void FlushDnsCache() {
  std::function<void()> hook;
  {
    FlushHook& h = TheFlushHook();
    std::scoped_lock lock(h.mutex);
    hook = h.hook;
  }
  if (hook) hook();
}

// True only when a TCP connection to ip:port completes within kPortProbeTimeoutMs. The connect is
// non-blocking: an immediate success leaves error 0, a pending one waits for writability, and
// SO_ERROR then gives the outcome.
bool PingIPPort(const std::string& ip, int port) {
  static const char kName[] = "PingIPPort";
  Socket fd(OpenSocket(AF_INET, SOCK_STREAM, 0));
  if (!fd) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, SocketError());
    return false;
  }
  if (!SetSocketTimeout(fd.get(), SO_SNDTIMEO, kPortProbeTimeoutMs)) {
    WriteLog(0, kLogError, "%s: Error in setsockopt(SO_SNDTIMEO): %ld", kName, long{SocketError()});
    return false;
  }
  if (!SetSocketTimeout(fd.get(), SO_RCVTIMEO, kPortProbeTimeoutMs)) {
    WriteLog(0, kLogError, "%s: Error in setsockopt(SO_RCVTIMEO): %ld", kName, long{SocketError()});
    return false;
  }
  if (!SetNonBlocking(fd.get())) {
    WriteLog(0, kLogError, "%s: Error in ioctlsocket: %ld", kName, long{SocketError()});
    return false;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // Only dotted IPv4 text and ports 1 to 65535 are accepted.
  if (port < 1 || port > 65535 || inet_pton(AF_INET, ip.c_str(), &peer.sin_addr) != 1) {
    WriteLog(0, kLogError, "%s: Error in inet_addr: %ld", kName, long{EINVAL});
    return false;
  }
  peer.sin_port = htons(static_cast<uint16_t>(port));

  int error = 0;
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    error = SocketError();
    if (ConnectPending(error)) {
      const int ready = WaitSocket(fd.get(), POLLOUT, kPortProbeTimeoutMs);
      // poll returning 0 reads as the time-out error, a negative result as the socket error.
      error = ready == 0 ? TimedOutError() : SocketError();
      if (ready > 0) {
        // Writable also means "failed": only SO_ERROR tells a refused
        // connection from an open one.
        socklen_t len = sizeof error;
        if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &len) != 0)
          error = SocketError();
      }
    }
  }
  if (error != 0) {
    WriteLog(0, kLogError, "%s: Error in select: %ld", kName, long{error});
    return false;
  }
  return true;
}

}  // namespace tarvox
