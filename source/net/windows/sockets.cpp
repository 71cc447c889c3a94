/*
 * Maps the portable socket calls onto Winsock. StartSockets initialises Winsock 2.2 the first time
 * it is called, and OpenSocket goes through it, so no socket is made without a started library.
 * The remaining helpers translate Winsock results and error codes into the meanings callers test
 * for: a pending connect, a would-block and a refused peer. Sockets are created overlapped and are
 * not inherited by child processes.
 */
#include "net/sockets.h"

#include <chrono>

namespace tarvox {

bool StartSockets() {
  // Started once and never stopped: sockets may be in use on any thread
  // until the process ends.
  static const bool started = [] {
    WSADATA data{};
    // A DLL that cannot provide exactly 2.2 is rejected, and its successful startup is undone so
    // Winsock's start count stays balanced.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
      WSACleanup();
      return false;
    }
    return true;
  }();
  return started;
}

NativeSocket OpenSocket(int family, int type, int protocol) {
  if (!StartSockets()) return kNoSocket;
  // Returns kNoSocket when Winsock could not be started.
  return WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int CloseSocket(NativeSocket s) { return closesocket(s) == 0 ? 0 : WSAGetLastError(); }

int SocketError() { return WSAGetLastError(); }

bool SetSocketTimeout(NativeSocket s, int option, int ms) {
  const DWORD value = static_cast<DWORD>(ms);
  return setsockopt(s, SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

bool SetNonBlocking(NativeSocket s) {
  u_long on = 1;
  return ioctlsocket(s, static_cast<long>(FIONBIO), &on) == 0;
}

int WaitSocket(NativeSocket s, short events, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The deadline is fixed once, so repeated wake-ups never extend the total wait. The function
    // returns 0 on time-out, 1 when the socket is ready or has failed, and -1 when select fails.
    if (left.count() <= 0) return 0;
    // select, not WSAPoll: WSAPoll misses a refused connect on older systems.
    // A failed connect shows in the exception set.
    fd_set readable, writable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    if (events & POLLIN) FD_SET(s, &readable);
    if (events & POLLOUT) FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv{};
    // With 2500 ms left, this gives 2 s and 500000 µs.
    tv.tv_sec = static_cast<long>(left.count() / 1000);
    tv.tv_usec = static_cast<long>((left.count() % 1000) * 1000);
    const int rc = select(0, &readable, &writable, &failed, &tv);
    if (rc > 0) return 1;
    if (rc < 0) return -1;
  }
}

bool ConnectPending(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }

// WSAEINTR is grouped with would-block so callers simply retry.
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

bool PeerRefused(int error) { return error == WSAECONNRESET || error == WSAECONNREFUSED; }

int SendTo(NativeSocket s, const void* data, size_t size, const sockaddr_in& to) {
  return ::sendto(s, static_cast<const char*>(data), static_cast<int>(size), 0,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

int RecvFrom(NativeSocket s, void* data, size_t size, sockaddr_in* from) {
  int len = sizeof *from;
  return ::recvfrom(s, static_cast<char*>(data), static_cast<int>(size), 0,
                    reinterpret_cast<sockaddr*>(from), &len);
}

int TimedOutError() { return WSAETIMEDOUT; }

}  // namespace tarvox
