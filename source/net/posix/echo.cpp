// Ping on Linux: an ICMP datagram socket where the system allows it to every
// user, else a raw socket; an eventfd ends the waits of a run.

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "net/echo.h"
#include "net/posix/icmpsocket.h"

namespace tarvox {

const char kIcmpNotPermittedText[] =
    "ICMP echo is not permitted to this program: allow it with "
    "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\", or give the program CAP_NET_RAW";

// The datagram kind is tried first and its errno kept, so notPermitted is set only when both kinds
// failed with EACCES or EPERM; any other failure leaves just the errno in error.
IcmpSocket OpenIcmpSocket() {
  IcmpSocket s;
  UniqueFd datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (datagram) {
    // The time-to-live of each reply comes with it as ancillary data.
    const int on = 1;
    // The result is not checked; without this option a reply carries no TTL and SendEcho reports
    // 0.
    setsockopt(datagram.get(), IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    s.fd = std::move(datagram);
    s.kind = IcmpSocket::Kind::Datagram;
    return s;
  }
  const int datagramError = errno;
  UniqueFd raw(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (raw) {
    s.fd = std::move(raw);
    s.kind = IcmpSocket::Kind::Raw;
    return s;
  }
  s.error = errno;
  s.notPermitted = (datagramError == EACCES || datagramError == EPERM) &&
                   (s.error == EACCES || s.error == EPERM);
  return s;
}

namespace detail {

class EchoAbort {
 public:
  // Abort adds 1 to the eventfd counter, which makes it readable; the polls in this file only
  // watch for that and never read it.
  UniqueFd fd{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // readable once aborted
};

class EchoChannel {
 public:
  IcmpSocket socket;
};

}  // namespace detail

namespace {

// Milliseconds since the system started, sleep included.
uint64_t NowTick() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  // e.g. 12 s and 345678901 ns give 12345 ms.
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

CPing::CPing(PingEnvironment environment)
    : m_environment(std::move(environment)), m_abort(std::make_unique<detail::EchoAbort>()) {}

CPing::~CPing() = default;

// Only writes to the eventfd, so it can run on another thread while a wait is under way; the
// write's result is discarded.
void CPing::Abort() {
  const uint64_t one = 1;
  (void)!::write(m_abort->fd.get(), &one, sizeof one);
}

namespace detail {
namespace {

// Rounded up: poll() waits whole milliseconds, and a wait cut down to the
// millisecond below would end before its deadline.
std::chrono::milliseconds MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
}

}  // namespace

// Returns true once the full ms has passed and false as soon as Abort has been called; a poll that
// returns early without the abort just loops with the time left.
bool WaitUnlessAborted(EchoAbort& abort, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = MillisecondsUntil(deadline);
    if (left.count() <= 0) return true;
    pollfd p{abort.fd.get(), POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return false;
  }
}

EchoOpened OpenEchoChannel() {
  EchoOpened opened;
  IcmpSocket s = OpenIcmpSocket();
  if (!s.fd) {
    opened.error = s.error;
    opened.notPermitted = s.notPermitted;
    return opened;
  }
  // Allocated here and freed only by CloseEchoChannel.
  opened.channel = new EchoChannel{std::move(s)};
  return opened;
}

int CloseEchoChannel(EchoChannel* channel) {
  if (channel == nullptr) return 0;
  // The descriptor is closed here so that its errno can be returned; release keeps UniqueFd from
  // closing it a second time when the channel is deleted.
  const int rc = ::close(channel->socket.fd.release());
  const int error = rc != 0 ? errno : 0;
  delete channel;
  return error;
}

const char* EchoNotPermittedText() { return kIcmpNotPermittedText; }

EchoAttempt SendEcho(EchoChannel& channel, uint32_t target, int size, EchoAbort& abort) {
  EchoAttempt at;
  const IcmpSocket& socket = channel.socket;
  const int fd = socket.fd.get();
  const EchoCounters counters = NextEchoCounters();
  const uint64_t sent = NowTick();
  const std::vector<uint8_t> packet =
      BuildEchoRequest(size, counters.identifier, counters.sequence, static_cast<uint32_t>(sent));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = target;
  if (::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0) {
    // A failed send is only recorded; the wait below still runs until an answer, an abort or the
    // deadline.
    at.sendError = errno;
  }

  // A datagram socket's identifier is the one the kernel gave it.
  std::optional<uint16_t> identifier;
  if (socket.kind == IcmpSocket::Kind::Raw) {
    identifier = counters.identifier;
  } else {
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_port != 0) {
      // On a ping socket the local port carries the identifier the kernel chose.
      identifier = ntohs(local.sin_port);
    }
  }

  std::vector<uint8_t> buffer(kPingReceiveMax);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPingWaitMs);
  for (;;) {
    const auto left = MillisecondsUntil(deadline);
    if (left.count() <= 0) {
      at.outcome = EchoOutcome::Timeout;
      return at;
    }
    // p[1] is checked first, so an abort wins even when a reply is ready at the same moment.
    pollfd p[2] = {{fd, POLLIN, 0}, {abort.fd.get(), POLLIN, 0}};
    const int ready = ::poll(p, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      at.outcome = EchoOutcome::WaitError;
      at.error = errno;
      return at;
    }
    if (ready == 0) continue;  // the deadline check above ends the wait
    if (p[1].revents != 0) {
      at.outcome = EchoOutcome::Aborted;
      return at;
    }

    sockaddr_in from{};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    iovec iov{buffer.data(), buffer.size()};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_DONTWAIT: if the readable datagram is already gone, EAGAIN just goes back to waiting.
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      at.outcome = EchoOutcome::ReceiveError;
      at.error = errno;
      return at;
    }
    // Only the target's answer to this very request counts.
    if (from.sin_addr.s_addr != target) continue;
    const std::span<const uint8_t> datagram(buffer.data(), static_cast<size_t>(n));
    std::span<const uint8_t> icmp = datagram;
    int ttl = 0;
    // A raw socket hands over the IP header too, and packets that do not parse are skipped; a
    // datagram socket gives only ICMP, so the TTL comes from the IP_TTL control message and stays
    // 0 when none is present.
    if (socket.kind == IcmpSocket::Kind::Raw) {
      const std::optional<IcmpInIp> inIp = IcmpOfIpPacket(datagram);
      if (!inIp) continue;
      icmp = inIp->icmp;
      ttl = inIp->ttl;
    } else {
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
          std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        }
      }
    }
    if (!IsEchoReplyFor(icmp, identifier, counters.sequence)) continue;
    at.outcome = EchoOutcome::Answer;
    at.from = DottedIPv4(from.sin_addr.s_addr);
    // The round trip is measured on the boot clock, in whole milliseconds.
    at.timeMs = static_cast<long>(NowTick() - sent);
    at.ttl = ttl;
    return at;
  }
}

}  // namespace detail

}  // namespace tarvox
