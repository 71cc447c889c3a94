// The AP location query on Winsock: the interface and subnet from IP Helper,
// the arrival interface of each answer from IP_PKTINFO through WSARecvMsg.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>
#include <windows.h>
#include <iphlpapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "core/log.h"
#include "net/aplocation.h"
#include "net/aplocationanswer.h"
#include "net/sockets.h"

namespace tarvox {
namespace {

// Prefix of every log line this query writes.
constexpr char kName[] = "findApLocation";

using Link = detail::ApLink;

// Integer options are passed as a DWORD, the size Winsock expects; the Winsock error is logged
// here and the caller logs again.
bool SetOption(NativeSocket s, int level, int name, DWORD value, const char* option) {
  if (::setsockopt(s, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0)
    return true;
  WriteLog(0, kLogError, "%s: Error in setsockopt(%s): %ld", kName, option,
           static_cast<long>(WSAGetLastError()));
  return false;
}

// Finds the adapter that holds localIp and fills `link` with its interface index and on-link mask.
// On ERROR_BUFFER_OVERFLOW GetAdaptersAddresses writes the size it needs into `size`, so the loop
// retries with that size, three calls at most starting from 16 KiB. False if no IPv4 unicast
// address equals localIp or its index is 0.
bool FindLink(uint32_t localIp, Link& link) {
  ULONG size = 16384;
  std::vector<unsigned char> buffer;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int i = 0; i < 3 && rc == ERROR_BUFFER_OVERFLOW; ++i) {
    buffer.resize(size);
    rc = GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (rc != NO_ERROR) return false;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
    for (IP_ADAPTER_UNICAST_ADDRESS* u = a->FirstUnicastAddress; u; u = u->Next) {
      if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      if (reinterpret_cast<const sockaddr_in*>(u->Address.lpSockaddr)->sin_addr.s_addr != localIp)
        continue;
      ULONG mask = 0;
      if (ConvertLengthToIpv4Mask(u->OnLinkPrefixLength, &mask) != NO_ERROR) mask = 0xFFFFFFFFu;
      link.index = static_cast<unsigned>(a->IfIndex);
      link.mask = static_cast<uint32_t>(mask);
      return link.index != 0;
    }
  }
  return false;
}

// WSARecvMsg is not an exported function; its pointer is asked of the socket through
// SIO_GET_EXTENSION_FUNCTION_POINTER.
LPFN_WSARECVMSG RecvMsgOf(NativeSocket s) {
  LPFN_WSARECVMSG fn = nullptr;
  GUID id = WSAID_WSARECVMSG;
  DWORD bytes = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &bytes,
               nullptr, nullptr) != 0)
    return nullptr;
  return fn;
}

// Reads answers until the deadline or a receive error ends it, and hands each to TakeApAnswer with
// its sender and arrival interface; the rejected ones are counted and logged at the end. The
// earlier result is cleared first.
void Read(NativeSocket s, LPFN_WSARECVMSG recvMsg, uint32_t localIp, const Link& link,
          const ApLocationOptions& options) {
  detail::ClearApLocation();
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  // One byte longer than the length WSABUF gives the receive, so that byte past the received data
  // is not written by the receive.
  std::array<char, detail::kApAnswerMax + 1> buf{};
  int ignored = 0;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Deadline reached: the end is logged as a time-out, not as an error.
    if (left.count() <= 0) {
      detail::LogApReadEnd(ignored, true);
      return;
    }
    // The wait of each read is cut to what is left. Example: readTimeout 1000 ms and 400 ms left
    // give a 400 ms receive time-out, so the last read ends at the deadline.
    SetSocketTimeout(s, SO_RCVTIMEO, static_cast<int>(std::min(left, options.readTimeout).count()));
    sockaddr_in from{};
    WSABUF data{static_cast<ULONG>(detail::kApAnswerMax), buf.data()};
    // Room for exactly one IP_PKTINFO record.
    std::array<char, WSA_CMSG_SPACE(sizeof(IN_PKTINFO))> control{};
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&from);
    msg.namelen = sizeof from;
    msg.lpBuffers = &data;
    msg.dwBufferCount = 1;
    msg.Control = WSABUF{static_cast<ULONG>(control.size()), control.data()};
    DWORD n = 0;
    // Any error other than a cut datagram ends the reading, including a receive time-out when no
    // answer came within the read time-out.
    if (recvMsg(s, &msg, &n, nullptr, nullptr) != 0) {
      const long e = WSAGetLastError();
      // An answer longer than what is read still counts, cut.
      if (e != WSAEMSGSIZE) {
        detail::LogApReadError(e, e == WSAEINTR);
        detail::LogApReadEnd(ignored, false);
        return;
      }
      // The datagram was cut to the buffer, so the buffer's full length is taken as the answer's.
      n = static_cast<DWORD>(detail::kApAnswerMax);
    }
    // Stays 0 when no IP_PKTINFO record came with the datagram; TakeApAnswer judges it with the
    // rest.
    unsigned arrivedOn = 0;
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c != nullptr; c = WSA_CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        const auto* info = reinterpret_cast<const IN_PKTINFO*>(WSA_CMSG_DATA(c));
        arrivedOn = static_cast<unsigned>(info->ipi_ifindex);
      }
    }
    if (!detail::TakeApAnswer(buf.data(), n, from.sin_addr.s_addr, arrivedOn, localIp, link)) {
      ++ignored;
    }
  }
}

}  // namespace

