/*
 * Implements the portable socket calls on POSIX: a socket is a plain descriptor, errors are errno
 * values, and no start-up is needed. The small predicates turn errno values into the questions the
 * portable code asks, such as whether to retry or whether a connect is still under way.
 */
#include "net/sockets.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tarvox {

bool StartSockets() { return true; }

NativeSocket OpenSocket(int family, int type, int protocol) {
  return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

int CloseSocket(NativeSocket s) { return ::close(s) == 0 ? 0 : errno; }

int SocketError() { return errno; }

// Splits milliseconds into a timeval, e.g. 2500 ms gives 2 s and 500000 µs.
bool SetSocketTimeout(NativeSocket s, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return ::setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool SetNonBlocking(NativeSocket s) {
  const int flags = ::fcntl(s, F_GETFL);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Returns 1 when ready, 0 at the deadline and -1 on a poll error; an interrupted poll waits again
// for only the time left.
int WaitSocket(NativeSocket s, short events, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // The cast truncates, so a remainder under 1 ms, e.g. 0.8 ms, counts as expired and gives 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd p{s, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(left.count()));
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) return -1;
  }
}

bool ConnectPending(int error) { return error == EINPROGRESS; }

// EINTR counts too, so an interrupted call is retried like a blocked one.
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

bool PeerRefused(int error) { return error == ECONNREFUSED; }

int SendTo(NativeSocket s, const void* data, size_t size, const sockaddr_in& to) {
  return static_cast<int>(
      ::sendto(s, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to));
}

int RecvFrom(NativeSocket s, void* data, size_t size, sockaddr_in* from) {
  // The address length is reset on each call because recvfrom overwrites it.
  socklen_t len = sizeof *from;
  return static_cast<int>(::recvfrom(s, data, size, 0, reinterpret_cast<sockaddr*>(from), &len));
}

int TimedOutError() { return ETIMEDOUT; }

}  // namespace tarvox
