/*
 * Tests the hotspot choice, the SSID connect and the status query against an in-memory wireless
 * service. FakeWlan owns one FakeAir. Each OpenSession hands out a FakeSession that reads and
 * writes that same FakeAir by reference. A test arranges the air, calls the code, then inspects
 * the counters and lists the session filled in (networkLists, connects, deleted) together with the
 * process-wide status record. SetUp resets deploy settings, signal rules, the status record and
 * the service-unavailable flag before every test, because each of them outlives a single test.
 */
#include "engine/wifi/besthotspot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>

#include "core/deploy.h"
#include "core/signalrules.h"
#include "platform/adapters.h"

namespace tarvox {
namespace {

// A wireless service held in memory, counting what is asked of it.
struct FakeAir {
  // One SSID as AvailableNetworks lists it, with its access points; bssFails makes BssList fail
  // for that SSID.
  struct Net {
    WlanNetwork network;
    std::vector<WlanBss> bss;
    bool bssFails = false;
  };
  // Copied into the caller's status by OpenSession; a failing value makes it return no session at
  // all.
  WlanStatus openStatus;
  bool interfacesFail = false;
  bool networksFail = false;
  // The only interface the session reports; m_adapter is built from the same GUID name, while eth0
  // or wlan9 match nothing.
  WlanInterface iface{AdapterGuidName("wlan0"), "wlan0", "Sim (Wireless)",
                      WlanInterfaceState::Disconnected};
  // Empty means not associated: CurrentAssociation then fails with ENOTCONN.
  std::optional<WlanAssociation> current;
  std::vector<Net> nets;
  // When not ok, Connect returns it unchanged and records nothing in connects.
  WlanStatus connectStatus;
  // Each successful Connect as (SSID, BSSID), in call order.
  std::vector<std::pair<std::string, Bssid>> connects;
  // deleted gets every name DeleteProfile is asked for, whether or not it is in profiles; only
  // names in profiles are removed.
  std::vector<std::string> deleted;
  std::vector<std::string> profiles;
  // Counts AvailableNetworks calls, failing ones included; zero proves that an early stay scanned
  // nothing.
  int networkLists = 0;
};

class FakeSession final : public WlanSession {
 public:
  // Holds a reference, so the FakeAir must outlive the session; tests reset it by assigning
  // m_wlan.air = FakeAir{}, which keeps that reference valid.
  explicit FakeSession(FakeAir& air) : m_air(air) {}
  WlanStatus Interfaces(std::vector<WlanInterface>& out) override {
    if (m_air.interfacesFail) return WlanStatus::Fail(WlanError::Failed, EIO, "enumeration failed");
    out = {m_air.iface};
    return WlanStatus::Ok();
  }
  WlanStatus CurrentAssociation(const WlanInterface&, WlanAssociation& out) override {
    if (!m_air.current) return WlanStatus::Fail(WlanError::Failed, ENOTCONN, "not associated");
    out = *m_air.current;
    return WlanStatus::Ok();
  }
  WlanStatus AvailableNetworks(const WlanInterface&, std::vector<WlanNetwork>& out) override {
    // Counted before the failure check, so a failed scan still counts.
    ++m_air.networkLists;
    if (m_air.networksFail) return WlanStatus::Fail(WlanError::Failed, EIO, "scan failed");
    out.clear();
    for (const auto& n : m_air.nets) out.push_back(n.network);
    return WlanStatus::Ok();
  }
  WlanStatus BssList(const WlanInterface&, const WlanNetwork& network,
                     std::vector<WlanBss>& out) override {
    // No break: every net with the SSID is visited, and if none matches, out is left as it was and
    // the call still succeeds.
    for (const auto& n : m_air.nets)
      if (n.network.ssid == network.ssid) {
        if (n.bssFails) return WlanStatus::Fail(WlanError::Failed, EIO, "bss list failed");
        out = n.bss;
      }
    return WlanStatus::Ok();
  }
  WlanStatus Connect(const WlanInterface&, const WlanNetwork& network,
                     const Bssid& bssid) override {
    // Checked before recording, so a refused connect leaves connects empty.
    if (!m_air.connectStatus.ok()) return m_air.connectStatus;
    m_air.connects.emplace_back(network.ssid, bssid);
    return WlanStatus::Ok();
  }
  WlanStatus DeleteProfile(const WlanInterface&, const std::string& name) override {
    m_air.deleted.push_back(name);
    // Returns right after erase, so the invalidated iterator is never advanced; only the first
    // equal name is removed.
    for (auto it = m_air.profiles.begin(); it != m_air.profiles.end(); ++it)
      if (*it == name) {
        m_air.profiles.erase(it);
        return WlanStatus::Ok();
      }
    return WlanStatus::Fail(WlanError::NotFound, ENOENT, "no such profile");
  }

