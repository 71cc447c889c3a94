/*
 * Tests SimPlatform, which serves adapters, system facts and a Wi-Fi environment from a JSON file
 * instead of the system. Each test writes the file first and then builds SimPlatform on its path.
 * Reads follow the file's current text, so rewriting the file changes what later calls return.
 * Address watches report rewrites, and a Wi-Fi connect writes the new association and adapter
 * addresses back to the file. Requests such as DNS flushes and opened URLs are recorded for
 * inspection, and the last test checks that CreatePlatform picks the simulation from an
 * environment variable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "core/credstore.h"
#include "core/json.h"
#include "platform/sim/simplatform.h"
#include "platform/ipv4text.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// The first adapter is given by interface name, with a colon MAC and all its addresses. The second
// is named by a GUID, uses a dashed MAC, and has no gateway, DNS or dhcp.
constexpr char kTwoAdapters[] = R"json({
  "adapters": [
    {"interface": "wlan0", "description": "Sim Wi-Fi (Wireless)", "mac": "02:00:5e:10:00:01",
     "dhcp": true, "ip": "127.20.0.2", "mask": "255.255.255.0", "gateway": "127.20.0.1",
     "dns": "127.20.0.53", "connection": "Tarvox"},
    {"name": "{00000000-0000-0000-0000-000000000002}", "description": "Sim LAN (Ethernet)",
     "mac": "02-00-5E-10-00-02", "ip": "127.21.0.2", "mask": "255.255.0.0"}
  ],
  "system": "Simulated Debian, 64-bit",
  "freeDiskBytes": 900000000
})json";

// Replaces the file the way editors and tests do: a new file renamed over it.
void Replace(const std::string& path, const std::string& text) {
  // Writing a .new file and renaming it makes the watcher see a rename rather than an in-place
  // write.
  test::WriteAll(path + ".new", text);
  ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

TEST(SimPlatform, ReadsAdaptersAndAddressesFromTheFile) {
  test::TempDir dir;
  const std::string path = dir.file("sim.json");
  test::WriteAll(path, kTwoAdapters);
  SimPlatform sim(path);
  const auto adapters = sim.GetAdapters();
  ASSERT_EQ(adapters.size(), 2u);
  const Adapter& w = adapters[0];
  EXPECT_EQ(w.name, AdapterGuidName("wlan0"));
  EXPECT_EQ(w.interfaceName, "wlan0");
  EXPECT_EQ(w.description, "Sim Wi-Fi (Wireless)");
  EXPECT_EQ(w.mac, (std::array<uint8_t, 6>{0x02, 0x00, 0x5e, 0x10, 0x00, 0x01}));
  EXPECT_TRUE(w.dhcp);
  EXPECT_EQ(test::Ipv4Text(w.ip), "127.20.0.2");
  EXPECT_EQ(test::Ipv4Text(w.mask), "255.255.255.0");
  EXPECT_EQ(test::Ipv4Text(w.gateway), "127.20.0.1");
  EXPECT_EQ(test::Ipv4Text(w.dns), "127.20.0.53");
  const Adapter& lan = adapters[1];
  // An adapter given by name keeps that name as it stands.
  EXPECT_EQ(lan.name, "{00000000-0000-0000-0000-000000000002}");
  EXPECT_EQ(lan.mac[5], 0x02);
  EXPECT_FALSE(lan.dhcp);
  // A missing gateway or DNS reads as 0.
  EXPECT_EQ(lan.gateway, 0u);
  EXPECT_EQ(lan.dns, 0u);

  // The lookup is expected to find the connection even with text before the GUID name; an adapter
  // without a connection gives nullopt.
  EXPECT_EQ(sim.GetConnectionName("xx" + w.name), std::optional<std::string>("Tarvox"));
  EXPECT_EQ(sim.GetConnectionName(lan.name), std::nullopt);
  EXPECT_EQ(sim.SystemDescription(), "Simulated Debian, 64-bit");
  EXPECT_EQ(sim.FreeDiskBytes("/"), std::optional<uint64_t>(900000000));
}

TEST(SimPlatform, ConnectionNameIsCutToItsCapacity) {
  test::TempDir dir;
  const std::string path = dir.file("sim.json");
  // 250 bytes of 'a' plus three 3-byte characters make 259 bytes.
  const std::string longName = std::string(250, 'a') + "连接名";  // 259 bytes
  test::WriteAll(path, R"({"adapters": [{"interface": "wlan0", "connection": ")" + longName + R"("}]})");
  SimPlatform sim(path);
  // Only the first of the three characters survives, 253 bytes in all, because the second would
  // end at byte 256; no partial UTF-8 sequence is kept.
  EXPECT_EQ(sim.GetConnectionName(AdapterGuidName("wlan0")),
            std::optional<std::string>(std::string(250, 'a') + "连"));  // never half a character
  // The bare interface name is not a key for the lookup; the GUID-style name is.
  EXPECT_EQ(sim.GetConnectionName("wlan0"), std::nullopt);
}

TEST(SimPlatform, BadValuesReadAsUnknown) {
  // Each bad value reads as its zero value: an address out of range, a MAC that is not hex, a
  // number where text is expected, and a string for a boolean. The non-object "junk" entry is
  // dropped.
  auto state = ParseSimState(R"({"adapters": [{"interface": "e0", "ip": "300.1.1.1", "mac": "zz",
                                 "gateway": 7, "dhcp": "yes"}, "junk"]})");
  ASSERT_TRUE(state);
  ASSERT_EQ(state->adapters.size(), 1u);
  const Adapter& a = state->adapters[0].adapter;
  EXPECT_EQ(a.ip, 0u);
  EXPECT_EQ(a.gateway, 0u);
  EXPECT_FALSE(a.dhcp);
  EXPECT_EQ(a.mac, (std::array<uint8_t, 6>{}));
  // A top-level array or broken JSON gives no state at all.
  EXPECT_FALSE(ParseSimState("[1, 2]"));
  EXPECT_FALSE(ParseSimState("{not json"));

  test::TempDir dir;
  // A missing file reads as no adapters, unknown disk space and a default description.
  SimPlatform missing(dir.file("missing.json"));
  EXPECT_TRUE(missing.GetAdapters().empty());
  EXPECT_EQ(missing.FreeDiskBytes("/"), std::nullopt);
  EXPECT_EQ(missing.SystemDescription(), "Simulated Linux, 64-bit");
}

TEST(SimPlatform, RewritingTheFileIsOneAddressChange) {
  test::TempDir dir;
  const std::string path = dir.file("sim.json");
  test::WriteAll(path, kTwoAdapters);
  SimPlatform sim(path);
  auto watch = sim.WatchAddresses();
  ASSERT_TRUE(watch);

  // The wait runs on another thread, and the 50 ms sleep lets it begin watching before the folder
  // changes.
  auto first = std::async(std::launch::async, [&] { return watch->WaitForChange(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Other files in the folder are not the simulation.
  test::WriteAll(dir.file("other.txt"), "x");
  // A file other than the simulation's must not end the wait within 400 ms.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
  std::string moved = kTwoAdapters;
  // Both addresses are 10 characters long, so the replace changes only the last digit of the first
  // adapter's address.
  moved.replace(moved.find("127.20.0.2"), 10, "127.20.0.9");
  Replace(path, moved);
  // A rename and a write in quick succession must still end as a single Changed.
  test::WriteAll(path, moved);  // and written once more in the same burst
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(first.get(), WatchResult::Changed);
  // After the change, the platform returns the new address from the file.
  EXPECT_EQ(test::Ipv4Text(sim.GetAdapters()[0].ip), "127.20.0.9");

  // The burst was reported once: the next wait only ends with the cancel.
  auto second = std::async(std::launch::async, [&] { return watch->WaitForChange(); });
  // No second change is pending, so the new wait is still running after 600 ms.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
  // Cancel ends the pending wait with Cancelled instead of Changed.
  watch->Cancel();
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(second.get(), WatchResult::Cancelled);
}

TEST(SimPlatform, RecordsWhatTheClientAskedFor) {
  test::TempDir dir;
  // The file does not exist; these calls only record counts and targets.
  SimPlatform sim(dir.file("sim.json"));
  EXPECT_TRUE(sim.FlushDnsCache());
  EXPECT_TRUE(sim.FlushDnsCache());
  EXPECT_EQ(sim.flushCount(), 2);
  EXPECT_TRUE(sim.OpenUrl("http://download.tarvox.invalid/"));
  // A rejected target is not recorded.
  EXPECT_FALSE(sim.OpenUrl("javascript:alert(1)"));
  EXPECT_EQ(sim.openedTargets(), std::vector<std::string>{"http://download.tarvox.invalid/"});
  // autoRun stays unset until SetAutoRun is called.
  EXPECT_EQ(sim.autoRun(), std::nullopt);
  EXPECT_TRUE(sim.SetAutoRun(true));
  EXPECT_EQ(sim.autoRun(), std::optional<bool>(true));
  sim.TrimMemory();
  EXPECT_EQ(sim.trimCount(), 1);
}

TEST(SimPlatform, PowerEventsReachLiveMonitorsOnly) {
  test::TempDir dir;
  SimPlatform sim(dir.file("sim.json"));
  std::vector<PowerEvent> a, b;
  auto ma = sim.WatchPower([&](PowerEvent e) { a.push_back(e); });
  auto mb = sim.WatchPower([&](PowerEvent e) { b.push_back(e); });
  sim.EmitPowerEvent(PowerEvent::Suspend);
  // Releasing mb's handle stops its deliveries, so only a sees Resume.
  mb.reset();
  sim.EmitPowerEvent(PowerEvent::Resume);
  EXPECT_EQ(a, (std::vector<PowerEvent>{PowerEvent::Suspend, PowerEvent::Resume}));
  EXPECT_EQ(b, (std::vector<PowerEvent>{PowerEvent::Suspend}));
}

// Only wlan0 has a wlan object. Its Tarvox-5G access point carries adapter addresses, which a
// connect to it applies.
constexpr char kAir[] = R"json({
  "adapters": [
    {"interface": "eth0", "description": "Sim LAN (Ethernet)", "ip": "127.21.0.2"},
    {"interface": "wlan0", "description": "Sim Wi-Fi (Wireless)", "wlan": {
      "current": {"ssid": "Tarvox", "bssid": "02:5a:1c:00:00:01", "quality": 50, "txRate": 65000,
                  "rxRate": 72000, "mhz": 2412},
      "networks": [
        {"ssid": "Tarvox", "bss": [{"bssid": "02:5A:1C:00:00:01", "mhz": 2412, "quality": 50},
                                   {"bssid": "02:5A:1C:00:00:03", "mhz": 2437, "quality": 45}]},
        {"ssid": "Cafe", "security": "wep", "bss": [{"bssid": "02:11:22:00:00:09", "mhz": 2462}]},
        {"ssid": "Tarvox-5G", "bss": [{"bssid": "02:5A:1C:00:00:02", "mhz": 5180, "quality": 65,
          "adapter": {"ip": "127.22.0.5", "gateway": "127.22.0.1"}}]}
      ],
      "profiles": ["Tarvox-5G"]}}
  ]
})json";

TEST(SimWlan, ReadsTheAirAndAConnectChangesItLikeTheSystemWould) {
  test::TempDir dir;
  const std::string path = dir.file("sim.json");
  test::WriteAll(path, kAir);
  SimPlatform sim(path);
  WlanStatus status;
  auto session = sim.Wlan().OpenSession(status);
  ASSERT_TRUE(session) << status.detail;
  std::vector<WlanInterface> interfaces;
  ASSERT_TRUE(session->Interfaces(interfaces).ok());
  ASSERT_EQ(interfaces.size(), 1u);  // only adapters with a "wlan" object
  const WlanInterface iface = interfaces[0];
  EXPECT_EQ(iface.name, AdapterGuidName("wlan0"));
  EXPECT_EQ(iface.state, WlanInterfaceState::Connected);

  WlanAssociation a;
  ASSERT_TRUE(session->CurrentAssociation(iface, a).ok());
  EXPECT_EQ(FormatBssid(a.bssid), "02:5A:1C:00:00:01");
  EXPECT_EQ(a.quality, 50u);
  EXPECT_EQ(a.txRateKbps, 65000u);
  EXPECT_EQ(a.rxRateKbps, 72000u);
  EXPECT_EQ(a.frequencyKhz, 2412000u);

  std::vector<WlanNetwork> networks;
  ASSERT_TRUE(session->AvailableNetworks(iface, networks).ok());
  ASSERT_EQ(networks.size(), 3u);
  EXPECT_EQ(networks[0].quality, 50u);  // its strongest access point
  EXPECT_EQ(networks[1].cipher, WlanCipher::Wep);
  EXPECT_TRUE(networks[1].securityEnabled);
  std::vector<WlanBss> bss;
  ASSERT_TRUE(session->BssList(iface, networks[0], bss).ok());
  ASSERT_EQ(bss.size(), 2u);
  EXPECT_EQ(bss[1].frequencyKhz, 2437000u);

  // A connect: associated with the chosen BSS, on its addresses, recorded.
  auto watch = sim.WatchAddresses();
  ASSERT_NE(watch, nullptr);
  // Not an access point of that network.
  EXPECT_EQ(session->Connect(iface, networks[2], bss[0].bssid).error, WlanError::NotFound);
  Bssid target{};
  ASSERT_TRUE(ParseBssid("02:5A:1C:00:00:02", target));
  // The target is Tarvox-5G's own access point; the connect is expected to rewrite the file, and
  // the watch sees that rewrite.
  ASSERT_TRUE(session->Connect(iface, networks[2], target).ok());
  EXPECT_EQ(watch->WaitForChange(), WatchResult::Changed);
  // A new session reads the association from the rewritten file.
  auto again = sim.Wlan().OpenSession(status);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->CurrentAssociation(iface, a).ok());
  EXPECT_EQ(a.ssid, "Tarvox-5G");
  EXPECT_EQ(a.quality, 65u);
  EXPECT_EQ(a.frequencyKhz, 5180000u);
  const auto adapters = sim.GetAdapters();
  ASSERT_EQ(adapters.size(), 2u);
  // wlan0 is the second adapter, and it now has the addresses listed under the chosen BSS.
  EXPECT_EQ(test::Ipv4Text(adapters[1].ip), "127.22.0.5");
  EXPECT_EQ(test::Ipv4Text(adapters[1].gateway), "127.22.0.1");

  // Forgetting the profile the connect left: once, then it is not there any
  // more; the user's saved profile of the same name stays.
  EXPECT_TRUE(again->DeleteProfile(iface, "Tarvox-5G").ok());
  EXPECT_EQ(again->DeleteProfile(iface, "Tarvox-5G").error, WlanError::NotFound);
  // Reading the file back shows that its profiles list still holds only the one entry it started
  // with.
  const JsonTree root = ParseJson(test::ReadAll(path));
  const JsonNode saved = root.get().ExactMember("adapters").At(1).ExactMember("wlan").ExactMember(
      "profiles");
  ASSERT_EQ(saved.Size(), 1u) << test::ReadAll(path);
  EXPECT_STREQ(saved.At(0).String(), "Tarvox-5G");
}

TEST(SimWlan, RefusalsAndAMissingService) {
  test::TempDir dir;
  const std::string path = dir.file("sim.json");
  std::string air = kAir;
  // A replace of length 0 inserts refuseConnect into the wlan object, just before profiles.
  air.replace(air.find("\"profiles\""), 0, "\"refuseConnect\": true, ");
  test::WriteAll(path, air);
  SimPlatform sim(path);
  WlanStatus status;
  auto session = sim.Wlan().OpenSession(status);
  ASSERT_TRUE(session);
  std::vector<WlanInterface> interfaces;
  ASSERT_TRUE(session->Interfaces(interfaces).ok());
  std::vector<WlanNetwork> networks;
  ASSERT_TRUE(session->AvailableNetworks(interfaces[0], networks).ok());
  Bssid b{};
  ASSERT_TRUE(ParseBssid("02-5a-1c-00-00-02", b));
  // The connect is refused, and the file stays exactly as it was written.
  EXPECT_EQ(session->Connect(interfaces[0], networks[2], b).error, WlanError::Refused);
  EXPECT_EQ(test::ReadAll(path), air);  // nothing changed

  // kAir + 1 skips the opening brace, so the new key goes first in the same object. The same sim
  // then reports the service as unavailable, which shows the file is read again.
  test::WriteAll(path, std::string("{\"wlanService\": false, ") + (kAir + 1));
  EXPECT_EQ(sim.Wlan().OpenSession(status), nullptr);
  EXPECT_EQ(status.error, WlanError::Unavailable);
}

TEST(CreatePlatform, PicksTheSimulationWhenTheVariableNamesAFile) {
  test::TempDir dir;
  const std::string path = dir.file("sim.json");
  test::WriteAll(path, kTwoAdapters);
  ::setenv(kSimPlatformEnv, path.c_str(), 1);
  // Naming an existing file in the variable selects the simulation; the variable is set only
  // around this call.
  auto sim = CreatePlatform();
  ::unsetenv(kSimPlatformEnv);
  EXPECT_STREQ(sim->Name(), "sim");
  EXPECT_EQ(sim->GetAdapters().size(), 2u);
  // The simulation never hands passwords to a real keyring.
  EXPECT_STREQ(OpenCredentialStore(dir.path())->Name(), "file");

  auto real = CreatePlatform();
  // Without the variable, the Linux platform is chosen.
  EXPECT_STREQ(real->Name(), "linux");
  // Clears the credential store factory, so the file store chosen with the simulation does not
  // reach later tests.
  SetCredentialStoreFactory(nullptr);
}

}  // namespace
}  // namespace tarvox
