#include <gtest/gtest.h>

#include "core/windows/widetext.h"
#include "platform/adapters.h"
#include "platform/windows/wlanrecord.h"

namespace tarvox {
namespace {

using test::Mac;
using test::RecordedWlanApi;
using test::Ssid;

// {6B29FC40-CA47-1067-B31D-00DD010662DA}
constexpr GUID kGuid = {0x6b29fc40, 0xca47, 0x1067, {0xb3, 0x1d, 0x00, 0xdd, 0x01, 0x06, 0x62, 0xda}};
constexpr char kGuidText[] = "{6B29FC40-CA47-1067-B31D-00DD010662DA}";

WLAN_AVAILABLE_NETWORK Network(const std::string& ssid, bool security, DOT11_AUTH_ALGORITHM auth,
                               DOT11_CIPHER_ALGORITHM cipher, ULONG quality,
                               const wchar_t* profile = L"") {
  WLAN_AVAILABLE_NETWORK n{};
  wcsncpy(n.strProfileName, profile, WLAN_MAX_NAME_LENGTH - 1);
  n.dot11Ssid = Ssid(ssid);
  n.dot11BssType = dot11_BSS_type_infrastructure;
  n.bSecurityEnabled = security;
  n.dot11DefaultAuthAlgorithm = auth;
  n.dot11DefaultCipherAlgorithm = cipher;
  n.wlanSignalQuality = quality;
  return n;
}

WLAN_BSS_ENTRY Bss(const std::string& ssid, std::initializer_list<int> mac, ULONG khz, ULONG quality) {
  WLAN_BSS_ENTRY e{};
  e.dot11Ssid = Ssid(ssid);
  Mac(e.dot11Bssid, mac);
  e.dot11BssType = dot11_BSS_type_infrastructure;
  e.ulChCenterFrequency = khz;
  e.uLinkQuality = quality;
  e.lRssi = -60;
  return e;
}

// One wireless adapter in range of an open Tarvox network (two access
// points, one on 5 GHz), a WPA2 home network and a WEP café.
struct Air : ::testing::Test {
  RecordedWlanApi api;
  WindowsWlan wlan{api};

  void SetUp() override {
    WLAN_INTERFACE_INFO info{};
    info.InterfaceGuid = kGuid;
    wcscpy(info.strInterfaceDescription, L"Intel(R) Wi-Fi 6 AX201 无线");
    info.isState = wlan_interface_state_connected;
    api.interfaces = {info};

    auto& a = api.connection.wlanAssociationAttributes;
    a.dot11Ssid = Ssid("Tarvox");
    Mac(a.dot11Bssid, {0x02, 0x5a, 0x1c, 0, 0, 1});
    a.wlanSignalQuality = 60;
    a.ulRxRate = 866700;
    a.ulTxRate = 433300;
    api.connection.isState = wlan_interface_state_connected;

    api.networks = {
        Network("Tarvox", false, DOT11_AUTH_ALGO_80211_OPEN, DOT11_CIPHER_ALGO_NONE, 55),
        Network("Home", true, DOT11_AUTH_ALGO_RSNA_PSK, DOT11_CIPHER_ALGO_CCMP, 90, L"Home"),
        // The same air listed again for its stored profile.
        Network("Tarvox", false, DOT11_AUTH_ALGO_80211_OPEN, DOT11_CIPHER_ALGO_NONE, 61, L"Tarvox"),
        Network("Cafe", true, DOT11_AUTH_ALGO_80211_OPEN, DOT11_CIPHER_ALGO_WEP, 30),
    };
    api.bssBySsid["Tarvox"] = {Bss("Tarvox", {0x02, 0x5a, 0x1c, 0, 0, 1}, 2412000, 61),
                               Bss("Tarvox", {0x02, 0x5a, 0x1c, 0, 0, 2}, 5180000, 48)};
  }

  std::unique_ptr<WlanSession> Open() {
    WlanStatus status;
    auto session = wlan.OpenSession(status);
    EXPECT_TRUE(status.ok()) << status.detail;
    return session;
  }

