#pragma once

// Sockets for the test servers, on BSD sockets and on Winsock alike.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "core/uniquefd.h"
#endif

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace tarvox::test {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
inline constexpr int kSendNoSignal = 0;
using IoSize = int;  // length argument of send and sendto
inline constexpr int kShutWrite = SD_SEND;
inline void StartTestSockets() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
inline void CloseTestSocket(SocketHandle s) { ::closesocket(s); }
inline SocketHandle NewTestSocket(int type) {
  StartTestSockets();
  return ::WSASocketW(AF_INET, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}
inline bool SetTestNonBlocking(SocketHandle s) {
  u_long on = 1;
  return ::ioctlsocket(s, static_cast<long>(FIONBIO), &on) == 0;
}
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
inline constexpr int kSendNoSignal = MSG_NOSIGNAL;
using IoSize = size_t;  // length argument of send and sendto
inline constexpr int kShutWrite = SHUT_WR;
inline void StartTestSockets() {}
inline void CloseTestSocket(SocketHandle s) { ::close(s); }
inline SocketHandle NewTestSocket(int type) { return ::socket(AF_INET, type | SOCK_CLOEXEC, 0); }
inline bool SetTestNonBlocking(SocketHandle s) {
  return ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK) == 0;
}
#endif

// Owns one socket.
class TestSocket {
 public:
  TestSocket() = default;
  explicit TestSocket(SocketHandle s) : m_s(s) {}
  ~TestSocket() { reset(); }
  TestSocket(TestSocket&& o) noexcept : m_s(o.release()) {}
  TestSocket& operator=(TestSocket&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;
  SocketHandle get() const { return m_s; }
  bool valid() const { return m_s != kNoSocket; }
  explicit operator bool() const { return valid(); }
  SocketHandle release() { return std::exchange(m_s, kNoSocket); }
  void reset(SocketHandle s = kNoSocket) {
    if (m_s != kNoSocket) CloseTestSocket(m_s);
    m_s = s;
  }

 private:
  SocketHandle m_s = kNoSocket;
};

// Waits up to `ms` (-1: without limit) until one of `sockets` is readable
// (or writable, with `write`): its index, or -1 on time-out or error.
inline int WaitAny(std::initializer_list<SocketHandle> sockets, int ms, bool write = false) {
#ifdef _WIN32
  fd_set set;
  fd_set failed;
  FD_ZERO(&set);
  FD_ZERO(&failed);
  for (SocketHandle s : sockets) {
    if (s == kNoSocket) continue;
    FD_SET(s, &set);
    FD_SET(s, &failed);
  }
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int rc = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed,
                          ms < 0 ? nullptr : &tv);
  if (rc <= 0) return -1;
  int i = 0;
  for (SocketHandle s : sockets) {
    if (s != kNoSocket && (FD_ISSET(s, &set) || FD_ISSET(s, &failed))) return i;
    ++i;
  }
  return -1;
#else
  pollfd p[4];
  nfds_t n = 0;
  for (SocketHandle s : sockets) p[n++] = {s, static_cast<short>(write ? POLLOUT : POLLIN), 0};
  for (;;) {
    const int rc = ::poll(p, n, ms);
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return -1;
    for (nfds_t i = 0; i < n; ++i) {
      if (p[i].revents) return static_cast<int>(i);
    }
    return -1;
  }
#endif
}

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to address:port (port 0:
// any free one); *boundPort tells which. Invalid on failure.
inline TestSocket BindSocket(int type, const std::string& address, uint16_t port,
                             uint16_t* boundPort) {
  TestSocket fd(NewTestSocket(type));
  const int one = 1;
#ifndef _WIN32
  // Winsock's SO_REUSEADDR would let two servers share a port.
  if (type == SOCK_STREAM)
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
#endif
  (void)one;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (!fd || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return TestSocket();
  }
  *boundPort = ntohs(a.sin_port);
  return fd;
}

// Tells the threads of a test server to stop: an eventfd on Linux, a UDP
// socket that sends itself a datagram on Windows.
class StopEvent {
 public:
#ifdef _WIN32
  StopEvent() {
    uint16_t port = 0;
    m_s = BindSocket(SOCK_DGRAM, "127.0.0.1", 0, &port);
    m_to.sin_family = AF_INET;
    m_to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &m_to.sin_addr);
  }
  void signal() {
    ::sendto(m_s.get(), "x", 1, 0, reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
  }
#else
  StopEvent() : m_s(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void signal() {
    const uint64_t one = 1;
    (void)!::write(m_s.get(), &one, sizeof one);
  }
#endif
  // Waits until `fd` is readable (true) or the stop comes (false). With
  // kNoSocket it only waits for the stop.
  bool waitReadable(SocketHandle fd) const {
    for (;;) {
      const int i = fd == kNoSocket ? (WaitAny({m_s.get()}, -1) == 0 ? 1 : -1)
                                    : WaitAny({fd, m_s.get()}, -1);
      if (i == 1) return false;
      if (i == 0) return true;
    }
  }
  // True when the stop came, waiting up to `ms` for it.
  bool stopped(int ms) const { return WaitAny({m_s.get()}, ms) == 0; }

 private:
  TestSocket m_s;
#ifdef _WIN32
  sockaddr_in m_to{};
#endif
};

}  // namespace tarvox::test
