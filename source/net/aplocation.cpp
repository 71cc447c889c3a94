#include "net/aplocation.h"

#include <mutex>

#include "core/encoding.h"
#include "core/inistore.h"
#include "core/log.h"
#include "net/aplocationanswer.h"
#include "net/sockets.h"

namespace tarvox {
namespace {

constexpr char kReadTrace[] = "do_read";
// Bytes of an answer before the location text.
constexpr size_t kAnswerHead = 12;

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

std::string DottedSender(uint32_t networkOrder) {
  in_addr a{};
  a.s_addr = networkOrder;
  char text[INET_ADDRSTRLEN] = "";
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace

std::string ApLocation() {
  std::scoped_lock lock(LocationMutex());
  return LocationText();
}

namespace detail {

void ClearApLocation() { SetLocation({}); }

void LogApQuerySent(long sent, long error, bool interrupted) {
  static constexpr char kTrace[] = "do_send";
  if (sent == 0) {
    WriteLog(0, kLogError, "%s: sendto ret 0", kTrace);
  } else if (sent > 0) {
    WriteLog(0, kLogInfo, "%s: sendto ret %d", kTrace, static_cast<int>(sent));
  } else {
    WriteLog(0, kLogError, "%s: send SOCKET_ERROR", kTrace);
    if (interrupted) {
      WriteLog(0, kLogError, "%s: send WSAEINTR", kTrace);
    } else {
      WriteLog(0, kLogError, "%s: Error in sendto: %ld", kTrace, error);
    }
  }
}

// Only answers that came in on the terminal's own interface from a host of
// its own subnet are taken: anything else is some other network talking, or
// someone pretending to be an access point.
bool TakeApAnswer(char* data, size_t size, uint32_t sender, unsigned arrivedOn, uint32_t localIp,
                  const ApLink& link) {
  const std::string from = DottedSender(sender);
  if (arrivedOn != link.index || (sender & link.mask) != (localIp & link.mask)) {
    WriteLog(0, kLogDebug, "%s: ignored %d bytes from %s", kReadTrace, static_cast<int>(size),
             from.c_str());
    return false;
  }
  if (size == 0) return true;
  data[size] = '\0';
  WriteLog(0, kLogInfo, "%s: recvfrom get pkg len=%d.", kReadTrace, static_cast<int>(size));
  WriteLog(0, kLogInfo, "%s: recvfrom %s.", kReadTrace, from.c_str());
  if (size <= kAnswerHead) return true;
  // The text ends at its first zero byte, as a C text would.
  const std::string utf8(data + kAnswerHead);
  std::string text = CutText(Utf8ToAnsi(utf8), kApLocationMax);
  WriteLog(0, kLogInfo, "%s: recvfrom get ap location %s.", kReadTrace, text.c_str());
  SetLocation(std::move(text));
  return true;
}

void LogApReadError(long error, bool interrupted) {
  WriteLog(0, kLogError, "%s: recvfrom SOCKET_ERROR", kReadTrace);
  if (interrupted) {
    WriteLog(0, kLogError, "%s: recvfrom WSAEINTR", kReadTrace);
  } else {
    WriteLog(0, kLogError, "%s: Error in recvfrom: %ld", kReadTrace, error);
  }
}

void LogApReadEnd(int ignored, bool deadline) {
  if (deadline) WriteLog(0, kLogWarn, "%s: read deadline reached", kReadTrace);
  if (ignored > 0)
    WriteLog(0, kLogWarn, "%s: ignored %d datagrams from outside the terminal's network",
             kReadTrace, ignored);
}

}  // namespace detail
}  // namespace tarvox
