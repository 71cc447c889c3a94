/*
 * Builds and checks ICMP echo packets without any socket, and runs pings over each system's echo
 * channel. Ping and PingResult follow the same path: open the channel, resolve the host through
 * Resolve, then repeat SendEcho until the attempts run out or a stop comes. Resolve tries numeric
 * text first, then the system resolver, then the direct DNS query to the environment's server.
 * Ping reports every line and always an end message to its PingReport, while PingResult only logs
 * and stops at the first answer. The identifier and sequence counters are process-wide atomics
 * shared by every run, and m_abort ends the waits of SendEcho and Pause.
 */
#include "net/ping.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/log.h"
#include "net/echo.h"
#include "net/hostprobe.h"
#include "net/sockets.h"

namespace tarvox {

namespace {

// Relaxed increments are enough because only the values handed out matter, not any ordering with
// other memory; each counter is a uint16_t and wraps from 65535 to 0.
std::atomic<uint16_t> g_identifier{0};
std::atomic<uint16_t> g_sequence{0};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Measures with a null buffer first, then formats into a string one byte longer so vsnprintf has
// room for its terminator, and finally cuts that byte off. The list is copied because the first
// vsnprintf uses up `args`. For example, "Reply[%d]" with 3 gives n = 8, a 9-byte buffer and an
// 8-character result. An empty or failing format (n <= 0) returns an empty string.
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

// Reads big-endian. The caller must keep at + 1 inside `data`; IsEchoReplyFor checks for 8 bytes
// before reading offsets 4 and 6.
uint16_t Read16(std::span<const uint8_t> data, size_t at) {
  return static_cast<uint16_t>((data[at] << 8) | data[at + 1]);
}

struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

}  // namespace

// ---- Packets ---------------------------------------------------------------------

std::string DottedIPv4(uint32_t networkOrder) {
  char text[16] = {};
  in_addr a{};
  a.s_addr = networkOrder;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Adds the data as big-endian 16-bit words and folds the carries back in. For example, bytes 08 00
// 00 00 sum to 0x0800, and the complement gives 0xF7FF.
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
  // A negative size counts as 0, which gives a bare 13-byte header.
  const size_t n = dataSize > 0 ? static_cast<size_t>(dataSize) : 0;
  std::vector<uint8_t> packet(n + kEchoHeaderBytes, 0);
  packet[0] = 8;  // echo request
  packet[1] = 0;
  packet[4] = static_cast<uint8_t>(identifier >> 8);
  packet[5] = static_cast<uint8_t>(identifier);
  packet[6] = static_cast<uint8_t>(sequence >> 8);
  packet[7] = static_cast<uint8_t>(sequence);
  // The time stamp goes into bytes 9 to 12, low byte first; byte 8 stays zero.
  for (size_t i = 0; i < 4; ++i) packet[9 + i] = static_cast<uint8_t>(timestampMs >> (8 * i));
  std::memset(packet.data() + kEchoHeaderBytes, ' ', n);
  // Summed while bytes 2 and 3 are still zero, as the checksum requires; the result is then stored
  // high byte first.
  const uint16_t sum = InternetChecksum(packet);
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);
  return packet;
}

std::optional<IcmpInIp> IcmpOfIpPacket(std::span<const uint8_t> packet) {
  if (packet.size() < 20 || (packet[0] >> 4) != 4) return std::nullopt;
  // The low nibble counts 32-bit words. For example, 0x45 gives 20 bytes and 0x46 gives 24 bytes
  // with options. A nibble under 5 is refused below. Byte 8 of the IPv4 header is its
  // time-to-live.
  const size_t headerBytes = static_cast<size_t>(packet[0] & 0x0F) * 4;
  if (headerBytes < 20 || headerBytes > packet.size()) return std::nullopt;
  return IcmpInIp{packet.subspan(headerBytes), packet[8]};
}

