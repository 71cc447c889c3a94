#pragma once

// What each system gives the shared ping runs: a way to end their waits at
// once, and an ICMP channel that sends one echo request and waits for its
// answer (ICMP sockets on Linux, the ICMP helper of IP Helper on Windows).

#include <cstdint>

#include "net/ping.h"

namespace tarvox::detail {

// Waits up to `ms`; false when the abort came (now or before).
bool WaitUnlessAborted(EchoAbort& abort, int ms);

struct EchoOpened {
  EchoChannel* channel = nullptr;
  int error = 0;              // system error when no channel opened
  bool notPermitted = false;  // the system does not let this program ping
};
EchoOpened OpenEchoChannel();
// One request of `size` data bytes to `target` (network order), waiting up
// to kPingWaitMs for its answer or the abort.
EchoAttempt SendEcho(EchoChannel& channel, uint32_t target, int size, EchoAbort& abort);
// Closes and frees the channel; 0, or the system error of closing it.
int CloseEchoChannel(EchoChannel* channel);
// What the user reads when pinging is not permitted.
const char* EchoNotPermittedText();

}  // namespace tarvox::detail
