#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tarvox::test {

// A 127.x.y.z address of the running test's own (derived from its name), so
// tests that run in parallel never meet on an address.
inline std::string TestLoopbackAddress() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return "127." + std::to_string(100 + (h >> 24) % 150) + "." + std::to_string((h >> 16) & 0xff) +
         "." + std::to_string(1 + (h & 0xff) % 254);
}

inline int BindTcp(const std::string& address, sockaddr_in* bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *bound = a;
  return fd;
}

// A port whose connections are never answered: a listener with a full accept
// queue, so the kernel drops every further SYN. Nothing leaves loopback.
class StalledListener {
 public:
  explicit StalledListener(const std::string& address) : m_address(address) {
    sockaddr_in a{};
    m_listen = BindTcp(address, &a);
    if (m_listen < 0 || ::listen(m_listen, 0) != 0) return;
    m_port = ntohs(a.sin_port);
    // Fill the queue until a connection stays pending.
    for (int i = 0; i < 8; ++i) {
      const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      m_fillers.push_back(c);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) return;
    }
    m_port = 0;  // never stalled
  }
  ~StalledListener() {
    for (const int c : m_fillers) ::close(c);
    if (m_listen >= 0) ::close(m_listen);
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  bool ok() const { return m_port != 0; }
  uint16_t port() const { return m_port; }
  std::string hostPort() const { return m_address + ":" + std::to_string(m_port); }

 private:
  std::string m_address;
  int m_listen = -1;
  uint16_t m_port = 0;
  std::vector<int> m_fillers;
};

// A port bound without a listener: every connection is refused at once.
class ClosedPort {
 public:
  explicit ClosedPort(const std::string& address) {
    sockaddr_in a{};
    m_fd = BindTcp(address, &a);
    if (m_fd >= 0) m_port = ntohs(a.sin_port);
  }
  ~ClosedPort() {
    if (m_fd >= 0) ::close(m_fd);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  uint16_t port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// Runs `fn` on a thread of its own inside a new network namespace in which
// only loopback exists (and is up): no route leads anywhere, so a name lookup
// there cannot reach any real DNS server. Threads that `fn` starts inherit the
// namespace. False, without running `fn`, when the namespace cannot be made
// (it needs root).
inline bool RunInPrivateNetwork(const std::function<void()>& fn) {
  bool made = false;
  std::thread t([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP),
                     ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    if (s >= 0) ::close(s);
    if (!up) return;
    made = true;
    fn();
  });
  t.join();
  return made;
}

}  // namespace tarvox::test