 private:
  FakeAir& m_air;
};

class FakeWlan final : public WlanAccess {
 public:
  FakeAir air;
  std::unique_ptr<WlanSession> OpenSession(WlanStatus& status) override {
    // Set before the check so the caller sees the failure reason even when no session comes back.
    status = air.openStatus;
    if (!status.ok()) return nullptr;
    return std::make_unique<FakeSession>(air);
  }
};

// Tarvox and Foreign BSSIDs differ only in bytes 1 and 2; the signature test shows that deploy
// signature bytes 0x11 0x22 make the Foreign ones count instead.
Bssid Tarvox(uint8_t last) { return {0x02, 0x5A, 0x1C, 0x00, 0x00, last}; }
Bssid Foreign(uint8_t last) { return {0x02, 0x11, 0x22, 0x00, 0x00, last}; }

// Builds a network with a single access point at mhz × 1000 kHz; "wep" sets only the cipher,
// "wpa2" sets auth and cipher, and any other text leaves the defaults that IsOpenNetwork treats as
// open.
FakeAir::Net Net(std::string ssid, unsigned quality, unsigned mhz, Bssid bssid,
                 const char* security = "open") {
  FakeAir::Net n;
  n.network.ssid = ssid;
  n.network.quality = quality;
  if (std::string(security) == "wep") {
    n.network.securityEnabled = true;
    n.network.cipher = WlanCipher::Wep;
  } else if (std::string(security) == "wpa2") {
    n.network.securityEnabled = true;
    n.network.auth = WlanAuth::Wpa2Psk;
    n.network.cipher = WlanCipher::Ccmp;
  }
  // Fields in order: BSSID, SSID, frequency in kHz, quality.
  n.bss.push_back({bssid, ssid, mhz * 1000, quality});
  return n;
}

// Marks the interface connected and makes this the current association; mhz 0 gives frequency 0,
// the case where the service does not report a frequency.
void Associate(FakeAir& air, std::string ssid, Bssid bssid, unsigned quality, unsigned mhz) {
  air.iface.state = WlanInterfaceState::Connected;
  WlanAssociation a;
  a.ssid = std::move(ssid);
  a.bssid = bssid;
  a.quality = quality;
  a.txRateKbps = 54000;
  a.rxRateKbps = 144000;
  a.frequencyKhz = mhz * 1000;
  air.current = a;
}

class BestHotspotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDeploySettings(DeploySettings{});
    ResetSignalRules();
    ResetWlanStatusRecord();
    ResetWlanServiceUnavailable();
  }
  void TearDown() override { ResetSignalRules(); }
  // The adapter name BestHotspot and ConnectSsid are given; it must carry the fake interface's
  // GUID name to be matched.
  const std::string m_adapter = "\\DEVICE\\TCPIP_" + AdapterGuidName("wlan0");
  FakeWlan m_wlan;
};

