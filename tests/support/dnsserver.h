#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarvox::test {

using Datagram = std::vector<uint8_t>;

// A UDP DNS server on a loopback address for tests. Each query received is
// recorded and handed to the responder, whose datagrams (none, one or more)
// are sent back in order.
class FakeDnsServer {
 public:
  using Responder = std::function<std::vector<Datagram>(const Datagram& query)>;

  FakeDnsServer(const std::string& address, Responder responder)
      : m_address(address), m_responder(std::move(responder)) {
    m_stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      return;
    }
    socklen_t len = sizeof a;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    m_thread = std::thread([this] { loop(); });
  }
  ~FakeDnsServer() {
    const uint64_t one = 1;
    (void)!::write(m_stop, &one, sizeof one);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_fd);
    ::close(m_stop);
  }
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  bool ok() const { return m_port != 0; }
  uint16_t port() const { return m_port; }
  const std::string& address() const { return m_address; }

  std::vector<Datagram> queries() const {
    std::scoped_lock lock(m_mutex);
    return m_queries;
  }

 private:
  void loop() {
    for (;;) {
      pollfd p[2] = {{m_fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n =
          ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      const Datagram query(buf, buf + n);
      {
        std::scoped_lock lock(m_mutex);
        m_queries.push_back(query);
      }
      for (const auto& reply : m_responder(query)) {
        ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }

  std::string m_address;
  Responder m_responder;
  int m_fd = -1;
  int m_stop = -1;
  uint16_t m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<Datagram> m_queries;
};

}  // namespace tarvox::test
