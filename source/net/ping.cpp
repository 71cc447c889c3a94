#include "net/ping.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "net/hostprobe.h"

namespace tarvox {

const char kIcmpNotPermittedText[] =
    "ICMP echo is not permitted to this program: allow it with "
    "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\", or give the program CAP_NET_RAW";

namespace {

std::atomic<uint16_t> g_identifier{0};
std::atomic<uint16_t> g_sequence{0};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

// "sendto() - WSAError: 101": the line and log text of a socket failure.
std::string SocketErrorLine(const char* call, int error) {
  return Format("%s - WSAError: %ld", call, long{error});
}

// Milliseconds since the system started, sleep included.
uint64_t NowTick() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint16_t Read16(std::span<const uint8_t> data, size_t at) {
  return static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
}

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

}  // namespace

// ---- Packets ---------------------------------------------------------------------

std::string DottedIPv4(uint32_t networkOrder) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = networkOrder;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

uint16_t InternetChecksum(std::span<const uint8_t> data) {
  uint32_t sum = 0;
  size_t i = 0;
  for (; i + 1 < data.size(); i += 2) sum += static_cast<uint32_t>((data[i] << 8) | data[i + 1]);
  if (i < data.size()) sum += static_cast<uint32_t>(data[i] << 8);  // odd byte, zero padded
  while ((sum >> 16) != 0) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<uint16_t>(~sum & 0xFFFFu);
}

std::vector<uint8_t> BuildEchoRequest(int dataSize, uint16_t identifier, uint16_t sequence,
                                      uint32_t timestampMs) {
  const size_t n = dataSize > 0 ? static_cast<size_t>(dataSize) : 0;
  std::vector<uint8_t> packet(n + kEchoHeaderBytes, 0);
  packet[0] = 8;  // echo request
  packet[1] = 0;
  packet[4] = static_cast<uint8_t>(identifier >> 8);
  packet[5] = static_cast<uint8_t>(identifier);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  for (size_t i = 0; i < 4; ++i) packet[9 + i] = static_cast<uint8_t>(timestampMs >> (8 * i));
  std::memset(packet.data() + kEchoHeaderBytes, ' ', n);
  const uint16_t sum = InternetChecksum(packet);
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
  return packet;
}

std::optional<IcmpInIp> IcmpOfIpPacket(std::span<const uint8_t> packet) {
  if (packet.size() < 20 || (packet[0] >> 4) != 4) return std::nullopt;
  const size_t headerBytes = static_cast<size_t>(packet[0] & 0x0F) * 4;
  if (headerBytes < 20 || headerBytes > packet.size()) return std::nullopt;
  return IcmpInIp{packet.subspan(headerBytes), packet[8]};
}

bool IsEchoReplyFor(std::span<const uint8_t> icmp, std::optional<uint16_t> identifier,
                    uint16_t sequence) {
  if (icmp.size() < 8 || icmp[0] != 0 || icmp[1] != 0) return false;
  if (identifier && Read16(icmp, 4) != *identifier) return false;
  return Read16(icmp, 6) == sequence;
}

EchoCounters NextEchoCounters() {
  return {g_identifier.fetch_add(1, std::memory_order_relaxed),
          g_sequence.fetch_add(1, std::memory_order_relaxed)};
}

// ---- Sockets ----------------------------------------------------------------------

IcmpSocket OpenIcmpSocket() {
  IcmpSocket s;
  UniqueFd datagram(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (datagram) {
    // The time-to-live of each reply comes with it as ancillary data.
    const int on = 1;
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

// ---- Runs ---------------------------------------------------------------------------

CPing::CPing(PingEnvironment environment)
    : m_environment(std::move(environment)), m_abort(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CPing::~CPing() = default;

void CPing::Abort() {
  const uint64_t one = 1;
  (void)!::write(m_abort.get(), &one, sizeof one);
}

bool CPing::Pause(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    pollfd p{m_abort.get(), POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return false;
  }
}

bool CPing::Resolve(const std::string& host, const char* logName, uint32_t* address) {
  // The unspecified address reaches this machine itself on Linux, so neither
  // a typed 0.0.0.0 nor a name a blocking resolver maps to it is a target.
  in_addr numeric{};
  if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
    *address = numeric.s_addr;
    return numeric.s_addr != INADDR_ANY;
  }
  // Anything else is a name, also when it begins with a digit.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  addrinfo* raw = nullptr;
  const int rc = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(rc == 0 ? raw : nullptr);
  if (list) {
    *address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  } else {
    WriteLog(0, kLogError, "%s: gethostbyname %s fail, %d", logName, host.c_str(), rc);
    const std::string server = m_environment.dnsServer ? m_environment.dnsServer() : std::string();
    std::string text;
    if (DnsQuery(server, host, &text) != 0 || inet_pton(AF_INET, text.c_str(), &numeric) != 1) {
      return false;
    }
    *address = numeric.s_addr;
    if (m_environment.onFallback) m_environment.onFallback();
  }
  if (*address == INADDR_ANY) return false;
  WriteLog(0, kLogDebug, "%s: gethostbyname %s %s succeed.", logName, host.c_str(),
           DottedIPv4(*address).c_str());
  return true;
}

CPing::Attempt CPing::OneAttempt(const IcmpSocket& socket, uint32_t target, int size) {
  Attempt at;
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
      identifier = ntohs(local.sin_port);
    }
  }

  std::vector<uint8_t> buffer(kPingReceiveMax);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPingWaitMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      at.outcome = Outcome::Timeout;
      return at;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {m_abort.get(), POLLIN, 0}};
    const int ready = ::poll(p, 2, static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      at.outcome = Outcome::WaitError;
      at.error = errno;
      return at;
    }
    if (ready == 0) continue;  // the deadline check above ends the wait
    if (p[1].revents != 0) {
      at.outcome = Outcome::Aborted;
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
    const ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      at.outcome = Outcome::ReceiveError;
      at.error = errno;
      return at;
    }
    // Only the target's answer to this very request counts.
    if (from.sin_addr.s_addr != target) continue;
    const std::span<const uint8_t> datagram(buffer.data(), static_cast<size_t>(n));
    std::span<const uint8_t> icmp = datagram;
    int ttl = 0;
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
    at.outcome = Outcome::Answer;
    at.answer.from = DottedIPv4(from.sin_addr.s_addr);
    at.answer.timeMs = static_cast<long>(NowTick() - sent);
    at.answer.ttl = ttl;
    return at;
  }
}