// Order: check localIp, find its link, open a UDP socket, fetch WSARecvMsg, set options, bind,
// join the group, send the query, then read answers. -1 on any failure before the send; 0 once
// reading has run, whether or not the query went out.
int findApLocation(uint32_t localIp, const ApLocationOptions& options) {
  if (localIp == 0) {
    WriteLog(0, kLogError, "%s: localIP is invalid", kName);
    return -1;
  }
  Link link;
  if (!StartSockets() || !FindLink(localIp, link)) {
    WriteLog(0, kLogError, "%s: localIP is invalid", kName);
    return -1;
  }
  Socket s(OpenSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
  if (!s) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, SocketError());
    return -1;
  }
  const LPFN_WSARECVMSG recvMsg = RecvMsgOf(s.get());
  if (recvMsg == nullptr) {
    WriteLog(0, kLogError, "%s: Error in WSAIoctl: %ld", kName, static_cast<long>(SocketError()));
    return -1;
  }
  in_addr local{};
  local.s_addr = localIp;
  // All options are set before bind. IP_MULTICAST_LOOP 0 keeps the terminal's own query from
  // coming back as an answer.
  if (!SetOption(s.get(), SOL_SOCKET, SO_REUSEADDR, 1, "SO_REUSEADDR") ||
      !SetSocketTimeout(s.get(), SO_RCVTIMEO, static_cast<int>(options.readTimeout.count())) ||
      !SetOption(s.get(), IPPROTO_IP, IP_MULTICAST_LOOP, 0, "IP_MULTICAST_LOOP") ||
      // Only out of the terminal's own interface, and no further than its
      // own network.
      ::setsockopt(s.get(), IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&local),
                   sizeof local) != 0 ||
      !SetOption(s.get(), IPPROTO_IP, IP_MULTICAST_TTL, 1, "IP_MULTICAST_TTL") ||
      // Which interface each answer came in on.
      !SetOption(s.get(), IPPROTO_IP, IP_PKTINFO, 1, "IP_PKTINFO")) {
    WriteLog(0, kLogError, "%s: Error in setsockopt: %ld", kName, static_cast<long>(SocketError()));
    return -1;
  }
  // Bound on every local address at options.port, so datagrams sent to the group on that port
  // reach this socket.
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(options.port);
  bound.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    WriteLog(0, kLogError, "%s: Error in bind: %ld", kName, static_cast<long>(SocketError()));
    return -1;
  }
  // Copies family and port from `bound`; only the address becomes the group's.
  sockaddr_in group = bound;
  ::inet_pton(AF_INET, detail::kApGroup, &group.sin_addr);
  // The group is joined on the terminal's own interface, the same one the query leaves from.
  ip_mreq join{};
  join.imr_multiaddr = group.sin_addr;
  join.imr_interface = local;
  if (::setsockopt(s.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&join),
                   sizeof join) != 0) {
    WriteLog(0, kLogError, "%s: WSAJoinLeaf failed: %ld", kName, static_cast<long>(SocketError()));
    return -1;
  }
  // Sends the whole kApQuery array to the group on options.port.
  const int sent = SendTo(s.get(), detail::kApQuery, sizeof detail::kApQuery, group);
  // The error is read only when the send failed, so a successful send logs 0.
  const long e = sent < 0 ? SocketError() : 0;
  detail::LogApQuerySent(sent, e, e == WSAEINTR);
  Read(s.get(), recvMsg, localIp, link, options);
  return 0;
}

}  // namespace tarvox
