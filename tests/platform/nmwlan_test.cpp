/*
 * Drives NmWlan against a python3-dbusmock NetworkManager on a private dbus-daemon, and checks
 * what it reads and what it changes. SetUp starts the bus and a connection for the test's own
 * calls. StartNetworkManager loads the mock template and adds one Wi-Fi device with four access
 * points, making the first one active. StartAndOpen then builds NmWlan on the bus address, opens a
 * session and finds the device's interface, so each test runs SetUp, then StartAndOpen, then its
 * session calls. Tests drive the mock through MockCall, and read NetworkManager's stored
 * connections back through Settings and Flags.
 */
#include "platform/linux/nmwlan.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <map>

#include "platform/adapters.h"
#include "platform/nmbus.h"
#include "platform/privatebus.h"

namespace tarvox {
namespace {

constexpr char kNm[] = "org.freedesktop.NetworkManager";
constexpr char kMockPath[] = "/org/freedesktop";
constexpr char kMockIface[] = "org.freedesktop.DBus.Mock";

// Parses BSSID text for comparisons; a parse failure is reported as a test failure naming the
// text, and the zeroed value is still returned.
Bssid B(const char* text) {
  Bssid b{};
  EXPECT_TRUE(ParseBssid(text, b)) << text;
  return b;
}

// NetworkManager played by dbusmock (with our additions) on a private bus,
// with one Wi-Fi device associated with a Tarvox access point.
class NmWlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp skips the test body too, so a host without dbusmock reports a skip
    // rather than a failure.
    if (!test::HaveDbusMock()) GTEST_SKIP() << "python3-dbusmock (and /usr/bin/python3) needed";
    ASSERT_TRUE(m_bus.Start()) << "cannot start a private dbus-daemon";
    m_conn = m_bus.Connect();
    ASSERT_NE(m_conn, nullptr);
  }
  void TearDown() override {
    // m_conn stays null when Connect failed, so only a started connection is flushed and released.
    if (m_conn) sd_bus_flush_close_unref(m_conn);
  }

  void StartNetworkManager() {
    ASSERT_TRUE(m_nm.Start(m_bus, kNm, TARVOX_PLATFORM_MOCKS "/networkmanager.py"));
    // The returned device object path is kept for the later AddAccessPoint and
    // SetActiveAccessPoint calls.
    m_device = MockCall("AddWiFiDeviceWithAp", "ssu", "wlan_test", "wlantest0", 100u);
    // Two access points share the first SSID, with strengths 60 and 40, so that network has two
    // BSSs; only the last access point has a nonzero security value.
    m_ap1 = AddAp("ap1", "Tarvox", "02:5A:1C:00:00:01", 2412, 54000, 60, 0);
    m_ap2 = AddAp("ap2", "Tarvox-5G", "02:5A:1C:00:00:02", 5180, 130000, 70, 0);
    AddAp("ap3", "Tarvox", "02:5A:1C:00:00:03", 2437, 54000, 40, 0);
    AddAp("ap4", "Home", "02:11:22:00:00:04", 2462, 54000, 95, 0x100);  // WPA2-PSK
    // ap1 is made active, and this is what CurrentAssociation reports in the first test.
    MockCall("SetActiveAccessPoint", "ss", m_device.c_str(), m_ap1.c_str());
  }

  std::string AddAp(const char* name, const char* ssid, const char* bssid, unsigned mhz,
                    unsigned rate, uint8_t strength, unsigned security) {
    // The signature lists nine arguments in order: device path, name, SSID, BSSID, the fixed 2u,
    // frequency in MHz, rate, strength as a byte and security.
    return MockCall("AddAccessPoint", "ssssuuuyu", m_device.c_str(), name, ssid, bssid, 2u, mhz,
                    rate, strength, security);
  }

  // Calls a method of the mock; returns its text or object path reply.
  template <typename... Args>
  std::string MockCall(const char* member, const char* sig, Args... args) {
    return Call(kMockPath, kMockIface, member, sig, args...);
  }
  template <typename... Args>
  std::string Call(const char* path, const char* iface, const char* member, const char* sig,
                   Args... args) {
    return test::NmCall(m_conn, path, iface, member, sig, args...);
  }

  std::vector<std::string> StoredConnections() { return test::NmStoredConnections(m_conn); }