// Examples from the table: 2412 + 5 × (n − 1) MHz is channel n up to 13, and 2484 is 14, yet 2477
// gives 0. 5180 is (5180 − 5000) / 5 = 36 and 4915 is (4915 − 4000) / 5 = 183, but 5250, 5510 and
// 5845 are off the plan and give 0.
TEST(ChannelOfFrequency, ChannelPlan) {
  struct Case {
    unsigned khz;
    int channel;
  };
  for (const Case c :
       {Case{2412000, 1}, {2437000, 6},   {2472000, 13},  {2484000, 14},  {2415000, 0},
        {2477000, 0},     {2400000, 0},   {4915000, 183}, {4980000, 196}, {5035000, 7},
        {5080000, 16},    {5170000, 34},  {5180000, 36},  {5240000, 48},  {5250000, 0},
        {5260000, 52},    {5320000, 64},  {5500000, 100}, {5510000, 0},   {5700000, 140},
        {5745000, 149},   {5825000, 165}, {5845000, 0},   {0, 0}})
    EXPECT_EQ(ChannelOfFrequency(c.khz), c.channel) << c.khz;
}

TEST(BestHotspotRules, RankingAcrossBands) {
  // The channel is derived from the frequency, as BestHotspot's candidates would carry it.
  auto cand = [](unsigned quality, unsigned mhz) {
    HotspotCandidate c;
    c.quality = quality;
    c.frequencyKhz = mhz * 1000;
    c.channel = ChannelOfFrequency(c.frequencyKhz);
    return c;
  };
  struct Case {
    const char* name;
    std::vector<HotspotCandidate> list;
    size_t best;
  };
  // The cases fit a 20-point lead for 5 GHz: 65 + 20 = 85 beats 80, 60 + 20 = 80 ties and the
  // first listed stays, and 71 beats 50 + 20 = 70.
  const Case cases[] = {
      {"5 GHz 65 beats 2.4 GHz 80", {cand(80, 2412), cand(65, 5180)}, 1},
      {"and listed first", {cand(65, 5180), cand(80, 2412)}, 0},
      {"5 GHz 60 ties 2.4 GHz 80: the first stays", {cand(80, 2412), cand(60, 5180)}, 0},
      {"tie the other way round", {cand(60, 5180), cand(80, 2412)}, 0},
      {"same band by quality", {cand(50, 2412), cand(51, 2437)}, 1},
      {"equal quality keeps the first", {cand(50, 5180), cand(50, 5200)}, 0},
      {"2.4 GHz must lead by more than 20", {cand(50, 5180), cand(71, 2412)}, 1},
      // 5845 MHz is outside the channel plan, but its frequency says 5 GHz.
      {"band from the frequency", {cand(80, 2412), cand(65, 5845)}, 1},
  };
  // PickBest returns the index of the best candidate, and nothing for an empty list.
  for (const auto& c : cases) EXPECT_EQ(PickBest(c.list), std::optional<size_t>(c.best)) << c.name;
  EXPECT_EQ(PickBest({}), std::nullopt);
}

TEST(BestHotspotRules, OpenMeansNoSecurityAtAll) {
  WlanNetwork n;
  EXPECT_TRUE(IsOpenNetwork(n));
  n.cipher = WlanCipher::Wep;  // open authentication, WEP key
  EXPECT_FALSE(IsOpenNetwork(n));
  n = WlanNetwork{};
  n.auth = WlanAuth::Wpa2Psk;
  n.cipher = WlanCipher::Ccmp;
  EXPECT_FALSE(IsOpenNetwork(n));
}

