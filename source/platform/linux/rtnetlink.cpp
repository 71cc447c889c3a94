/*
 * Reads the kernel's link, IPv4 address and main-table IPv4 unicast route tables over a
 * NETLINK_ROUTE socket, and reads change notices from a socket subscribed to those groups.
 * ReadNetSnapshot runs three dump requests in turn on one socket, and Dump passes each reply
 * message to ParseLink, ParseAddress or ParseRoute, which append to the shared NetSnapshot. All
 * parsing goes through ForEachMessage, ForEachAttribute and ForEachNested, which check every
 * length against the bytes received before reading. DrainNetlinkWatch empties a watch socket
 * without blocking and only reports whether a relevant change came.
 */
#include "platform/linux/rtnetlink.h"

#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tarvox {
namespace {

// Netlink messages are read into this; a dump never sends a single message
// larger than a page, and 32 KiB holds many.
constexpr size_t kReceiveBuffer = 32 * 1024;

// Netlink pads every header, attribute and message to 4 bytes. Our own
// arithmetic instead of the NLMSG_/RTA_ macros, which trip the conversion
// warnings.
constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }
// Header sizes rounded up to a multiple of 4, as the kernel lays them out; for example Align4(5)
// is (5 + 3) & ~3 = 8.
constexpr size_t kMessageHeader = Align4(sizeof(nlmsghdr));
constexpr size_t kAttributeHeader = Align4(sizeof(rtattr));
constexpr size_t kNextHopHeader = Align4(sizeof(rtnexthop));

// Points at the fixed header right after the netlink header; callers check HasMessageRoom first so
// that the whole T lies inside the message.
template <typename T>
const T* Payload(const nlmsghdr* h) {
  return reinterpret_cast<const T*>(reinterpret_cast<const char*>(h) + kMessageHeader);
}

// Walks a run of attributes.
template <typename F>
void ForEachNested(const char* data, size_t len, F&& f) {
  // Each attribute header is copied out with memcpy rather than read in place. The walk stops at
  // the first attribute shorter than its header or running past len, so a truncated tail is
  // dropped, not read; an attribute of length 5 moves off on by 8.
  size_t off = 0;
  while (off + sizeof(rtattr) <= len) {
    rtattr a{};
    std::memcpy(&a, data + off, sizeof a);
    if (a.rta_len < sizeof(rtattr) || off + a.rta_len > len) break;
    // The callback gets only the payload: the type, a pointer past the aligned header and the
    // length without that header.
    f(a.rta_type, data + off + kAttributeHeader, a.rta_len - kAttributeHeader);
    off += Align4(a.rta_len);
  }
}

// Walks the attributes that follow a fixed header of `headerLen` bytes.
template <typename F>
void ForEachAttribute(const nlmsghdr* h, size_t headerLen, F&& f) {
  // Attributes start after the netlink header and the aligned fixed header; a message shorter than
  // that yields no attributes at all.
  const size_t start = kMessageHeader + Align4(headerLen);
  if (h->nlmsg_len < start) return;
  ForEachNested(reinterpret_cast<const char*>(h) + start, h->nlmsg_len - start, f);
}

// Calls f for each whole message in a received datagram.
template <typename F>
void ForEachMessage(const char* buf, size_t len, F&& f) {
  size_t off = 0;
  while (off + sizeof(nlmsghdr) <= len) {
    const auto* h = reinterpret_cast<const nlmsghdr*>(buf + off);
    // A message claiming fewer bytes than its own header, or more than remain in the datagram,
    // ends the walk; f returning false also stops it.
    if (h->nlmsg_len < sizeof(nlmsghdr) || off + h->nlmsg_len > len) break;
    if (!f(h)) return;
    off += Align4(h->nlmsg_len);
  }
}

// True when the message is long enough for a fixed header of `payload` bytes after the netlink
// header.
bool HasMessageRoom(const nlmsghdr* h, size_t payload) { return h->nlmsg_len >= kMessageHeader + payload; }

uint32_t ReadU32(const char* data, size_t len) {
  uint32_t v = 0;
  // An attribute shorter than four bytes reads as 0, which the parsers treat as absent.
  if (len >= sizeof v) std::memcpy(&v, data, sizeof v);
  return v;
}

std::string ReadString(const char* data, size_t len) {
  // strnlen stops at the first NUL or at len, so a name without a terminator still gives a bounded
  // string.
  return std::string(data, strnlen(data, len));
}

// Opens a route socket bound to the multicast groups in `groups`; 0 joins none, for request and
// reply use. A failed bind resets the descriptor, so an invalid UniqueFd means failure in either
// step.
UniqueFd OpenRoute(uint32_t groups) {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
  if (!fd.valid()) return fd;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) fd.reset();
  return fd;
}

