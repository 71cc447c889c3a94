#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tarvox {

// Longest location text kept (local code page, without the NUL).
constexpr size_t kApLocationMax = 253;

struct ApLocationOptions {
  // How long one read waits for the next answer.
  std::chrono::milliseconds readTimeout{3000};
  // However chatty the network, the query never holds its caller longer.
  std::chrono::milliseconds deadline{10000};
  uint16_t port = 8282;
};

// Asks the access points on the terminal's own network where they are
// installed: one datagram to the location group, sent only out of the
// interface that holds `localIp` (network order), with TTL 1, the group
// joined on that interface; then reads answers, by unicast or to the group,
// until none comes for a read time-out (or the deadline passes). Only
// answers that arrive on that interface from a sender inside its subnet
// count; others are ignored and counted in the log. The last answer's text
// becomes the location. 0 when the query was sent and the answers read, -1
// when it could not run (no address, an address on no interface, a socket
// step failed; the previous location is then kept). Blocks its caller.
int findApLocation(uint32_t localIp, const ApLocationOptions& options = {});

// The access point's location as the last query found it; empty until an
// answer arrives. Any thread.
std::string ApLocation();

}  // namespace tarvox
