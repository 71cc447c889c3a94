#pragma once

#include <gtest/gtest.h>

#include "support/sockets.h"
#ifdef _WIN32
#include <iphlpapi.h>
#else
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#endif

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
#ifdef _WIN32
  // Under Wine the answers of a UDP server bound to another 127.x.y.z never
  // reach their client (TCP works). A Windows test binary runs in a
  // namespace of its own, one case at a time, so 127.0.0.1 meets nobody.
  return "127.0.0.1";
#else
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return "127." + std::to_string(100 + (h >> 24) % 150) + "." + std::to_string((h >> 16) & 0xff) +
         "." + std::to_string(1 + (h & 0xff) % 254);
#endif
}

// A port whose connections are never answered: a listener with a full accept
// queue, so the kernel drops every further SYN. Nothing leaves loopback.
class StalledListener {
 public:
  explicit StalledListener(const std::string& address) : m_address(address) {
    uint16_t port = 0;
    m_listen = BindSocket(SOCK_STREAM, address, 0, &port);
    if (!m_listen || ::listen(m_listen.get(), 0) != 0) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // Fill the queue until a connection stays pending.
    for (int i = 0; i < 8; ++i) {
      TestSocket& c = m_fillers.emplace_back(NewTestSocket(SOCK_STREAM));
      SetTestNonBlocking(c.get());
      ::connect(c.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
      if (WaitAny({c.get()}, 200, true) < 0) {
        m_port = port;
        return;
      }
    }
  }
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;

  bool ok() const { return m_port != 0; }
  uint16_t port() const { return m_port; }
  std::string hostPort() const { return m_address + ":" + std::to_string(m_port); }

 private:
  std::string m_address;
  TestSocket m_listen;
  uint16_t m_port = 0;  // 0 until stalled
  std::vector<TestSocket> m_fillers;
};

// A port bound without a listener: every connection is refused at once.
class ClosedPort {
 public:
  explicit ClosedPort(const std::string& address)
      : m_fd(BindSocket(SOCK_STREAM, address, 0, &m_port)) {}
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  uint16_t port() const { return m_port; }

 private:
  uint16_t m_port = 0;
  TestSocket m_fd;
};

// Runs `fn` on a thread of its own inside a new network namespace in which
// only loopback exists (and is up): no route leads anywhere, so a name lookup
// there cannot reach any real DNS server. Threads that `fn` starts inherit the
// namespace. False, without running `fn`, when the namespace cannot be made
// (it needs root).
#ifdef _WIN32
// On Windows the test process cannot make one: it runs `fn` only when it
// already is inside one (the Windows tests run in a namespace of their own,
// where Wine sees loopback alone), and is false anywhere else.
inline bool RunInPrivateNetwork(const std::function<void()>& fn) {
  ULONG size = 16384;
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) == ERROR_BUFFER_OVERFLOW) {
    buffer.resize(size);
    list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  }
  if (GetAdaptersAddresses(AF_UNSPEC, 0, nullptr, list, &size) != NO_ERROR) return false;
  for (const IP_ADAPTER_ADDRESSES* a = list; a != nullptr; a = a->Next) {
    if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->OperStatus == IfOperStatusUp) return false;
  }
  std::thread t(fn);
  t.join();
  return true;
}
#else
inline bool RunInPrivateNetwork(const std::function<void()>& fn) {
  bool made = false;
  std::thread t([&] {
    if (::unshare(CLONE_NEWNET) != 0) return;
    const UniqueFd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    const bool up = s && ::ioctl(s.get(), SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP),
                     ::ioctl(s.get(), SIOCSIFFLAGS, &ifr) == 0);
    if (!up) return;
    made = true;
    fn();
  });
  t.join();
  return made;
}
#endif

}  // namespace tarvox::test
