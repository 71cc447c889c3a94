/*
 * Answers UDP DNS queries for tests on a background thread. The constructor binds with port 0 and
 * stores the port reported back, and it starts the thread only if the bind succeeded. Each
 * datagram is stored under the mutex before the responder runs, and the replies go back to the
 * sender. The destructor signals the stop event and joins the thread.
 */
#pragma once


#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/sockets.h"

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
    // BindSocket writes the actual port into m_port.
    m_fd = BindSocket(SOCK_DGRAM, address, 0, &m_port);
    if (m_fd) m_thread = std::thread([this] { loop(); });
  }
  ~FakeDnsServer() {
    m_stop.signal();
    if (m_thread.joinable()) m_thread.join();
  }
  FakeDnsServer(const FakeDnsServer&) = delete;
  FakeDnsServer& operator=(const FakeDnsServer&) = delete;

  bool ok() const { return m_fd.valid(); }
  uint16_t port() const { return m_port; }
  const std::string& address() const { return m_address; }

  std::vector<Datagram> queries() const {
    std::scoped_lock lock(m_mutex);
    return m_queries;
  }

 private:
  void loop() {
    for (;;) {
      // Returns when the stop event fires instead of the socket becoming readable.
      if (!m_stop.waitReadable(m_fd.get())) return;
      // A datagram longer than 2048 bytes is cut to the buffer's size by recvfrom.
      uint8_t buf[2048];
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const auto n = ::recvfrom(m_fd.get(), reinterpret_cast<char*>(buf), sizeof buf, 0,
                                reinterpret_cast<sockaddr*>(&from), &len);
      // Failed receives are skipped and the loop waits again.
      if (n < 0) continue;
      const Datagram query(buf, buf + n);
      {
        std::scoped_lock lock(m_mutex);
        m_queries.push_back(query);
      }
      // The responder runs on the server thread, outside the lock, and each reply is sent to the
      // query's source address.
      for (const auto& reply : m_responder(query)) {
        ::sendto(m_fd.get(), reinterpret_cast<const char*>(reply.data()),
                 static_cast<IoSize>(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
    }
  }

  std::string m_address;
  Responder m_responder;
  TestSocket m_fd;
  StopEvent m_stop;
  uint16_t m_port = 0;
  std::thread m_thread;
  mutable std::mutex m_mutex;
  std::vector<Datagram> m_queries;
};

}  // namespace tarvox::test
