// Ping on Windows: the ICMP helper of IP Helper (IcmpSendEcho2), which needs
// no raw socket and no administrator rights. Each request waits for its
// answer inside the call; an abort ends the run after the current request
// and every pause at once.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <icmpapi.h>

#include <string>
#include <vector>

#include "net/echo.h"

namespace tarvox {

namespace detail {

class EchoAbort {
 public:
  EchoAbort() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~EchoAbort() {
    if (event) CloseHandle(event);
  }
  EchoAbort(const EchoAbort&) = delete;
  EchoAbort& operator=(const EchoAbort&) = delete;
  HANDLE event;  // set once aborted
};

class EchoChannel {
 public:
  HANDLE icmp = INVALID_HANDLE_VALUE;
};

}  // namespace detail

CPing::CPing(PingEnvironment environment)
    : m_environment(std::move(environment)), m_abort(std::make_unique<detail::EchoAbort>()) {}

CPing::~CPing() = default;

void CPing::Abort() { SetEvent(m_abort->event); }

namespace detail {

bool WaitUnlessAborted(EchoAbort& abort, int ms) {
  return WaitForSingleObject(abort.event, static_cast<DWORD>(ms)) != WAIT_OBJECT_0;
}

EchoOpened OpenEchoChannel() {
  EchoOpened opened;
  const HANDLE icmp = IcmpCreateFile();
  if (icmp == INVALID_HANDLE_VALUE) {
    opened.error = static_cast<int>(GetLastError());
    opened.notPermitted = opened.error == ERROR_ACCESS_DENIED;
    return opened;
  }
  opened.channel = new EchoChannel{icmp};
  return opened;
}

int CloseEchoChannel(EchoChannel* channel) {
  if (channel == nullptr) return 0;
  const int error = IcmpCloseHandle(channel->icmp) ? 0 : static_cast<int>(GetLastError());
  delete channel;
  return error;
}

const char* EchoNotPermittedText() {
  return "ICMP echo is not permitted to this program: run it as an administrator";
}

EchoAttempt SendEcho(EchoChannel& channel, uint32_t target, int size, EchoAbort& abort) {
  EchoAttempt at;
  if (WaitForSingleObject(abort.event, 0) == WAIT_OBJECT_0) {
    at.outcome = EchoOutcome::Aborted;
    return at;
  }
  // The system chooses identifier and sequence; ours move on all the same,
  // so that every run counts its requests alike.
  (void)NextEchoCounters();
  const std::string data(static_cast<size_t>(size > 0 ? size : 0), ' ');
  // A reply, its data and room for an ICMP error message.
  std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data.size() + 8 + 64);
  const DWORD n = IcmpSendEcho2(channel.icmp, nullptr, nullptr, nullptr, target,
                                const_cast<char*>(data.data()), static_cast<WORD>(data.size()),
                                nullptr, reply.data(), static_cast<DWORD>(reply.size()),
                                static_cast<DWORD>(kPingWaitMs));
  if (n == 0) {
    const DWORD error = GetLastError();
    // Silence is a time-out; anything else (no route, no adapter) did not
    // leave, like a refused send.
    if (error != IP_REQ_TIMED_OUT) at.sendError = static_cast<int>(error);
    at.outcome = EchoOutcome::Timeout;
    return at;
  }
  const auto* r = reinterpret_cast<const ICMP_ECHO_REPLY*>(reply.data());
  // Only the target's own answer counts; an error report from a router
  // on the way does not.
  if (r->Status != IP_SUCCESS || r->Address != target) {
    at.outcome = EchoOutcome::Timeout;
    return at;
  }
  at.outcome = EchoOutcome::Answer;
  at.from = DottedIPv4(r->Address);
  at.timeMs = static_cast<long>(r->RoundTripTime);
  at.ttl = r->Options.Ttl;
  return at;
}

}  // namespace detail

}  // namespace tarvox