TEST_F(BestHotspotTest, EarlyStayOnAGoodTarvoxSignalScansNothing) {
  // The quality-to-dBm pairs in these tests fit dBm = quality / 2 − 100: 80 → −60, 50 → −75, 60 →
  // −70, 0 → −100.
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 80, 2412);  // -60 dBm
  m_wlan.air.nets = {Net("Tarvox-5G", 100, 5180, Tarvox(2))};
  // false means it stayed; the zero scan count below shows it decided from the association alone.
  EXPECT_FALSE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  const WlanStatusRecord r = GetWlanStatusRecord();
  EXPECT_TRUE(r.stay);
  EXPECT_TRUE(r.onTarvox);
  EXPECT_EQ(r.dbm, -60);
  EXPECT_EQ(r.channel, 1);
  EXPECT_EQ(r.ssid, "Tarvox");
  EXPECT_EQ(r.bssid, "02:5A:1C:00:00:01");
  EXPECT_EQ(r.signal, "80%(-60 dBm)");
  EXPECT_EQ(r.rate, "52M/140M");
  EXPECT_EQ(m_wlan.air.networkLists, 0);
  EXPECT_TRUE(m_wlan.air.connects.empty());

  // At -75 dBm the air is looked at, and the better hotspot is moved to.
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 50, 2412);
  // Now a scan runs and Tarvox-5G at quality 100 wins, so true and one connect.
  EXPECT_TRUE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  EXPECT_GT(m_wlan.air.networkLists, 0);
  ASSERT_EQ(m_wlan.air.connects.size(), 1u);
  EXPECT_EQ(m_wlan.air.connects[0].second, Tarvox(2));

  // The switch off: no early stay, whatever the signal.
  SetLowThresholdSwitch(false);
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 80, 2412);
  m_wlan.air.networkLists = 0;
  // The result is ignored; only whether a scan happened matters here.
  BestHotspot(m_wlan, m_adapter, HotspotMode::EvaluateOnly);
  EXPECT_GT(m_wlan.air.networkLists, 0);
}

TEST_F(BestHotspotTest, StayRuleWeighsTheBands) {
  // Current Tarvox AP on 2.4 GHz at -70 dBm (quality 60), candidate at
  // quality 70 (-65 dBm); cap 10, diff 10.
  struct Case {
    const char* name;
    unsigned candidateMhz;
    unsigned currentMhz;
    bool moves;
  };
  for (const Case c : {Case{"5 GHz candidate: -70+10 < -65+10, moves", 5180, 2412, true},
                       Case{"2.4 GHz candidate: -70+10 >= -65, stays", 2437, 2412, false},
                       Case{"both 5 GHz: stays", 5200, 5180, false},
                       Case{"current 5 GHz, candidate 2.4 GHz: stays", 2437, 5180, false}}) {
    // Fresh air per case; the assignment keeps the session's reference to m_wlan.air valid.
    m_wlan.air = FakeAir{};
    Associate(m_wlan.air, "Tarvox", Tarvox(1), 60, c.currentMhz);
    m_wlan.air.nets = {Net("Tarvox-Other", 70, c.candidateMhz, Tarvox(2))};
    EXPECT_EQ(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest), c.moves) << c.name;
    EXPECT_EQ(m_wlan.air.connects.size(), c.moves ? 1u : 0u) << c.name;
    const WlanStatusRecord r = GetWlanStatusRecord();
    EXPECT_EQ(r.stay, !c.moves) << c.name;
  }
  // A cap of 0 counts as 10, as do the settings page's empty values.
  SetSignalCap(0);
  // A negative diff also falls back to the default, so the outcome matches the 2.4 GHz "stays"
  // case.
  SetSignal25Diff(-3);
  m_wlan.air = FakeAir{};
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 60, 2412);
  m_wlan.air.nets = {Net("Tarvox-Other", 70, 2437, Tarvox(2))};
  EXPECT_FALSE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  EXPECT_TRUE(GetWlanStatusRecord().stay);
}

