#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/uniquefd.h"

namespace tarvox::test {

// A socket of `type` (SOCK_STREAM, SOCK_DGRAM) bound to address:port (port 0:
// any free one); *boundPort tells which. Invalid on failure.
inline UniqueFd BindSocket(int type, const std::string& address, uint16_t port,
                           uint16_t* boundPort) {
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0));
  const int one = 1;
  if (type == SOCK_STREAM) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (!fd || ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return UniqueFd();
  }
  *boundPort = ntohs(a.sin_port);
  return fd;
}

// Tells the threads of a test server to stop.
class StopEvent {
 public:
  StopEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  int fd() const { return m_fd.get(); }
  void signal() {
    const uint64_t one = 1;
    (void)!::write(m_fd.get(), &one, sizeof one);
  }
  // Waits until `fd` is readable (true) or the stop comes (false). With fd -1
  // it only waits for the stop.
  bool waitReadable(int fd) const {
    for (;;) {
      pollfd p[2] = {{fd, POLLIN, 0}, {m_fd.get(), POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return false;
      if (p[0].revents) return true;
    }
  }

 private:
  UniqueFd m_fd;
};

}  // namespace tarvox::test