void CPing::Ping(int size, int count, const std::string& host, PingReport& report) {
  static constexpr char kName[] = "CPing::Ping";
  const auto errorLine = [&](const char* call, int error) {
    std::string line = SocketErrorLine(call, error);
    WriteLog(0, kLogError, "%s: %s", kName, line.c_str());
    report.PostLine(PingLine::Error, std::move(line));
  };

  if (size < 0 || size > kPingSizeMax || count < 1 || count > kPingCountMax) {
    WriteLog(0, kLogError, "%s: size %d or count %d out of range", kName, size, count);
    report.PostEnd(kPingEndedHostNotFound);
    return;
  }
  IcmpSocket socket = OpenIcmpSocket();
  if (!socket.fd) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, socket.error);
    report.PostLine(PingLine::Error, SocketErrorLine("socket()", socket.error));
    if (socket.notPermitted) {
      WriteLog(0, kLogError, "%s: %s", kName, kIcmpNotPermittedText);
      report.PostLine(PingLine::Error, kIcmpNotPermittedText);
    }
    // Every run ends with its end message, so its window never stays busy.
    report.PostEnd(kPingEndedHostNotFound);
    return;
  }
  uint32_t target = 0;
  if (!Resolve(host, kName, &target)) {
    report.PostLine(PingLine::Error, Format("Host not found: %s", host.c_str()));
    report.PostEnd(kPingEndedHostNotFound);
    return;
  }
  report.PostLine(PingLine::Start, Format("Ping %s [%s] with %d bytes of data:", host.c_str(),
                                          DottedIPv4(target).c_str(), size));

  for (int attempt = 1; attempt <= count; ++attempt) {
    const Attempt at = OneAttempt(socket, target, size);
    if (at.sendError != 0) errorLine("sendto()", at.sendError);
    bool stop = false;
    switch (at.outcome) {
      case Outcome::Answer:
        report.PostLine(PingLine::Reply,
                        Format("Reply[%d] from: %s: bytes=%d time=%ldms TTL=%d", attempt,
                               at.answer.from.c_str(), size, at.answer.timeMs, at.answer.ttl));
        stop = !Pause(kPingPauseMs);
        break;
      case Outcome::Timeout:
        report.PostLine(PingLine::Timeout, "Request Timed Out");
        break;
      case Outcome::WaitError:
        errorLine("select()", at.error);
        stop = true;
        break;
      case Outcome::ReceiveError:
        errorLine("recvfrom()", at.error);
        break;
      case Outcome::Aborted:
        stop = true;
        break;
    }
    if (stop || report.StopRequested()) break;
  }

  if (::close(socket.fd.release()) != 0) errorLine("closesocket()", errno);
  report.PostEnd(kPingEnded);
}

bool CPing::PingResult(const std::string& host, int* answered) {
  static constexpr char kName[] = "CPing::PingResult";
  *answered = 0;
  const IcmpSocket socket = OpenIcmpSocket();
  if (!socket.fd) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, socket.error);
    if (socket.notPermitted) WriteLog(0, kLogError, "%s: %s", kName, kIcmpNotPermittedText);
    return false;
  }
  uint32_t target = 0;
  if (!Resolve(host, kName, &target)) {
    WriteLog(0, kLogError, "%s: Host not found: %s", kName, host.c_str());
    return false;
  }
  for (int attempt = 1; attempt <= kPingResultCount; ++attempt) {
    const Attempt at = OneAttempt(socket, target, kPingResultSize);
    if (at.sendError != 0) {
      WriteLog(0, kLogError, "%s: %s", kName, SocketErrorLine("sendto()", at.sendError).c_str());
    }
    if (at.outcome == Outcome::Answer) {
      *answered = 1;
      Pause(kPingResultPauseMs);
      break;
    }
    if (at.outcome == Outcome::WaitError || at.outcome == Outcome::ReceiveError) {
      const char* call = at.outcome == Outcome::WaitError ? "select()" : "recvfrom()";
      WriteLog(0, kLogError, "%s: %s", kName, SocketErrorLine(call, at.error).c_str());
    }
    if (at.outcome == Outcome::WaitError || at.outcome == Outcome::Aborted) break;
  }
  return true;
}

}  // namespace tarvox