bool IsEchoReplyFor(std::span<const uint8_t> icmp, std::optional<uint16_t> identifier,
                    uint16_t sequence) {
  // The size check keeps both Read16 calls in bounds. Without an identifier, only the sequence is
  // compared.
  if (icmp.size() < 8 || icmp[0] != 0 || icmp[1] != 0) return false;
  if (identifier && Read16(icmp, 4) != *identifier) return false;
  return Read16(icmp, 6) == sequence;
}

EchoCounters NextEchoCounters() {
  return {g_identifier.fetch_add(1, std::memory_order_relaxed),
          g_sequence.fetch_add(1, std::memory_order_relaxed)};
}

// ---- Runs ---------------------------------------------------------------------------

using detail::EchoAttempt;
using detail::EchoOutcome;

bool CPing::Pause(int ms) { return detail::WaitUnlessAborted(*m_abort, ms); }

bool CPing::Resolve(const std::string& host, const char* logName, uint32_t* address) {
  // The unspecified address reaches this machine itself on Linux, so neither
  // a typed 0.0.0.0 nor a name a blocking resolver maps to it is a target.
  in_addr numeric{};
  if (inet_pton(AF_INET, host.c_str(), &numeric) == 1) {
    *address = numeric.s_addr;
    return numeric.s_addr != INADDR_ANY;
  }
  // Anything else is a name, also when it begins with a digit.
  StartSockets();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_RAW;
  addrinfo* raw = nullptr;
  // An empty host counts as not found, so it takes the same log and fallback path as a name the
  // resolver rejects.
  const int rc = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &raw);
  // The list owns `raw` only when getaddrinfo succeeded, so freeaddrinfo runs only on a list it
  // produced. Only the first entry is used.
  const std::unique_ptr<addrinfo, AddrInfoDeleter> list(rc == 0 ? raw : nullptr);
  if (list) {
    *address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  } else {
    WriteLog(0, kLogError, "%s: gethostbyname %s fail, %d", logName, host.c_str(), rc);
    // The server is read anew at each fallback and is empty when no source is set. The query's
    // text must also parse as dotted IPv4.
    const std::string server = m_environment.dnsServer ? m_environment.dnsServer() : std::string();
    std::string text;
    if (DnsQuery(server, host, &text) != 0 || inet_pton(AF_INET, text.c_str(), &numeric) != 1) {
      return false;
    }
    *address = numeric.s_addr;
    // Called only when the direct query, not the system resolver, supplied the address.
    if (m_environment.onFallback) m_environment.onFallback();
  }
  // Also refuses a resolver answer of 0.0.0.0.
  if (*address == INADDR_ANY) return false;
  WriteLog(0, kLogDebug, "%s: gethostbyname %s %s succeed.", logName, host.c_str(),
           DottedIPv4(*address).c_str());
  return true;
}