  WlanInterface Iface() {
    auto s = Open();
    std::vector<WlanInterface> list;
    EXPECT_TRUE(s->Interfaces(list).ok());
    return list.empty() ? WlanInterface{} : list.front();
  }
};

TEST_F(Air, InterfacesCarryTheRegistryFormOfTheirGuid) {
  const WlanInterface iface = Iface();
  EXPECT_EQ(iface.name, kGuidText);
  EXPECT_EQ(iface.description, "Intel(R) Wi-Fi 6 AX201 无线");
  EXPECT_EQ(iface.state, WlanInterfaceState::Connected);
  GUID back{};
  ASSERT_TRUE(ParseGuidText(kGuidText, back));
  EXPECT_EQ(std::memcmp(&back, &kGuid, sizeof back), 0);
  EXPECT_TRUE(ParseGuidText("{6b29fc40-ca47-1067-b31d-00dd010662da}", back));
  for (const char* bad : {"", "6B29FC40-CA47-1067-B31D-00DD010662DA", "{6B29FC40-CA47-1067-B31D-00DD010662DX}",
                          "{6B29FC40CA47-1067-B31D-00DD010662DA0}"})
    EXPECT_FALSE(ParseGuidText(bad, back)) << bad;
}

TEST_F(Air, AssociationAndScanBecomeTheClientsRecords) {
  auto s = Open();
  WlanInterface iface = Iface();
  WlanAssociation assoc;
  ASSERT_TRUE(s->CurrentAssociation(iface, assoc).ok());
  EXPECT_EQ(assoc.ssid, "Tarvox");
  EXPECT_EQ(FormatBssid(assoc.bssid), "02:5A:1C:00:00:01");
  EXPECT_EQ(assoc.quality, 60u);
  EXPECT_EQ(assoc.rxRateKbps, 866700u);
  EXPECT_EQ(assoc.txRateKbps, 433300u);

  std::vector<WlanNetwork> nets;
  ASSERT_TRUE(s->AvailableNetworks(iface, nets).ok());
  ASSERT_EQ(nets.size(), 3u);  // the profile's second listing folded in
  EXPECT_EQ(nets[0].ssid, "Tarvox");
  EXPECT_EQ(nets[0].quality, 61u);
  EXPECT_EQ(nets[0].auth, WlanAuth::Open);
  EXPECT_EQ(nets[0].cipher, WlanCipher::None);
  EXPECT_FALSE(nets[0].securityEnabled);
  EXPECT_EQ(nets[1].auth, WlanAuth::Wpa2Psk);
  EXPECT_EQ(nets[1].cipher, WlanCipher::Ccmp);
  EXPECT_EQ(nets[2].auth, WlanAuth::Open);
  EXPECT_EQ(nets[2].cipher, WlanCipher::Wep);

  std::vector<WlanBss> bss;
  ASSERT_TRUE(s->BssList(iface, nets[0], bss).ok());
  ASSERT_EQ(bss.size(), 2u);
  EXPECT_EQ(FormatBssid(bss[1].bssid), "02:5A:1C:00:00:02");
  EXPECT_EQ(bss[1].frequencyKhz, 5180000u);  // kHz, as the channel table takes it
  EXPECT_EQ(bss[1].quality, 48u);
  EXPECT_EQ(bss[1].ssid, "Tarvox");
  ASSERT_EQ(api.bssQueries.size(), 1u);
  EXPECT_EQ(api.bssQueries[0].ssid, "Tarvox");
  EXPECT_EQ(api.bssQueries[0].type, dot11_BSS_type_infrastructure);
  EXPECT_EQ(api.bssQueries[0].security, FALSE);
}

TEST_F(Air, ConnectHandsOverATemporaryOpenProfilePinnedToOneAccessPoint) {
  auto s = Open();
  WlanInterface iface = Iface();
  WlanNetwork net;
  net.ssid = "Tarvox <&\"'>";
  Bssid b{};
  ASSERT_TRUE(ParseBssid("02:5A:1C:00:00:02", b));
  ASSERT_TRUE(s->Connect(iface, net, b).ok());
  ASSERT_EQ(api.connects.size(), 1u);
  const auto& c = api.connects[0];
  EXPECT_EQ(c.mode, wlan_connection_mode_temporary_profile);
  EXPECT_EQ(c.ssid, net.ssid);
  EXPECT_EQ(c.type, dot11_BSS_type_infrastructure);
  EXPECT_EQ(c.flags, 0u);
  EXPECT_EQ(c.bssids.Header.Type, NDIS_OBJECT_TYPE_DEFAULT);
  EXPECT_EQ(c.bssids.Header.Revision, DOT11_BSSID_LIST_REVISION_1);
  EXPECT_EQ(c.bssids.Header.Size, sizeof(DOT11_BSSID_LIST));
  EXPECT_EQ(c.bssids.uNumOfEntries, 1u);
  EXPECT_EQ(std::memcmp(c.bssids.BSSIDs[0], b.data(), 6), 0);
  const std::string xml = Narrow(c.profile);
  // The SSID is escaped where XML would read it as markup, and given as hex
  // too, which is what the service matches on.
  EXPECT_NE(xml.find("<name>Tarvox &lt;&amp;&quot;&apos;&gt;</name>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<hex>546172766F78203C2622273E</hex>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<&"), std::string::npos);
  EXPECT_NE(xml.find("<authentication>open</authentication><encryption>none</encryption>"), std::string::npos);

  // An SSID that is no text (a control byte, bytes that are no UTF-8) goes as
  // hex alone; its profile is named by the hex too.
  WlanNetwork odd;
  odd.ssid = std::string("a\x01\xff", 3);
  ASSERT_TRUE(s->Connect(iface, odd, b).ok());
  const std::string oddXml = Narrow(api.connects[1].profile);
  EXPECT_NE(oddXml.find("<name>6101FF</name>"), std::string::npos) << oddXml;
  EXPECT_NE(oddXml.find("<SSID><hex>6101FF</hex></SSID>"), std::string::npos) << oddXml;

  // A network that needs a key is not connected to at all.
  WlanNetwork wep;
  wep.ssid = "Cafe";
  wep.cipher = WlanCipher::Wep;
  EXPECT_EQ(s->Connect(iface, wep, b).error, WlanError::Refused);
  EXPECT_EQ(api.connects.size(), 2u);
  api.connectError = ERROR_ACCESS_DENIED;
  EXPECT_EQ(s->Connect(iface, net, b).error, WlanError::Refused);
}

TEST_F(Air, OnlyProfilesTheClientLeftBehindAreDeleted) {
  api.storedProfiles = {L"Home", L"Tarvox-Game"};  // the user's own
  auto s = Open();
  WlanInterface iface = Iface();
  Bssid b{};
  // Never connected: nothing of ours to delete, the service is not asked.
  EXPECT_EQ(s->DeleteProfile(iface, "Tarvox").error, WlanError::NotFound);
  EXPECT_TRUE(api.deletes.empty());

  WlanNetwork game;
  game.ssid = "Tarvox-Game";
  ASSERT_TRUE(s->Connect(iface, game, b).ok());
  EXPECT_EQ(s->DeleteProfile(iface, "Tarvox-Game").error, WlanError::NotFound);  // the user's
  EXPECT_EQ(s->DeleteProfile(iface, "Home").error, WlanError::NotFound);
  EXPECT_TRUE(api.deletes.empty());

  WlanNetwork tarvox;
  tarvox.ssid = "Tarvox";
  ASSERT_TRUE(s->Connect(iface, tarvox, b).ok());
  api.deleteError = ERROR_NOT_FOUND;  // the temporary profile left nothing stored
  EXPECT_EQ(s->DeleteProfile(iface, "Tarvox").error, WlanError::NotFound);
  api.deleteError = ERROR_SUCCESS;  // a system that kept one after all
  EXPECT_TRUE(s->DeleteProfile(iface, "Tarvox").ok());
  ASSERT_EQ(api.deletes.size(), 2u);
  EXPECT_EQ(api.deletes[1], L"Tarvox");
  // Once deleted it is no longer ours: a profile of that name made later by
  // the user stays.
  EXPECT_EQ(s->DeleteProfile(iface, "Tarvox").error, WlanError::NotFound);
  EXPECT_EQ(api.deletes.size(), 2u);
}

TEST_F(Air, EveryListIsFreedAndEveryHandleClosed) {
  {
    auto s = Open();
    WlanInterface iface = Iface();
    WlanAssociation a;
    std::vector<WlanNetwork> nets;
    std::vector<WlanBss> bss;
    s->CurrentAssociation(iface, a);
    s->AvailableNetworks(iface, nets);
    s->BssList(iface, nets[0], bss);
    s->Connect(iface, nets[0], a.bssid);
  }
  EXPECT_GT(api.handedOut, 0);
  EXPECT_EQ(api.freed, api.handedOut);
  EXPECT_EQ(api.closed, api.opened);
}

TEST_F(Air, NoServiceIsUnavailable) {
  api.openError = ERROR_SERVICE_NOT_ACTIVE;
  WlanStatus status;
  EXPECT_EQ(wlan.OpenSession(status), nullptr);
  EXPECT_EQ(status.error, WlanError::Unavailable);
  EXPECT_EQ(status.code, static_cast<int>(ERROR_SERVICE_NOT_ACTIVE));
}

// The real wlanapi.dll: on Windows without a wireless adapter, and under
// Wine, there is no interface to find. Only the handle and the interface
// list are asked: Wine's BSS list call would crash the process.
TEST(SystemWlan, AMachineWithoutWirelessServiceOrAdapterListsNone) {
  WindowsWlan wlan;
  WlanStatus status;
  auto session = wlan.OpenSession(status);
  if (!session) {
    EXPECT_EQ(status.error, WlanError::Unavailable);
    return;
  }
  std::vector<WlanInterface> list;
  const WlanStatus st = session->Interfaces(list);
  if (st.ok()) {
    for (const auto& i : list) EXPECT_EQ(i.name.size(), kAdapterNameLength);
  }
}

}  // namespace
}  // namespace tarvox