TEST_F(BestHotspotTest, OnlyOpenNetworksWithTheSignatureCount) {
  // Strong lacks the signature, Locked is WPA2 and Wep uses WEP, so none is a candidate and
  // bestFound stays false.
  m_wlan.air.nets = {Net("Strong", 100, 5180, Foreign(1)),
                     Net("Locked", 99, 5180, Tarvox(2), "wpa2"),
                     Net("Wep", 98, 5180, Tarvox(3), "wep")};
  EXPECT_FALSE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  EXPECT_FALSE(GetWlanStatusRecord().bestFound);
  EXPECT_TRUE(m_wlan.air.connects.empty());

  // A network is judged by its first access point with the signature.
  FakeAir::Net mixed = Net("Mixed", 30, 2412, Foreign(4));
  // The Tarvox access points come after a foreign one; Tarvox(5) is chosen over the 5 GHz
  // Tarvox(6), so the first signature AP decides, not the band.
  mixed.bss.push_back({Tarvox(5), "Mixed", 2437000, 30});
  mixed.bss.push_back({Tarvox(6), "Mixed", 5180000, 30});
  m_wlan.air.nets.push_back(mixed);
  EXPECT_TRUE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  ASSERT_EQ(m_wlan.air.connects.size(), 1u);
  EXPECT_EQ(m_wlan.air.connects[0], std::make_pair(std::string("Mixed"), Tarvox(5)));

  // The site's own signature bytes decide.
  DeploySettings d;
  d.apSignature[0] = 0x11;
  d.apSignature[1] = 0x22;
  SetDeploySettings(d);
  m_wlan.air.connects.clear();
  // With the new signature, Strong at quality 100 on Foreign(1) becomes the winner.
  EXPECT_TRUE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  ASSERT_EQ(m_wlan.air.connects.size(), 1u);
  EXPECT_EQ(m_wlan.air.connects[0].second, Foreign(1));
}

TEST_F(BestHotspotTest, NotAssociatedMovesWithoutStayRule) {
  // Not associated, so the stay rule is skipped: 30 on 5 GHz plus 20 is 50, which beats 40 on 2.4
  // GHz.
  m_wlan.air.nets = {Net("Tarvox", 40, 2412, Tarvox(1)), Net("Tarvox-5G", 30, 5180, Tarvox(2))};
  EXPECT_TRUE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  const WlanStatusRecord r = GetWlanStatusRecord();
  // Values the record gets with no association.
  EXPECT_EQ(r.channel, 0);
  EXPECT_EQ(r.dbm, -100);
  EXPECT_TRUE(r.ssid.empty());
  EXPECT_TRUE(r.bestFound);
  EXPECT_FALSE(r.stay);
  ASSERT_EQ(m_wlan.air.connects.size(), 1u);
  EXPECT_EQ(m_wlan.air.connects[0].second, Tarvox(2));

  // Evaluating only finds it and moves nowhere.
  m_wlan.air.connects.clear();
  // true here means a best hotspot was found; EvaluateOnly never connects.
  EXPECT_TRUE(BestHotspot(m_wlan, m_adapter, HotspotMode::EvaluateOnly));
  EXPECT_TRUE(m_wlan.air.connects.empty());
}

TEST_F(BestHotspotTest, BestIsTheCurrentAccessPoint) {
  // Weak, and as good as it gets: the stay rule holds.
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 40, 2412);
  m_wlan.air.nets = {Net("Tarvox", 40, 2412, Tarvox(1))};
  EXPECT_FALSE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  EXPECT_TRUE(GetWlanStatusRecord().stay);

  // The network reads stronger than this association: the stay rule fails,
  // but there is nowhere better to go.
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 20, 2412);
  m_wlan.air.nets = {Net("Tarvox", 60, 2412, Tarvox(1))};
  EXPECT_TRUE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  const WlanStatusRecord r = GetWlanStatusRecord();
  EXPECT_TRUE(r.stay);
  EXPECT_TRUE(r.bestFound);
  EXPECT_TRUE(m_wlan.air.connects.empty());
}