// Sends one dump request and calls f for each answer until NLMSG_DONE.
template <typename F>
bool Dump(int fd, uint16_t type, uint32_t seq, F&& f) {
  struct {
    nlmsghdr h;
    rtgenmsg g;
  } req{};
  req.h.nlmsg_len = static_cast<uint32_t>(kMessageHeader + sizeof(rtgenmsg));
  req.h.nlmsg_type = type;
  req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  req.h.nlmsg_seq = seq;
  // Links are asked for in every family (AF_UNSPEC); addresses and routes only for IPv4.
  req.g.rtgen_family = type == RTM_GETLINK ? AF_UNSPEC : AF_INET;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel),
               sizeof kernel) < 0)
    return false;

  std::vector<char> buf(kReceiveBuffer);
  // A dump's replies may span many datagrams; the loop ends only on NLMSG_DONE, NLMSG_ERROR or a
  // failed recv, and a recv cut short by a signal is retried.
  for (;;) {
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    int outcome = 0;  // 1 done, -1 error
    ForEachMessage(buf.data(), static_cast<size_t>(n), [&](const nlmsghdr* h) {
      // Messages carrying another request's sequence number are skipped, not parsed.
      if (h->nlmsg_seq != seq) return true;
      if (h->nlmsg_type == NLMSG_DONE) outcome = 1;
      else if (h->nlmsg_type == NLMSG_ERROR) outcome = -1;
      else f(h);
      // An NLMSG_ERROR message makes the dump return false whatever error code it carries, and
      // false from here stops the walk, so messages after DONE or ERROR in the same datagram are
      // not looked at.
      return outcome == 0;
    });
    if (outcome != 0) return outcome > 0;
  }
}

// Links without an IFLA_IFNAME are dropped at the end. The MAC is copied only when the address is
// exactly six bytes; an address of any other length leaves mac zeroed.
void ParseLink(const nlmsghdr* h, NetSnapshot& out) {
  if (!HasMessageRoom(h, sizeof(ifinfomsg))) return;
  const auto* ifi = Payload<ifinfomsg>(h);
  NetLink link;
  link.index = ifi->ifi_index;
  link.type = ifi->ifi_type;
  link.flags = ifi->ifi_flags;
  ForEachAttribute(h, sizeof(ifinfomsg), [&](unsigned type, const char* data, size_t len) {
    if (type == IFLA_IFNAME) {
      link.name = ReadString(data, len);
    } else if (type == IFLA_ADDRESS && len == link.mac.size()) {
      std::memcpy(link.mac.data(), data, len);
    } else if (type == IFLA_LINKINFO) {
      // IFLA_LINKINFO nests further attributes, of which only IFLA_INFO_KIND is kept.
      ForEachNested(data, len, [&](unsigned t, const char* d, size_t l) {
        if (t == IFLA_INFO_KIND) link.linkKind = ReadString(d, l);
      });
    }
  });
  if (!link.name.empty()) out.links.push_back(std::move(link));
}

void ParseAddress(const nlmsghdr* h, NetSnapshot& out) {
  if (!HasMessageRoom(h, sizeof(ifaddrmsg))) return;
  const auto* ifa = Payload<ifaddrmsg>(h);
  if (ifa->ifa_family != AF_INET) return;
  uint32_t local = 0, address = 0;
  ForEachAttribute(h, sizeof(ifaddrmsg), [&](unsigned type, const char* data, size_t len) {
    if (type == IFA_LOCAL) local = ReadU32(data, len);
    if (type == IFA_ADDRESS) address = ReadU32(data, len);
  });
  // On point-to-point links IFA_ADDRESS is the peer; IFA_LOCAL is ours.
  const uint32_t ours = local != 0 ? local : address;
  // IFA_ADDRESS is used when IFA_LOCAL is missing or 0; when both are 0 nothing is recorded.
  if (ours != 0) out.addresses.push_back({static_cast<int>(ifa->ifa_index), ours, ifa->ifa_prefixlen});
}

