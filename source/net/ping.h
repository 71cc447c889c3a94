#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <memory>

#ifndef _WIN32
#include "net/posix/icmpsocket.h"  // the ICMP sockets of Linux
#endif

namespace tarvox {

// Window messages of a ping run: one per line, and one at its end.
constexpr uint32_t kMsgPingLine = 1280;
constexpr uint32_t kMsgPingEnd = 1281;

// Kinds of result line; each has its own icon in the ping window's list.
enum class PingLine : int { Error = 0, Start = 1, Reply = 2, Timeout = 3, Blank = 4 };

// Second value of the end message.
constexpr int kPingEndedHostNotFound = 0;  // also: the run could not start
constexpr int kPingEnded = 1;

// Limits of a run, the same as the window's fields.
constexpr int kPingSizeMax = 32767;  // data bytes
constexpr int kPingCountMax = 32767;
// Type, code, checksum, identifier, sequence, a zero byte and the time stamp.
constexpr int kEchoHeaderBytes = 13;
constexpr int kPingWaitMs = 2000;   // for each answer
constexpr int kPingPauseMs = 1000;  // after an answer, before the next request
// Enough for the largest reply with its IP header and options.
constexpr size_t kPingReceiveMax = 33057;
// The single-result ping of the fault detection.
constexpr int kPingResultSize = 32;
constexpr int kPingResultCount = 4;
constexpr int kPingResultPauseMs = 200;

// ---- Echo packets, free of any socket ------------------------------------------

// "a.b.c.d" of an IPv4 address in network byte order.
std::string DottedIPv4(uint32_t networkOrder);

// Internet checksum (RFC 1071) of `data`, as the 16-bit value whose high byte
// is stored first.
uint16_t InternetChecksum(std::span<const uint8_t> data);

// An echo request of dataSize blanks, dataSize + 13 bytes: type 8, code 0, the
// checksum over the whole packet, identifier and sequence (high byte first), a
// zero byte, the time stamp (milliseconds, low byte first), then the blanks.
std::vector<uint8_t> BuildEchoRequest(int dataSize, uint16_t identifier, uint16_t sequence,
                                      uint32_t timestampMs);

// The ICMP message inside an IPv4 packet as a raw socket receives it, with
// the packet's time-to-live; nullopt when the packet is cut short or not IPv4.
struct IcmpInIp {
  std::span<const uint8_t> icmp;
  int ttl = 0;
};
std::optional<IcmpInIp> IcmpOfIpPacket(std::span<const uint8_t> packet);

// True only for an echo reply (type 0, code 0) with this sequence and, when
// given, this identifier. Our own request seen on a raw socket, an error
// report (unreachable, time exceeded) and another program's reply are not.
bool IsEchoReplyFor(std::span<const uint8_t> icmp, std::optional<uint16_t> identifier,
                    uint16_t sequence);

// Identifier and sequence of the next request: two process-wide counters that
// start at 0 and count every request sent by any run.
struct EchoCounters {
  uint16_t identifier;
  uint16_t sequence;
};
EchoCounters NextEchoCounters();

// ---- Runs ---------------------------------------------------------------------------

// Where a run reports. Called on the thread that runs the ping; PostLine and
// PostEnd must not block, StopRequested is read after every attempt.
class PingReport {
 public:
  virtual ~PingReport() = default;
  virtual void PostLine(PingLine kind, std::string text) = 0;
  // kPingEnded, or kPingEndedHostNotFound when the run could not start.
  virtual void PostEnd(int result) = 0;
  virtual bool StopRequested() = 0;
};

// How names are resolved: the system resolver first; when it fails, the
// direct query to the adapter's DNS server, whose success sets the client's
// fallback flag.
struct PingEnvironment {
  std::function<std::string()> dnsServer;  // dotted, read when a name is resolved
  std::function<void()> onFallback;
};

// Sends ICMP echo requests and reads the answers. One run at a time per
// object; Abort may come from any thread.
namespace detail {
// What one echo request came to.
enum class EchoOutcome { Answer, Timeout, WaitError, ReceiveError, Aborted };
struct EchoAttempt {
  EchoOutcome outcome = EchoOutcome::Timeout;
  int sendError = 0;  // system error of a failed send, 0 when it went out
  int error = 0;      // system error of a wait or receive failure
  std::string from;   // of an answer
  long timeMs = 0;
  int ttl = 0;
};
// Each system's: ends every wait of a run at once; and its ICMP channel.
class EchoAbort;
class EchoChannel;
}  // namespace detail

class CPing {
 public:
  explicit CPing(PingEnvironment environment = {});
  ~CPing();
  CPing(const CPing&) = delete;
  CPing& operator=(const CPing&) = delete;

  // One run of `count` requests of `size` data bytes to `host` (a dotted
  // address or a name), reporting every line and, always, its end.
  void Ping(int size, int count, const std::string& host, PingReport& report);

  // Up to four requests of 32 bytes, 2 s each, stopping at the first answer;
  // *answered is 1 when one came. False when the host was not found or no
  // socket could be opened. Reports nothing but the log.
  bool PingResult(const std::string& host, int* answered);

  // Ends every wait of the current and of any later run at once. Used when
  // the owner goes away.
  void Abort();

 private:
  bool Resolve(const std::string& host, const char* logName, uint32_t* address);
  // Sleeps unless aborted; false when aborted.
  bool Pause(int ms);

  PingEnvironment m_environment;
  std::unique_ptr<detail::EchoAbort> m_abort;
};

}  // namespace tarvox