void CPing::Ping(int size, int count, const std::string& host, PingReport& report) {
  static constexpr char kName[] = "CPing::Ping";
  const auto errorLine = [&](const char* call, int error) {
    std::string line = SocketErrorLine(call, error);
    WriteLog(0, kLogError, "%s: %s", kName, line.c_str());
    report.PostLine(PingLine::Error, std::move(line));
  };

  // Checked before any socket is opened; an out-of-range request still ends with its end message.
  if (size < 0 || size > kPingSizeMax || count < 1 || count > kPingCountMax) {
    WriteLog(0, kLogError, "%s: size %d or count %d out of range", kName, size, count);
    report.PostEnd(kPingEndedHostNotFound);
    return;
  }
  const detail::EchoOpened socket = detail::OpenEchoChannel();
  if (socket.channel == nullptr) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, socket.error);
    report.PostLine(PingLine::Error, SocketErrorLine("socket()", socket.error));
    if (socket.notPermitted) {
      WriteLog(0, kLogError, "%s: %s", kName, detail::EchoNotPermittedText());
      report.PostLine(PingLine::Error, detail::EchoNotPermittedText());
    }
    // Every run ends with its end message, so its window never stays busy.
    report.PostEnd(kPingEndedHostNotFound);
    return;
  }
  uint32_t target = 0;
  if (!Resolve(host, kName, &target)) {
    detail::CloseEchoChannel(socket.channel);
    report.PostLine(PingLine::Error, Format("Host not found: %s", host.c_str()));
    report.PostEnd(kPingEndedHostNotFound);
    return;
  }
  report.PostLine(PingLine::Start, Format("Ping %s [%s] with %d bytes of data:", host.c_str(),
                                          DottedIPv4(target).c_str(), size));

  for (int attempt = 1; attempt <= count; ++attempt) {
    const EchoAttempt at = detail::SendEcho(*socket.channel, target, size, *m_abort);
    // A failed send is reported, but the attempt's outcome is still reported after it.
    if (at.sendError != 0) errorLine("sendto()", at.sendError);
    bool stop = false;
    switch (at.outcome) {
      case EchoOutcome::Answer:
        report.PostLine(PingLine::Reply,
                        Format("Reply[%d] from: %s: bytes=%d time=%ldms TTL=%d", attempt,
                               at.from.c_str(), size, at.timeMs, at.ttl));
        // Only an answer is followed by the pause; an abort during the pause ends the run.
        stop = !Pause(kPingPauseMs);
        break;
      case EchoOutcome::Timeout:
        report.PostLine(PingLine::Timeout, "Request Timed Out");
        break;
      case EchoOutcome::WaitError:
        errorLine("select()", at.error);
        // A wait failure ends the run, while a receive failure goes on to the next attempt.
        stop = true;
        break;
      case EchoOutcome::ReceiveError:
        errorLine("recvfrom()", at.error);
        break;
      case EchoOutcome::Aborted:
        stop = true;
        break;
    }
    // The stop request is read after every attempt, including the last one.
    if (stop || report.StopRequested()) break;
  }

  // A close failure is reported as a line, but the run still ends with kPingEnded.
  if (const int error = detail::CloseEchoChannel(socket.channel); error != 0) {
    errorLine("closesocket()", error);
  }
  report.PostEnd(kPingEnded);
}

bool CPing::PingResult(const std::string& host, int* answered) {
  static constexpr char kName[] = "CPing::PingResult";
  *answered = 0;
  const detail::EchoOpened socket = detail::OpenEchoChannel();
  if (socket.channel == nullptr) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, socket.error);
    if (socket.notPermitted) {
      WriteLog(0, kLogError, "%s: %s", kName, detail::EchoNotPermittedText());
    }
    return false;
  }
  // Closed on every way out.
  const std::unique_ptr<detail::EchoChannel, int (*)(detail::EchoChannel*)> closer(
      socket.channel, &detail::CloseEchoChannel);
  uint32_t target = 0;
  if (!Resolve(host, kName, &target)) {
    WriteLog(0, kLogError, "%s: Host not found: %s", kName, host.c_str());
    return false;
  }
  for (int attempt = 1; attempt <= kPingResultCount; ++attempt) {
    const EchoAttempt at = detail::SendEcho(*socket.channel, target, kPingResultSize, *m_abort);
    if (at.sendError != 0) {
      WriteLog(0, kLogError, "%s: %s", kName, SocketErrorLine("sendto()", at.sendError).c_str());
    }
    if (at.outcome == EchoOutcome::Answer) {
      *answered = 1;
      // The pause result is ignored because the loop ends here either way.
      Pause(kPingResultPauseMs);
      break;
    }
    if (at.outcome == EchoOutcome::WaitError || at.outcome == EchoOutcome::ReceiveError) {
      const char* call = at.outcome == EchoOutcome::WaitError ? "select()" : "recvfrom()";
      WriteLog(0, kLogError, "%s: %s", kName, SocketErrorLine(call, at.error).c_str());
    }
    // Timeouts and receive failures go on to the next attempt; a wait failure or an abort stops.
    if (at.outcome == EchoOutcome::WaitError || at.outcome == EchoOutcome::Aborted) break;
  }
  // True even when nothing answered; *answered tells the two cases apart.
  return true;
}

}  // namespace tarvox
