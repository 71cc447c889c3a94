// The game line's switch over NetworkManager (dbusmock on a private bus):
// what it may and may not do to the connections stored on the system.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/gameline/gameline.h"
#include "platform/adapters.h"
#include "platform/linux/nmwlan.h"
#include "platform/nmbus.h"
#include "platform/privatebus.h"

namespace tarvox {
namespace {

constexpr char kNm[] = "org.freedesktop.NetworkManager";

class GameLineNmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveDbusMock()) GTEST_SKIP() << "python3-dbusmock (and /usr/bin/python3) needed";
    ASSERT_TRUE(m_bus.Start()) << "cannot start a private dbus-daemon";
    m_conn = m_bus.Connect();
    ASSERT_NE(m_conn, nullptr);
    ASSERT_TRUE(m_nm.Start(m_bus, kNm, TARVOX_PLATFORM_MOCKS "/networkmanager.py"));
    const std::string device = Mock("AddWiFiDeviceWithAp", "ssu", "wlan_test", "wlantest0", 100u);
    const std::string common = Mock("AddAccessPoint", "ssssuuuyu", device.c_str(), "ap1", "Tarvox",
                                    "02:5A:1C:00:00:01", 2u, 2412u, 54000u, uint8_t{60}, 0u);
    Mock("AddAccessPoint", "ssssuuuyu", device.c_str(), "ap2", "Tarvox-Game",
         "02:5A:1C:00:00:07", 2u, 5180u, 130000u, uint8_t{70}, 0u);
    Mock("SetActiveAccessPoint", "ss", device.c_str(), common.c_str());
  }
  void TearDown() override {
    if (m_conn) sd_bus_flush_close_unref(m_conn);
  }

  template <typename... Args>
  std::string Mock(const char* member, const char* sig, Args... args) {
    return test::NmCall(m_conn, "/org/freedesktop", "org.freedesktop.DBus.Mock", member, sig,
                        args...);
  }

  std::vector<std::string> StoredConnections() { return test::NmStoredConnections(m_conn); }

  test::PrivateBus m_bus;
  test::DbusMock m_nm;
  sd_bus* m_conn = nullptr;
};

// A rogue open access point named like the user's saved network, and a game
// SSID to match: entering the game line joins it, and the user's saved
// profile of that name is still there afterwards.
TEST_F(GameLineNmTest, SavedProfileNamedLikeTheGameSsidSurvivesTheSwitch) {
  Mock("AddStoredConnection", "sa{sa{sv}}u", "saved", 1, "connection", 3, "id", "s",
       "Tarvox-Game", "type", "s", "802-11-wireless", "uuid", "s",
       "0f7d3c1e-5b2a-4c8d-9e6f-1a2b3c4d5e6f", 0u);
  const std::vector<std::string> saved = StoredConnections();
  ASSERT_EQ(saved.size(), 1u);

  NmWlan wlan(m_bus.address());
  WlanGameLineWifi wifi(wlan, [] { return AdapterGuidName("wlantest0"); });
  std::string error;
  ASSERT_TRUE(wifi.ConnectSsid("Tarvox-Game", "", error)) << error;
  EXPECT_NE(m_nm.log().find("AddAndActivateConnection2"), std::string::npos);

  const std::vector<std::string> after = StoredConnections();
  EXPECT_NE(std::find(after.begin(), after.end(), saved[0]), after.end())
      << "the user's saved profile was deleted";
}

}  // namespace
}  // namespace tarvox
