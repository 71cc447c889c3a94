#include "net/aplocation.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

#include "core/encoding.h"
#include "core/inistore.h"
#include "core/log.h"
#include "core/uniquefd.h"

namespace tarvox {
namespace {

constexpr char kName[] = "findApLocation";
constexpr char kGroup[] = "228.0.0.8";
constexpr unsigned char kQuery[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x06};
// Bytes of an answer before the location text.
constexpr size_t kAnswerHead = 12;
constexpr size_t kAnswerMax = 1024;

std::mutex& LocationMutex() {
  static std::mutex m;
  return m;
}
std::string& LocationText() {
  static std::string text;
  return text;
}
void SetLocation(std::string text) {
  std::scoped_lock lock(LocationMutex());
  LocationText() = std::move(text);
}

long Err() { return static_cast<long>(errno); }

bool SetOption(int fd, int level, int name, const void* value, socklen_t size, const char* option) {
  if (::setsockopt(fd, level, name, value, size) == 0) return true;
  WriteLog(0, kLogError, "%s: Error in setsockopt(%s): %ld", kName, option, Err());
  return false;
}

timeval ToTimeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

void Send(int fd, const sockaddr_in& group) {
  static constexpr char kTrace[] = "do_send";
  const ssize_t sent = ::sendto(fd, kQuery, sizeof kQuery, 0,
                                reinterpret_cast<const sockaddr*>(&group), sizeof group);
  if (sent == 0) {
    WriteLog(0, kLogError, "%s: sendto ret 0", kTrace);
  } else if (sent > 0) {
    WriteLog(0, kLogInfo, "%s: sendto ret %d", kTrace, static_cast<int>(sent));
  } else {
    const long e = Err();
    WriteLog(0, kLogError, "%s: send SOCKET_ERROR", kTrace);
    if (e == EINTR) {
      WriteLog(0, kLogError, "%s: send WSAEINTR", kTrace);
    } else {
      WriteLog(0, kLogError, "%s: Error in sendto: %ld", kTrace, e);
    }
  }
}

void Read(int fd, const ApLocationOptions& options) {
  static constexpr char kTrace[] = "do_read";
  SetLocation({});
  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  // One byte more than the longest datagram read, for the text's end.
  std::array<char, kAnswerMax + 1> buf{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      WriteLog(0, kLogWarn, "%s: read deadline reached", kTrace);
      return;
    }
    const timeval tv = ToTimeval(std::min(left, options.readTimeout));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, buf.data(), kAnswerMax, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0) {
      const long e = Err();
      WriteLog(0, kLogError, "%s: recvfrom SOCKET_ERROR", kTrace);
      if (e == EINTR) {
        WriteLog(0, kLogError, "%s: recvfrom WSAEINTR", kTrace);
      } else {
        WriteLog(0, kLogError, "%s: Error in recvfrom: %ld", kTrace, e);
      }
      return;
    }
    if (n == 0) continue;
    const size_t len = static_cast<size_t>(n);
    buf[len] = '\0';
    WriteLog(0, kLogInfo, "%s: recvfrom get pkg len=%d.", kTrace, static_cast<int>(len));
    char sender[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
    WriteLog(0, kLogInfo, "%s: recvfrom %s.", kTrace, sender);
    if (len <= kAnswerHead) continue;
    // The text ends at its first zero byte, as a C text would.
    const std::string utf8(buf.data() + kAnswerHead);
    std::string text = CutText(Utf8ToAnsi(utf8), kApLocationMax);
    WriteLog(0, kLogInfo, "%s: recvfrom get ap location %s.", kTrace, text.c_str());
    SetLocation(std::move(text));
  }
}

}  // namespace

std::string ApLocation() {
  std::scoped_lock lock(LocationMutex());
  return LocationText();
}

int findApLocation(uint32_t localIp, const ApLocationOptions& options) {
  if (localIp == 0) {
    WriteLog(0, kLogError, "%s: localIP is invalid", kName);
    return -1;
  }
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP));
  if (!fd) {
    WriteLog(0, kLogError, "%s: create socket fail %d", kName, static_cast<int>(errno));
    return -1;
  }
  const int one = 1;
  const unsigned char off = 0;
  const unsigned char ttl = 1;
  const timeval rcv = ToTimeval(options.readTimeout);
  in_addr local{};
  local.s_addr = localIp;
  if (!SetOption(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one, "SO_REUSEADDR") ||
      !SetOption(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv, "SO_RCVTIMEO") ||
      !SetOption(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off, "IP_MULTICAST_LOOP") ||
      // Only out of the terminal's own interface, and no further than its
      // own network.
      !SetOption(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local, "IP_MULTICAST_IF") ||
      !SetOption(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl, "IP_MULTICAST_TTL"))
    return -1;
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_port = htons(options.port);
  bound.sin_addr = local;
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0) {
    WriteLog(0, kLogError, "%s: Error in bind: %ld", kName, Err());
    return -1;
  }
  sockaddr_in group = bound;
  ::inet_pton(AF_INET, kGroup, &group.sin_addr);
  ip_mreq join{};
  join.imr_multiaddr = group.sin_addr;
  join.imr_interface = local;
  if (::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) {
    WriteLog(0, kLogError, "%s: WSAJoinLeaf failed: %ld", kName, Err());
    return -1;
  }
  Send(fd.get(), group);
  Read(fd.get(), options);
  return 0;
}

}  // namespace tarvox