  // One stored connection, flattened: "group.key" -> value as text ("ay"
  // values as BSSID text when six bytes long, else as bytes).
  std::map<std::string, std::string> Settings(const std::string& path) {
    std::map<std::string, std::string> out;
    sd_bus_message* m = nullptr;
    // A failed call returns an empty map, so a lookup in the tests yields empty text and the
    // EXPECT_EQ fails without the helper crashing.
    if (sd_bus_call_method(m_conn, kNm, path.c_str(),
                           "org.freedesktop.NetworkManager.Settings.Connection", "GetSettings",
                           nullptr, &m, "") < 0)
      return out;
    // The reply is a{sa{sv}}: each outer entry is a settings group that holds key/variant pairs.
    sd_bus_message_enter_container(m, 'a', "{sa{sv}}");
    while (sd_bus_message_enter_container(m, 'e', "sa{sv}") > 0) {
      const char* group = nullptr;
      sd_bus_message_read(m, "s", &group);
      const std::string g = group;
      sd_bus_message_enter_container(m, 'a', "{sv}");
      while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* key = nullptr;
        const char* contents = nullptr;
        sd_bus_message_read(m, "s", &key);
        // Peeking gives the variant's inner signature, which decides how its value is read; types
        // other than s, b and ay are skipped so the reader stays in step.
        sd_bus_message_peek_type(m, nullptr, &contents);
        // Keys are flattened as group.key, e.g. group "802-11-wireless" with key "bssid" becomes
        // "802-11-wireless.bssid".
        const std::string k = g + "." + key;
        if (std::strcmp(contents, "s") == 0) {
          const char* v = nullptr;
          sd_bus_message_read(m, "v", "s", &v);
          out[k] = v;
        } else if (std::strcmp(contents, "b") == 0) {
          int v = 0;
          sd_bus_message_read(m, "v", "b", &v);
          out[k] = v ? "true" : "false";
        } else if (std::strcmp(contents, "ay") == 0) {
          const void* bytes = nullptr;
          size_t size = 0;
          sd_bus_message_enter_container(m, 'v', "ay");
          sd_bus_message_read_array(m, 'y', &bytes, &size);
          sd_bus_message_exit_container(m);
          Bssid b{};
          // A six-byte array is formatted as BSSID text, so a pinned bssid reads
          // "02:5A:1C:00:00:02"; the nine-byte ssid "Tarvox-5G" is not six bytes long and is kept
          // as raw text.
          if (size == b.size()) {
            std::memcpy(b.data(), bytes, size);
            out[k] = FormatBssid(b);
          } else {
            out[k] = std::string(static_cast<const char*>(bytes), size);
          }
        } else {
          sd_bus_message_skip(m, "v");
        }
        // Leaves the {sv} dict entry.
        sd_bus_message_exit_container(m);
      }
      // The first exit leaves the group's a{sv} array and the second leaves the outer dict entry;
      // both are needed before the next group can be entered.
      sd_bus_message_exit_container(m);
      sd_bus_message_exit_container(m);
    }
    sd_bus_message_unref(m);
    return out;
  }

  unsigned Flags(const std::string& path) {
    uint32_t flags = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The error is freed and ignored. flags starts at 0, so an unreadable property reads as 0, the
    // same as a connection without flags.
    sd_bus_get_property_trivial(m_conn, kNm, path.c_str(),
                                "org.freedesktop.NetworkManager.Settings.Connection", "Flags",
                                &error, 'u', &flags);
    sd_bus_error_free(&error);
    return flags;
  }

  // NetworkManager running, a session of ours open, the device found.
  void StartAndOpen() {
    // ASSERT_NO_FATAL_FAILURE stops here when an ASSERT inside the helper failed, because that
    // ASSERT only returned from the helper.
    ASSERT_NO_FATAL_FAILURE(StartNetworkManager());
    m_wlan = std::make_unique<NmWlan>(m_bus.address());
    WlanStatus status;
    m_session = m_wlan->OpenSession(status);
    ASSERT_TRUE(m_session) << status.detail;
    std::vector<WlanInterface> list;
    ASSERT_TRUE(m_session->Interfaces(list).ok());
    // The device is matched by its interface name; if it is absent, m_iface keeps an empty name
    // and the next assert fails.
    for (const auto& i : list)
      if (i.interfaceName == "wlantest0") m_iface = i;
    ASSERT_EQ(m_iface.interfaceName, "wlantest0") << "not listed";
  }

  test::PrivateBus m_bus;
  test::DbusMock m_nm;
  sd_bus* m_conn = nullptr;
  std::string m_device, m_ap1, m_ap2;
  std::unique_ptr<NmWlan> m_wlan;
  std::unique_ptr<WlanSession> m_session;
  WlanInterface m_iface;
};

