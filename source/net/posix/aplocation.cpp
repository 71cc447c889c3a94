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
#include <mutex>

#include "core/encoding.h"
#include "core/inistore.h"
#include "core/log.h"
#include "core/uniquefd.h"

namespace tarvox {
namespace {

constexpr char kName[] = "findApLocation";
constexpr char kGroup[] = "228.0.0.8";
constexpr unsigned char kQuery[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x06};
// Bytes of an answer before the location text.
constexpr size_t kAnswerHead = 12;
constexpr size_t kAnswerMax = 1024;

std::mutex& LocationMutex() {
  static std::mutex m;
  return m;
}
std::string& LocationText() {
  static std::string text;
  return text;
}
void SetLocation(std::string text) {
  std::scoped_lock lock(LocationMutex());
  LocationText() = std::move(text);
}

long Err() { return static_cast<long>(errno); }

bool SetOption(int fd, int level, int name, const void* value, socklen_t size, const char* option) {
  if (::setsockopt(fd, level, name, value, size) == 0) return true;
  WriteLog(0, kLogError, "%s: Error in setsockopt(%s): %ld", kName, option, Err());
  return false;
}

timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

void Send(int fd, const sockaddr_in& group) {
  static constexpr char kTrace[] = "do_send";
  const ssize_t sent = ::sendto(fd, kQuery, sizeof kQuery, 0,
                                reinterpret_cast<const sockaddr*>(&group), sizeof group);
  if (sent == 0) {
    WriteLog(0, kLogError, "%s: sendto ret 0", kTrace);
  } else if (sent > 0) {
    WriteLog(0, kLogInfo, "%s: sendto ret %d", kTrace, static_cast<int>(sent));
  } else {
    const long e = Err();
    WriteLog(0, kLogError, "%s: send SOCKET_ERROR", kTrace);
    if (e == EINTR) {
      WriteLog(0, kLogError, "%s: send WSAEINTR", kTrace);
    } else {
      WriteLog(0, kLogError, "%s: Error in sendto: %ld", kTrace, e);
    }
  }
}

// The terminal's own link: the interface that holds its address, and the
// subnet on it.
struct Link {
  unsigned index = 0;
  uint32_t mask = 0;  // network order
};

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
// what arrives on any interface. Only answers that came in on the terminal's
// own interface from a host of its own subnet are taken: anything else is
// some other network talking, or someone pretending to be an access point.
void Read(int fd, uint32_t localIp, const Link& link, const ApLocationOptions& options) {
  static constexpr char kTrace[] = "do_read";
  SetLocation({});
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  // One byte more than the longest datagram read, for the text's end.
  std::array<char, kAnswerMax + 1> buf{};
  int ignored = 0;
  auto finish = [&] {
    if (ignored > 0)
      WriteLog(0, kLogWarn, "%s: ignored %d datagrams from outside the terminal's network",
               kTrace, ignored);
  };
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      WriteLog(0, kLogWarn, "%s: read deadline reached", kTrace);
      finish();
      return;
    }
    const timeval tv = ToTimeval(std::min(left, options.readTimeout));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    iovec iov{buf.data(), kAnswerMax};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &msg, 0);
    if (n < 0) {
      const long e = Err();
      WriteLog(0, kLogError, "%s: recvfrom SOCKET_ERROR", kTrace);
      if (e == EINTR) {
        WriteLog(0, kLogError, "%s: recvfrom WSAEINTR", kTrace);
      } else {
        WriteLog(0, kLogError, "%s: Error in recvfrom: %ld", kTrace, e);
      }
      finish();
      return;
    }
    unsigned arrivedOn = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        arrivedOn = static_cast<unsigned>(info.ipi_ifindex);
      }
    }
    char sender[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    if (arrivedOn != link.index || (from.sin_addr.s_addr & link.mask) != (localIp & link.mask)) {
      ++ignored;
      WriteLog(0, kLogDebug, "%s: ignored %d bytes from %s", kTrace, static_cast<int>(n), sender);
      continue;
    }
    if (n == 0) continue;
    const size_t len = static_cast<size_t>(n);
    buf[len] = '\0';
    WriteLog(0, kLogInfo, "%s: recvfrom get pkg len=%d.", kTrace, static_cast<int>(len));
    WriteLog(0, kLogInfo, "%s: recvfrom %s.", kTrace, sender);
    if (len <= kAnswerHead) continue;
    // The text ends at its first zero byte, as a C text would.
    const std::string utf8(buf.data() + kAnswerHead);
    std::string text = CutText(Utf8ToAnsi(utf8), kApLocationMax);
    WriteLog(0, kLogInfo, "%s: recvfrom get ap location %s.", kTrace, text.c_str());
    SetLocation(std::move(text));
  }
}

}  // namespace

std::string ApLocation() {
  std::scoped_lock lock(LocationMutex());
  return LocationText();
}

int findApLocation(uint32_t localIp, const ApLocationOptions& options) {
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
  const unsigned char ttl = 1;
  const timeval rcv = ToTimeval(options.readTimeout);
  in_addr local{};
  local.s_addr = localIp;
  // The terminal's interface by index and address: the query leaves by it
  // whatever the multicast route says.
  ip_mreqn own{};
  own.imr_address = local;
  own.imr_ifindex = static_cast<int>(link.index);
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
  sockaddr_in group = bound;
  ::inet_pton(AF_INET, kGroup, &group.sin_addr);
  ip_mreqn join = own;
  join.imr_multiaddr = group.sin_addr;
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
    WriteLog(0, kLogError, "%s: WSAJoinLeaf failed: %ld", kName, Err());
    return -1;
  }
  Send(fd.get(), group);
  Read(fd.get(), localIp, link, options);
  return 0;
}

}  // namespace tarvox