void ParseRoute(const nlmsghdr* h, NetSnapshot& out) {
  if (!HasMessageRoom(h, sizeof(rtmsg))) return;
  const auto* rtm = Payload<rtmsg>(h);
  if (rtm->rtm_family != AF_INET || rtm->rtm_type != RTN_UNICAST) return;
  // rtm_table holds only 8 bits, so RTA_TABLE, when present, replaces it with the full 32-bit
  // table id.
  uint32_t table = rtm->rtm_table;
  NetRoute base;
  base.protocol = rtm->rtm_protocol;
  base.isDefault = rtm->rtm_dst_len == 0;
  std::vector<NetRoute> hops;
  ForEachAttribute(h, sizeof(rtmsg), [&](unsigned type, const char* data, size_t len) {
    switch (type) {
      case RTA_TABLE: table = ReadU32(data, len); break;
      case RTA_OIF: base.oif = static_cast<int>(ReadU32(data, len)); break;
      case RTA_GATEWAY: base.gateway = ReadU32(data, len); break;
      case RTA_PRIORITY: base.metric = ReadU32(data, len); break;
      case RTA_MULTIPATH: {
        size_t off = 0;
        // RTA_MULTIPATH holds a run of rtnexthop records, each followed by its own attributes.
        // Each record becomes one route with its interface and gateway, and the walk uses the same
        // bounds checks as ForEachNested.
        while (off + sizeof(rtnexthop) <= len) {
          rtnexthop nh{};
          std::memcpy(&nh, data + off, sizeof nh);
          if (nh.rtnh_len < kNextHopHeader || off + nh.rtnh_len > len) break;
          NetRoute hop;
          hop.oif = nh.rtnh_ifindex;
          ForEachNested(data + off + kNextHopHeader, nh.rtnh_len - kNextHopHeader,
                        [&](unsigned t, const char* d, size_t l) {
                          if (t == RTA_GATEWAY) hop.gateway = ReadU32(d, l);
                        });
          hops.push_back(hop);
          off += Align4(nh.rtnh_len);
        }
        break;
      }
      default: break;
    }
  });
  // The table is checked only after every attribute has been read, because RTA_TABLE may replace
  // rtm_table.
  if (table != RT_TABLE_MAIN) return;
  // A single-path route is stored as it is. A multipath route gives one entry per next hop, each
  // taking the shared metric, protocol and default flag, while base's oif and gateway are not
  // stored.
  if (hops.empty()) {
    out.routes.push_back(base);
    return;
  }
  for (auto& hop : hops) {
    hop.metric = base.metric;
    hop.protocol = base.protocol;
    hop.isDefault = base.isDefault;
    out.routes.push_back(hop);
  }
}

}  // namespace

bool ReadNetSnapshot(NetSnapshot& out) {
  // out is cleared first, so after a failure it holds what the dumps before the failing one
  // appended.
  out = {};
  UniqueFd fd = OpenRoute(0);
  if (!fd.valid()) return false;
  // The three dumps run one after another on one socket with sequence numbers 1, 2 and 3, and &&
  // stops at the first that fails.
  return Dump(fd.get(), RTM_GETLINK, 1, [&](const nlmsghdr* h) { ParseLink(h, out); }) &&
         Dump(fd.get(), RTM_GETADDR, 2, [&](const nlmsghdr* h) { ParseAddress(h, out); }) &&
         Dump(fd.get(), RTM_GETROUTE, 3, [&](const nlmsghdr* h) { ParseRoute(h, out); });
}

UniqueFd OpenNetlinkWatch() {
  return OpenRoute(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE);
}

DrainResult DrainNetlinkWatch(int fd) {
  std::vector<char> buf(kReceiveBuffer);
  DrainResult result = DrainResult::Nothing;
  for (;;) {
    // MSG_DONTWAIT keeps each recv from blocking; the loop ends once the queue is empty (EAGAIN),
    // returning whether any relevant message was seen.
    const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return result;
      if (errno == ENOBUFS) {  // the kernel dropped messages: something changed
        result = DrainResult::Relevant;
        continue;
      }
      return DrainResult::Error;
    }
    // A zero-length read counts as an error.
    if (n == 0) return DrainResult::Error;
    ForEachMessage(buf.data(), static_cast<size_t>(n), [&](const nlmsghdr* h) {
      if (h->nlmsg_type == RTM_NEWLINK) {
        bool wireless = false;
        // Link messages carrying IFLA_WIRELESS return before the type check below, so they never
        // set Relevant.
        ForEachAttribute(h, sizeof(ifinfomsg), [&](unsigned type, const char*, size_t) {
          if (type == IFLA_WIRELESS) wireless = true;
        });
        if (wireless) return true;
      }
      if (h->nlmsg_type == RTM_NEWLINK || h->nlmsg_type == RTM_DELLINK ||
          h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR ||
          h->nlmsg_type == RTM_NEWROUTE || h->nlmsg_type == RTM_DELROUTE)
        result = DrainResult::Relevant;
      return true;
    });
  }
}

}  // namespace tarvox