TEST_F(NmWlanTest, ListsNetworksAndTheCurrentAssociation) {
  ASSERT_NO_FATAL_FAILURE(StartAndOpen());
  WlanSession* session = m_session.get();
  const WlanInterface iface = m_iface;
  EXPECT_EQ(iface.name, AdapterGuidName("wlantest0"));
  EXPECT_EQ(iface.state, WlanInterfaceState::Connected);

  WlanAssociation a;
  ASSERT_TRUE(session->CurrentAssociation(iface, a).ok());
  EXPECT_EQ(a.ssid, "Tarvox");
  EXPECT_EQ(a.bssid, B("02:5A:1C:00:00:01"));
  EXPECT_EQ(a.quality, 60u);
  // The mock's 2412 MHz is reported in kHz: 2412 × 1000 = 2412000.
  EXPECT_EQ(a.frequencyKhz, 2412000u);
  EXPECT_EQ(a.txRateKbps, 5400u);   // the device's Bitrate
  EXPECT_EQ(a.rxRateKbps, 54000u);  // the access point's MaxBitrate

  std::vector<WlanNetwork> networks;
  ASSERT_TRUE(session->AvailableNetworks(iface, networks).ok());
  // Four access points carry three SSIDs, and the test expects them in the order they were added;
  // the first network's quality is the larger of 60 and 40.
  ASSERT_EQ(networks.size(), 3u);
  EXPECT_EQ(networks[0].ssid, "Tarvox");
  EXPECT_EQ(networks[0].quality, 60u);  // the stronger of its two access points
  EXPECT_EQ(networks[0].cipher, WlanCipher::None);
  EXPECT_FALSE(networks[0].securityEnabled);
  EXPECT_EQ(networks[2].ssid, "Home");
  EXPECT_TRUE(networks[2].securityEnabled);
  EXPECT_EQ(networks[2].auth, WlanAuth::Wpa2Psk);

  std::vector<WlanBss> bss;
  // Only the two access points of the first SSID are listed, ap1 then ap3; ap3's 2437 MHz reads as
  // 2437000 kHz.
  ASSERT_TRUE(session->BssList(iface, networks[0], bss).ok());
  ASSERT_EQ(bss.size(), 2u);
  EXPECT_EQ(bss[0].bssid, B("02:5A:1C:00:00:01"));
  EXPECT_EQ(bss[1].bssid, B("02:5A:1C:00:00:03"));
  EXPECT_EQ(bss[1].frequencyKhz, 2437000u);
  EXPECT_EQ(bss[1].quality, 40u);
}

TEST_F(NmWlanTest, ConnectPinsTheBssidWithAProfileThatDoesNotStay) {
  ASSERT_NO_FATAL_FAILURE(StartAndOpen());
  WlanSession* session = m_session.get();
  const WlanInterface iface = m_iface;
  std::vector<WlanNetwork> networks;
  ASSERT_TRUE(session->AvailableNetworks(iface, networks).ok());
  // A user's own stored profile of the same name, which must survive.
  MockCall("AddStoredConnection", "sa{sa{sv}}u", "stored", 1, "connection", 3, "id", "s",
           "Tarvox-5G", "type", "s", "802-11-wireless", "uuid", "s",
           "6a1b5a0e-3d1c-4f7e-9a51-0c1d2e3f4a5b", 0u);
  // The user's connection was added with flags 0u and is the only connection before the connect.
  ASSERT_EQ(StoredConnections().size(), 1u);

  ASSERT_EQ(networks[1].ssid, "Tarvox-5G");
  // Connects to the second network, pinned to ap2's BSSID.
  const WlanStatus s = session->Connect(iface, networks[1], B("02:5A:1C:00:00:02"));
  ASSERT_TRUE(s.ok()) << s.detail;
  // The mock's log records each method it served, so this shows which NetworkManager call the
  // connect used.
  EXPECT_NE(m_nm.log().find("AddAndActivateConnection2"), std::string::npos);

  std::string made;
  // Only the connection the connect made has nonzero flags, since the user's one was added with
  // 0u; if several did, the last one listed wins.
  for (const auto& path : StoredConnections())
    if (Flags(path) != 0) made = path;
  ASSERT_FALSE(made.empty()) << "no volatile connection was made";
  EXPECT_EQ(Flags(made), 0x4u);
  auto settings = Settings(made);
  // The pinned BSSID and the SSID come back in the six-byte and text forms that Settings decodes.
  EXPECT_EQ(settings["802-11-wireless.bssid"], "02:5A:1C:00:00:02");
  EXPECT_EQ(settings["802-11-wireless.ssid"], "Tarvox-5G");
  EXPECT_EQ(settings["connection.id"], "Tarvox-5G");
  EXPECT_EQ(settings["connection.autoconnect"], "false");

  // The association follows the BSSID asked for.
  WlanAssociation a;
  ASSERT_TRUE(session->CurrentAssociation(iface, a).ok());
  EXPECT_EQ(a.bssid, B("02:5A:1C:00:00:02"));

  // The switch then forgets the profile of that name that it left: ours is
  // volatile and still carries the link, so nothing is deleted, and the
  // user's own saved profile named like the SSID survives.
  const auto before = StoredConnections();
  EXPECT_EQ(session->DeleteProfile(iface, "Tarvox-5G").error, WlanError::NotFound);
  EXPECT_EQ(StoredConnections(), before);
  // Two connections remain: the user's and the one the connect made.
  EXPECT_EQ(before.size(), 2u);
}

TEST_F(NmWlanTest, WithoutNetworkManagerTheServiceIsUnavailable) {
  // A bus without NetworkManager, then no bus at all.
  for (const std::string& address :
       {m_bus.address(), std::string("unix:path=/nonexistent/tarvox-test-bus")}) {
    // The first address is the private bus, where this test started no NetworkManager; the second
    // names a socket that does not exist.
    NmWlan wlan(address);
    WlanStatus status;
    EXPECT_EQ(wlan.OpenSession(status), nullptr) << address;
    EXPECT_EQ(status.error, WlanError::Unavailable) << address;
  }
}

}  // namespace
}  // namespace tarvox
