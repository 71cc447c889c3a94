#pragma once

// The socket calls of both systems under one set of names: BSD sockets on
// Linux, Winsock 2 on Windows. The probes are written once against these.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <utility>

namespace tarvox {

#ifdef _WIN32
using NativeSocket = SOCKET;
inline constexpr NativeSocket kNoSocket = INVALID_SOCKET;
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// Winsock 2.2 started once for the process (nothing to start on Linux).
// False when it cannot start.
bool StartSockets();

// A socket that is not inherited by programs we start; kNoSocket on
// failure (SocketError() tells why).
NativeSocket OpenSocket(int family, int type, int protocol);
// 0, or the system error of closing.
int CloseSocket(NativeSocket s);
// The last socket error of this thread (errno; WSAGetLastError()).
int SocketError();
// SO_SNDTIMEO or SO_RCVTIMEO in milliseconds.
bool SetSocketTimeout(NativeSocket s, int option, int ms);
bool SetNonBlocking(NativeSocket s);
// Waits up to `ms` for POLLIN or POLLOUT: 1 ready, 0 time-out, -1 error.
int WaitSocket(NativeSocket s, short events, int ms);
// The error of a non-blocking connect that is still under way.
bool ConnectPending(int error);
// Nothing to read or write yet, or a call interrupted: try again.
bool WouldBlock(int error);
// An earlier datagram was refused by its peer (an ICMP report), which some
// systems tell the next receive.
bool PeerRefused(int error);
// The system's "timed out" error number.
int TimedOutError();

// sendto and recvfrom for IPv4 with the same types on both systems: bytes
// moved, or -1 (SocketError() tells why).
int SendTo(NativeSocket s, const void* data, size_t size, const sockaddr_in& to);
int RecvFrom(NativeSocket s, void* data, size_t size, sockaddr_in* from);

// Owns one socket and closes it on every path.
class Socket {
 public:
  Socket() = default;
  explicit Socket(NativeSocket s) : m_s(s) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : m_s(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  NativeSocket get() const { return m_s; }
  bool valid() const { return m_s != kNoSocket; }
  explicit operator bool() const { return valid(); }
  NativeSocket release() { return std::exchange(m_s, kNoSocket); }
  void reset(NativeSocket s = kNoSocket) {
    if (m_s != kNoSocket) CloseSocket(m_s);
    m_s = s;
  }

 private:
  NativeSocket m_s = kNoSocket;
};

}  // namespace tarvox
