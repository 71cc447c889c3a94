#pragma once

#include "core/uniquefd.h"

namespace tarvox {

// ---- Sockets ----------------------------------------------------------------------

// An ICMP socket: a datagram ("ping") socket where net.ipv4.ping_group_range
// admits the user's group, otherwise a raw socket where the process has
// CAP_NET_RAW. A raw socket receives whole IP packets and every ICMP message
// of the host; a datagram socket only the ICMP part of replies to its own
// identifier, which the kernel chooses.
struct IcmpSocket {
  enum class Kind { None, Datagram, Raw };
  UniqueFd fd;
  Kind kind = Kind::None;
  int error = 0;              // errno of the failure when kind is None
  bool notPermitted = false;  // neither kind is allowed to this process
};
IcmpSocket OpenIcmpSocket();

// What the user reads when neither kind of ICMP socket is allowed.
extern const char kIcmpNotPermittedText[];

}  // namespace tarvox
