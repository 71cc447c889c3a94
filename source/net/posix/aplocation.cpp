/*
 * Locates the access point by sending one multicast query out of the terminal's interface and
 * collecting answers until a deadline. findApLocation first needs localIp to match an IPv4
 * interface; FindLink gives that interface's index and mask. It then binds a UDP socket to the
 * options' port on every address, joins the group on that interface, sends the query and hands
 * over to Read. Read calls ClearApLocation, then passes each datagram with its sender and arrival
 * interface to TakeApAnswer. The return is -1 when setup fails and 0 once the query was set up,
 * whatever answered.
 */
#include "net/aplocation.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/log.h"
#include "core/uniquefd.h"
#include "net/aplocationanswer.h"

namespace tarvox {
namespace {

constexpr char kName[] = "findApLocation";
// errno as long, for the %ld log formats.
long Err() { return static_cast<long>(errno); }

bool SetOption(int fd, int level, int name, const void* value, socklen_t size, const char* option) {
  if (::setsockopt(fd, level, name, value, size) == 0) return true;
  WriteLog(0, kLogError, "%s: Error in setsockopt(%s): %ld", kName, option, Err());
  return false;
}

// Splits milliseconds, so 1500 ms becomes 1 s and 500000 µs.
timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

// A failed send is only logged; Read still runs after it.
void Send(int fd, const sockaddr_in& group) {
  const ssize_t sent = ::sendto(fd, detail::kApQuery, sizeof detail::kApQuery, 0,
                                reinterpret_cast<const sockaddr*>(&group), sizeof group);
  const long e = sent < 0 ? Err() : 0;
  detail::LogApQuerySent(static_cast<long>(sent), e, e == EINTR);
}

using Link = detail::ApLink;

// Takes the first IPv4 entry whose address equals localIp, both in network order. An interface
// without a netmask counts as 255.255.255.255. An index of 0 from if_nametoindex counts as not
// found, and the search goes on.
bool FindLink(uint32_t localIp, Link& link) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (const ifaddrs* a = list; a != nullptr && !found; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if (reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr != localIp) continue;
    link.index = ::if_nametoindex(a->ifa_name);
    link.mask = a->ifa_netmask != nullptr
                    ? reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr
                    : 0xFFFFFFFFu;
    found = link.index != 0;
  }
  ::freeifaddrs(list);
  return found;
}

// The socket listens on the port of every address (a datagram sent to the
// group never reaches a socket bound to a unicast address), so it hears
// what arrives on any interface; TakeApAnswer keeps what came from the
// terminal's own network.
void Read(int fd, uint32_t localIp, const Link& link, const ApLocationOptions& options) {
  detail::ClearApLocation();
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  // One byte more than the longest datagram read, for the text's end.
  std::array<char, detail::kApAnswerMax + 1> buf{};
  // Counts datagrams TakeApAnswer refused, for the closing log line.
  int ignored = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline covers the whole read. Each receive waits at most the smaller of what is left
    // and readTimeout, so 400 ms left with a 1000 ms readTimeout waits 400 ms.
    if (left.count() <= 0) {
      detail::LogApReadEnd(ignored, true);
      return;
    }
    const timeval tv = ToTimeval(std::min(left, options.readTimeout));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    // Reads at most kApAnswerMax bytes, so the last byte of `buf` is never written and stays zero.
    iovec iov{buf.data(), detail::kApAnswerMax};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // recvmsg also returns -1 when the receive timeout passes with nothing, so a quiet interval
    // ends the read here as well as a real error.
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 0) {
      const long e = Err();
      detail::LogApReadError(e, e == EINTR);
      detail::LogApReadEnd(ignored, false);
      return;
    }
    // Stays 0 when no IP_PKTINFO record came. memcpy is used because CMSG_DATA need not be aligned
    // for in_pktinfo.
    unsigned arrivedOn = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        arrivedOn = static_cast<unsigned>(info.ipi_ifindex);
      }
    }
    if (!detail::TakeApAnswer(buf.data(), static_cast<size_t>(n), from.sin_addr.s_addr, arrivedOn,
                              localIp, link)) {
      ++ignored;
    }
  }
}

}  // namespace

int findApLocation(uint32_t localIp, const ApLocationOptions& options) {
  // Zero is refused before any interface lookup.
  if (localIp == 0) {
    WriteLog(0, kLogError, "%s: localIP is invalid", kName);
    return -1;
  }
  Link link;
  if (!FindLink(localIp, link)) {
    WriteLog(0, kLogError, "%s: localIP is invalid", kName);
    return -1;
  }
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!fd) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, static_cast<int>(errno));
    return -1;
  }
  const int one = 1;
  const unsigned char off = 0;
  // A time-to-live of 1 keeps the query on the local network. Loopback off keeps this socket from
  // reading its own query.
  const unsigned char ttl = 1;
  const timeval rcv = ToTimeval(options.readTimeout);
  in_addr local{};
  local.s_addr = localIp;
  // The terminal's interface by index and address: the query leaves by it
  // whatever the multicast route says.
  ip_mreqn own{};
  own.imr_address = local;
  own.imr_ifindex = static_cast<int>(link.index);
  // The chain stops at the first failure, which logs its option name; UniqueFd closes the socket.
  // SO_REUSEADDR must come before bind to take effect.
  if (!SetOption(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one, "SO_REUSEADDR") ||
      !SetOption(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv, "SO_RCVTIMEO") ||
      !SetOption(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off, "IP_MULTICAST_LOOP") ||
      // Only out of the terminal's own interface, and no further than its
      // own network.
      !SetOption(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &own, sizeof own, "IP_MULTICAST_IF") ||
      !SetOption(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl, "IP_MULTICAST_TTL") ||
      // Which interface each answer came in on.
      !SetOption(fd.get(), IPPROTO_IP, IP_PKTINFO, &one, sizeof one, "IP_PKTINFO"))
    return -1;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(options.port);
  bound.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    WriteLog(0, kLogError, "%s: Error in bind: %ld", kName, Err());
    return -1;
  }
  // Copies family and port from the bound address, so the query goes to the group on the same port
  // the socket listens on.
  sockaddr_in group = bound;
  ::inet_pton(AF_INET, detail::kApGroup, &group.sin_addr);
  // Joins the group on the terminal's interface, by the same index and address the query leaves
  // by.
  ip_mreqn join = own;
  join.imr_multiaddr = group.sin_addr;
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
    WriteLog(0, kLogError, "%s: WSAJoinLeaf failed: %ld", kName, Err());
    return -1;
  }
  Send(fd.get(), group);
  Read(fd.get(), localIp, link, options);
  // Returns 0 whether or not any answer was taken.
  return 0;
}

}  // namespace tarvox
