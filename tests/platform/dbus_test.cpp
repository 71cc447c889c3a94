/*
 * Runs the Linux platform against services mocked on a private dbus-daemon: resolved for cache
 * flushes and per-link DNS, logind for sleep signals, and NetworkManager for DHCP and connection
 * names. Each fixture points LinuxPlatformOptions at the private bus address, while kNoBus stands
 * for a machine with no reachable system bus. SomeAdapter reads the host's real interfaces without
 * any bus, and the NetworkManager tests then attach a mocked device to that interface name. Tests
 * skip when python3-dbusmock is missing or the host has no usable interface.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/linux/linuxplatform.h"
#include "platform/ipv4text.h"
#include "platform/privatebus.h"

namespace tarvox {
namespace {

// The socket path does not exist, so the platform finds no system bus at all.
constexpr char kNoBus[] = "unix:path=/nonexistent/tarvox-test-bus";

// A private dbus-daemon standing in for the system bus, with python3-dbusmock
// playing the services.
class DbusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveDbusMock()) GTEST_SKIP() << "python3-dbusmock (and /usr/bin/python3) needed";
    ASSERT_TRUE(m_bus.Start()) << "cannot start a private dbus-daemon";
  }

  // Virtual adapters are included so that an interface picked by SomeAdapter, which may be
  // virtual, is listed here too.
  LinuxPlatformOptions Options() const {
    LinuxPlatformOptions o;
    o.systemBusAddress = m_bus.address();
    o.includeVirtualAdapters = true;
    return o;
  }

  // Calls a method on the bus as the test itself.
  template <typename... Args>
  void Call(const char* dest, const char* path, const char* iface, const char* member, const char* sig,
            std::string* objectOut, Args... args) {
    // Each call opens its own connection and flushes it before closing, so the call has reached
    // the bus before the test goes on.
    sd_bus* bus = m_bus.Connect();
    ASSERT_NE(bus, nullptr);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, dest, path, iface, member, &error, &reply, sig, args...);
    EXPECT_GE(r, 0) << member << ": " << (error.message ? error.message : "");
    char type = 0;
    const char* text = nullptr;
    // The reply's first value is copied out only when the caller asks for it and the read
    // succeeds. Otherwise objectOut is left as it was.
    if (r >= 0 && objectOut && sd_bus_message_peek_type(reply, &type, nullptr) > 0 &&
        sd_bus_message_read_basic(reply, type, &text) > 0 && text)
      *objectOut = text;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
  }

  // An interface of this machine other than loopback, one with an address
  // if there is one.
  std::optional<Adapter> SomeAdapter() {
    LinuxPlatformOptions o;
    // Without a bus the list comes from the kernel alone, before any mock exists.
    o.systemBusAddress = kNoBus;
    o.includeVirtualAdapters = true;
    auto adapters = LinuxPlatform(o).GetAdapters();
    if (adapters.empty()) return std::nullopt;
    // An interface with an address is preferred, and the first one is the fallback.
    for (const auto& a : adapters)
      if (a.ip != 0) return a;
    return adapters.front();
  }

  test::PrivateBus m_bus;
};

TEST_F(DbusTest, FlushDnsCacheAsksResolved) {
  test::DbusMock resolved;
  ASSERT_TRUE(resolved.Start(m_bus, "org.freedesktop.resolve1", TARVOX_PLATFORM_MOCKS "/resolved.py"));
  LinuxPlatform platform(Options());
  EXPECT_TRUE(platform.FlushDnsCache());
  // The mock's log proves that FlushCaches was really called, not only that true came back.
  EXPECT_NE(resolved.log().find("FlushCaches"), std::string::npos) << resolved.log();
}

TEST_F(DbusTest, FlushDnsCacheWithoutResolvedOrBusReportsFalse) {
  // Flushing reports false first with the bus up but no resolved on it, then with no bus at all.
  EXPECT_FALSE(LinuxPlatform(Options()).FlushDnsCache());
  LinuxPlatformOptions o;
  o.systemBusAddress = kNoBus;
  EXPECT_FALSE(LinuxPlatform(o).FlushDnsCache());
}

// Collects power events from the monitor's thread under a mutex and lets the test wait for a given
// count of them.
class PowerRecorder {
 public:
  void Record(PowerEvent e) {
    std::scoped_lock lock(m_mutex);
    m_events.push_back(e);
    m_cv.notify_all();
  }
  std::vector<PowerEvent> WaitFor(size_t count) {
    std::unique_lock lock(m_mutex);
    // Waits at most 20 s and then returns whatever arrived, so a missing event shows up as an
    // unequal vector.
    m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_events.size() >= count; });
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::vector<PowerEvent> m_events;
};

// logind's mock on the bus and a power monitor of the platform listening.
class PowerTest : public DbusTest {
 protected:
  void SetUp() override {
    DbusTest::SetUp();
    // A skip or fatal failure in the base fixture leaves no bus, so nothing more is started.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(m_logind.Start(m_bus, "org.freedesktop.login1", "logind"));
    m_platform = std::make_unique<LinuxPlatform>(Options());
    // The callback runs on the monitor's thread and only records the event.
    m_monitor = m_platform->WatchPower([this](PowerEvent e) { m_recorder.Record(e); });
    ASSERT_TRUE(m_monitor);
  }
  void EmitFromLogind(bool sleeping) {
    // The mock's EmitSignal sends PrepareForSleep under logind's name with one boolean: true
    // before sleep, false after it.
    Call("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.DBus.Mock", "EmitSignal",
         "sssav", nullptr, "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1, "b", sleeping ? 1 : 0);
  }

  test::DbusMock m_logind;
  std::unique_ptr<LinuxPlatform> m_platform;
  PowerRecorder m_recorder;
  // It is declared last, so it is destroyed before m_recorder, which its callback writes to.
  std::unique_ptr<PowerMonitor> m_monitor;  // stops and joins its thread first
};

TEST_F(PowerTest, PrepareForSleepBecomesSuspendAndResume) {
  EmitFromLogind(true);
  EmitFromLogind(false);
  EXPECT_EQ(m_recorder.WaitFor(2), (std::vector<PowerEvent>{PowerEvent::Suspend, PowerEvent::Resume}));
}

TEST_F(PowerTest, SignalsFromAnyoneButLogindAreIgnored) {
  // A forged signal from the test's own connection, then the real one.
  sd_bus* bus = m_bus.Connect();
  ASSERT_NE(bus, nullptr);
  // The forged signal says sleeping (true). Had it been accepted, Suspend would come first in the
  // record.
  ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                               "PrepareForSleep", "b", 1),
            0);
  sd_bus_flush_close_unref(bus);
  EmitFromLogind(false);
  // Only the Resume from logind's mock may appear.
  EXPECT_EQ(m_recorder.WaitFor(1), (std::vector<PowerEvent>{PowerEvent::Resume}));
}

TEST_F(DbusTest, PowerMonitorNeedsASystemBus) {
  LinuxPlatformOptions o;
  o.systemBusAddress = kNoBus;
  // Without a system bus, WatchPower yields no monitor at all.
  EXPECT_EQ(LinuxPlatform(o).WatchPower([](PowerEvent) {}), nullptr);
}

// NetworkManager's mock: one Ethernet device for an interface this machine
// really has, with an active connection of the given id and ipv4.method.
class NetworkManagerTest : public DbusTest {
 protected:
  // Adds a mocked Ethernet device for the real interface name and stores a connection with the
  // given id and ipv4.method under a fixed UUID. It then activates that connection on the device.
  void Manage(const std::string& interfaceName, const char* id, const char* method) {
    ASSERT_TRUE(m_nm.Start(m_bus, "org.freedesktop.NetworkManager", "networkmanager"));
    std::string device, connection;
    Call("org.freedesktop.NetworkManager", "/org/freedesktop", "org.freedesktop.DBus.Mock",
         "AddEthernetDevice", "ssi", &device, "tarvox_dev", interfaceName.c_str(), 100);
    Call("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager/Settings",
         "org.freedesktop.NetworkManager.Settings", "AddConnection", "a{sa{sv}}", &connection, 2,
         "connection", 3, "id", "s", id, "type", "s", "802-3-ethernet", "uuid", "s",
         "7d3c7a41-41a8-4c0c-9a0d-6a1f3e0b1c55", "ipv4", 1, "method", "s", method);
    // The object paths from the first two calls are needed to build the active connection.
    ASSERT_FALSE(device.empty());
    ASSERT_FALSE(connection.empty());
    Call("org.freedesktop.NetworkManager", "/org/freedesktop", "org.freedesktop.DBus.Mock",
         "AddActiveConnection", "assssu", nullptr, 1, device.c_str(), connection.c_str(), "/", "tarvox_ac",
         2u);
  }
  test::DbusMock m_nm;
};

TEST_F(NetworkManagerTest, DhcpFlagAndConnectionNameComeFromTheActiveConnection) {
  const auto adapter = SomeAdapter();
  if (!adapter) GTEST_SKIP() << "this machine has no interface besides loopback";
  // The non-ASCII id checks that the name comes back byte for byte.
  Manage(adapter->interfaceName, "Tarvox-Campus 认证", "auto");
  LinuxPlatform platform(Options());

  bool seen = false;
  for (const auto& a : platform.GetAdapters())
    if (a.interfaceName == adapter->interfaceName) {
      seen = true;
      EXPECT_TRUE(a.dhcp);
    }
  EXPECT_TRUE(seen);
  EXPECT_EQ(platform.GetConnectionName(adapter->name), std::optional<std::string>("Tarvox-Campus 认证"));
  // Only the part from the first brace counts, as for a stored name.
  EXPECT_EQ(platform.GetConnectionName("\\DEVICE\\TCPIP_" + adapter->name),
            std::optional<std::string>("Tarvox-Campus 认证"));
  // An interface unknown to the mock gives no name, and text without a brace gives none either.
  EXPECT_EQ(platform.GetConnectionName(AdapterGuidName("tarvox-nonexistent0")), std::nullopt);
  EXPECT_EQ(platform.GetConnectionName("no brace"), std::nullopt);
  // The repair scripts get the connection's UUID, which no other shares.
  EXPECT_EQ(platform.GetRepairConnection(adapter->name),
            std::optional<std::string>("7d3c7a41-41a8-4c0c-9a0d-6a1f3e0b1c55"));
  EXPECT_EQ(platform.GetRepairConnection(AdapterGuidName("tarvox-nonexistent0")), std::nullopt);
}

TEST_F(NetworkManagerTest, ManualMethodMeansNoDhcp) {
  const auto adapter = SomeAdapter();
  if (!adapter) GTEST_SKIP() << "this machine has no interface besides loopback";
  Manage(adapter->interfaceName, "Static", "manual");
  for (const auto& a : LinuxPlatform(Options()).GetAdapters())
    if (a.interfaceName == adapter->interfaceName) {
      // ipv4.method manual on the active connection is expected to turn DHCP off.
      EXPECT_FALSE(a.dhcp);
    }
}

TEST_F(DbusTest, NoConnectionNameWithoutNetworkManager) {
  const auto adapter = SomeAdapter();
  if (!adapter) GTEST_SKIP() << "this machine has no interface besides loopback";
  // With the bus up but no NetworkManager on it, there is no name.
  EXPECT_EQ(LinuxPlatform(Options()).GetConnectionName(adapter->name), std::nullopt);
}

TEST_F(DbusTest, DnsServerComesFromResolvedPerLinkElseResolvConf) {
  const auto adapter = SomeAdapter();
  // An address is required, because the resolv.conf fallback is applied only to adapters that have
  // one.
  if (!adapter || adapter->ip == 0) GTEST_SKIP() << "this machine has no configured interface besides loopback";
  const unsigned index = ::if_nametoindex(adapter->interfaceName.c_str());
  ASSERT_NE(index, 0u);
  test::TempDir dir;
  test::WriteAll(dir.file("resolv.conf"), "nameserver 127.0.0.53\nnameserver 198.18.9.9\n");
  LinuxPlatformOptions o = Options();
  o.resolvConfPaths = {dir.file("resolv.conf")};

  auto dnsOf = [&](LinuxPlatform& p) {
    for (const auto& a : p.GetAdapters())
      if (a.interfaceName == adapter->interfaceName) return test::Ipv4Text(a.dns);
    return std::string("missing");
  };
  LinuxPlatform platform(o);
  EXPECT_EQ(dnsOf(platform), "198.18.9.9");

  test::DbusMock resolved;
  // The mocked resolved lists an IPv4 server for another link (index + 1000), then an IPv6 one
  // (family 10, AF_INET6) and an IPv4 one (family 2, AF_INET) for this link. Only the last one
  // fits, which gives 198.18.0.53.
  const std::string params = "{\"DNS\": [[" + std::to_string(index + 1000) + ", 2, [198, 18, 7, 7]], [" +
                             std::to_string(index) + ", 10, [253, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1]], [" +
                             std::to_string(index) + ", 2, [198, 18, 0, 53]]]}";
  ASSERT_TRUE(resolved.Start(m_bus, "org.freedesktop.resolve1", TARVOX_PLATFORM_MOCKS "/resolved.py", params));
  // The same platform object now reports resolved's answer, so DNS is looked up again on each
  // GetAdapters call.
  EXPECT_EQ(dnsOf(platform), "198.18.0.53");
}

}  // namespace
}  // namespace tarvox