TEST_F(BestHotspotTest, CurrentChannelFromTheBssListWhenTheServiceDoesNotSay) {
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 80, 0);
  m_wlan.air.nets = {Net("Other", 50, 2437, Foreign(9)), Net("Tarvox", 80, 5180, Tarvox(1))};
  EXPECT_FALSE(BestHotspot(m_wlan, m_adapter, HotspotMode::EvaluateOnly));  // early stay
  // Channel 36 comes from the scan entry whose BSSID equals the current one, at 5180 MHz, not from
  // the foreign network.
  EXPECT_EQ(GetWlanStatusRecord().channel, 36);
}

TEST_F(BestHotspotTest, LongSsidIsCutOnACharacterBoundary) {
  const std::string ssid = std::string(30, 'A') + "\xC3\xA9";  // 32 bytes, é last
  Associate(m_wlan.air, ssid, Tarvox(1), 80, 2412);
  BestHotspot(m_wlan, m_adapter, HotspotMode::EvaluateOnly);
  // The record keeps fewer than 32 bytes, and cutting inside the two-byte é would leave half a
  // character, so both of its bytes go.
  EXPECT_EQ(GetWlanStatusRecord().ssid, std::string(30, 'A'));
  EXPECT_TRUE(STAWlanQuery(m_wlan, m_adapter));
  EXPECT_EQ(GetWlanStatusRecord().ssid, std::string(30, 'A'));
  // An SSID holding a NUL byte is copied by its length.
  Associate(m_wlan.air, std::string("Tar\0vox", 7), Tarvox(1), 80, 2412);
  EXPECT_TRUE(STAWlanQuery(m_wlan, m_adapter));
  // Seven bytes show that the NUL and the bytes after it are kept.
  EXPECT_EQ(GetWlanStatusRecord().ssid.size(), 7u);
}

TEST_F(BestHotspotTest, StaQueryNeedsAnAssociation) {
  // Not associated: false, and the record's SSID is left empty.
  EXPECT_FALSE(STAWlanQuery(m_wlan, m_adapter));
  EXPECT_TRUE(GetWlanStatusRecord().ssid.empty());
  Associate(m_wlan.air, "Tarvox-Game", Tarvox(1), 80, 2412);
  EXPECT_TRUE(STAWlanQuery(m_wlan, m_adapter));
  EXPECT_EQ(GetWlanStatusRecord().ssid, "Tarvox-Game");
  // An adapter no interface matches also returns false and clears the SSID.
  EXPECT_FALSE(STAWlanQuery(m_wlan, AdapterGuidName("wlan9")));
  EXPECT_TRUE(GetWlanStatusRecord().ssid.empty());
}

TEST_F(BestHotspotTest, MissingServiceIsNotedOnce) {
  // An Unavailable error when opening sets the flag; ConnectSsid still reports its own
  // open-failure text.
  m_wlan.air.openStatus = WlanStatus::Fail(WlanError::Unavailable, ENOENT, "no bus");
  EXPECT_FALSE(WlanServiceUnavailable());
  EXPECT_FALSE(BestHotspot(m_wlan, m_adapter, HotspotMode::MoveToBest));
  EXPECT_TRUE(WlanServiceUnavailable());
  std::string error;
  EXPECT_FALSE(ConnectSsid(m_wlan, m_adapter, "Tarvox", "", &error));
  EXPECT_EQ(error, "打开WLAN句柄失败");
}

TEST_F(BestHotspotTest, ConnectSsidWantedAndAvoided) {
  struct Case {
    const char* wanted;
    const char* avoided;
    std::string ssid;  // empty: no match
    bool deletes;
  };
  // Wanted and avoided are matched as substrings of the SSID; Tarvox-Game at 70 beats Tarvox at
  // 50, and Home-Game never counts despite its 100 because its BSSID lacks the signature; when
  // avoided matches every candidate, no network is left.
  const Case cases[] = {
      {"Tarvox", "", "Tarvox-Game", true},  // the stronger of the two
      {"Game", "", "Tarvox-Game", true},
      {"Tarvox", "Game", "Tarvox", false},  // leaving the game line
      {"", "", "Tarvox-Game", true},        // no wanted text: any Tarvox network
      {"Nope", "", "", false},
      {"Tarvox", "Tarvox", "", false},
  };
  for (const auto& c : cases) {
    m_wlan.air = FakeAir{};
    m_wlan.air.nets = {Net("Tarvox", 50, 2412, Tarvox(1)), Net("Tarvox-Game", 70, 2437, Tarvox(2)),
                       Net("Home-Game", 100, 2437, Foreign(3))};
    m_wlan.air.profiles = {"Tarvox-Game"};
    std::string error;
    const bool ok = ConnectSsid(m_wlan, m_adapter, c.wanted, c.avoided, &error);
    const std::string label = std::string(c.wanted) + "/" + c.avoided;
    if (c.ssid.empty()) {
      EXPECT_FALSE(ok) << label;
      EXPECT_EQ(error, "未找到匹配的WiFi信号，稍后再尝试") << label;
      EXPECT_TRUE(m_wlan.air.connects.empty()) << label;
      continue;
    }
    EXPECT_TRUE(ok) << label << ": " << error;
    ASSERT_EQ(m_wlan.air.connects.size(), 1u) << label;
    EXPECT_EQ(m_wlan.air.connects[0].first, c.ssid) << label;
    // deleted lists every DeleteProfile call, so an empty list means none was made for that case.
    EXPECT_EQ(m_wlan.air.deleted,
              c.deletes ? std::vector<std::string>{c.ssid} : std::vector<std::string>{})
        << label;
  }
  // ConnectSsid leaves the status record alone.
  Associate(m_wlan.air, "Tarvox", Tarvox(1), 80, 2412);
  ASSERT_TRUE(STAWlanQuery(m_wlan, m_adapter));
  // A null error pointer is accepted; only the untouched status record is checked.
  ConnectSsid(m_wlan, m_adapter, "Game", "", nullptr);
  EXPECT_EQ(GetWlanStatusRecord().ssid, "Tarvox");
}

TEST_F(BestHotspotTest, ConnectSsidErrorTexts) {
  struct Case {
    const char* name;
    std::function<void(FakeAir&)> arrange;
    std::string adapter;
    const char* text;
  };
  const std::string ours = m_adapter;
  // Each failing stage has its own text, except a failed BSS list, which ends in the no-match
  // text.
  const Case cases[] = {
      {"open",
       [](FakeAir& a) { a.openStatus = WlanStatus::Fail(WlanError::Failed, EBUSY, "busy"); }, ours,
       "打开WLAN句柄失败"},
      {"interfaces", [](FakeAir& a) { a.interfacesFail = true; }, ours, "获取无线网卡列表失败"},
      {"no interface", [](FakeAir&) {}, AdapterGuidName("eth0"), "未找到对应的无线网卡"},
      {"networks", [](FakeAir& a) { a.networksFail = true; }, ours, "获取网络信息列表失败"},
      {"bss list", [](FakeAir& a) { a.nets[0].bssFails = true; }, ours,
       "未找到匹配的WiFi信号，稍后再尝试"},
      {"connect",
       [](FakeAir& a) { a.connectStatus = WlanStatus::Fail(WlanError::Refused, EACCES, "no"); },
       ours, "连接匹配WiFi信号失败，稍后再尝试"},
  };
  for (const auto& c : cases) {
    m_wlan.air = FakeAir{};
    // Put before arrange, because the "bss list" case marks nets[0].
    m_wlan.air.nets = {Net("Tarvox", 50, 2412, Tarvox(1))};
    c.arrange(m_wlan.air);
    std::string error;
    EXPECT_FALSE(ConnectSsid(m_wlan, c.adapter, "Tarvox", "", &error)) << c.name;
    EXPECT_EQ(error, c.text) << c.name;
  }
}

}  // namespace
}  // namespace tarvox
