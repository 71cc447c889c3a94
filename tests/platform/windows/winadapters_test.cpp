/*
 * Tests AdaptersFromTable and FriendlyNameOf against an adapter chain built by hand in the layout
 * GetAdaptersAddresses returns, and then runs AdaptersFromTable once over the system's live table.
 * RecordedTable owns every structure and links them, so a test adds adapters in list order and
 * hangs unicast, gateway and DNS entries on each. The first adapter of the chain is what both
 * functions take, and a null pointer stands for an empty table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>

#include "platform/ipv4text.h"
#include "platform/netservices.h"
#include "platform/windows/winadapters.h"

namespace tarvox {
namespace {

// A table laid out as GetAdaptersAddresses hands it out: a chain of adapters,
// each with chains of addresses pointing at socket addresses.
class RecordedTable {
 public:
  // Appends an adapter and links the previous adapter's Next to it, so the order of Add calls is
  // the order of the chain. The string pointers are stored as they are, so the caller's strings
  // must outlive the table.
  IP_ADAPTER_ADDRESSES& Add(const char* guid, const wchar_t* description, const wchar_t* friendly,
                            IFTYPE type) {
    auto& a = m_adapters.emplace_back();
    // Length is filled in the way the system fills it for each entry.
    a.Length = sizeof a;
    // The structure's name fields are non-const pointers, so the literals are cast to fit.
    a.AdapterName = const_cast<char*>(guid);
    a.Description = const_cast<wchar_t*>(description);
    a.FriendlyName = const_cast<wchar_t*>(friendly);
    a.IfType = type;
    if (m_adapters.size() > 1) m_adapters[m_adapters.size() - 2].Next = &a;
    return a;
  }
  SOCKET_ADDRESS V4(const char* dotted) {
    auto& s = m_v4.emplace_back();
    s.sin_family = AF_INET;
    const uint32_t a = ParseIpv4(dotted);
    // Copies the 32-bit value into sin_addr as raw bytes, so the stored byte order is whatever
    // ParseIpv4 returns.
    std::memcpy(&s.sin_addr, &a, sizeof a);
    return {reinterpret_cast<sockaddr*>(&s), sizeof s};
  }
  SOCKET_ADDRESS V6() {
    auto& s = m_v6.emplace_back();
    s.sin6_family = AF_INET6;
    // Only the family and the first two address bytes are set; the rest stay zero from
    // emplace_back's value-initialisation.
    s.sin6_addr.s6_addr[0] = 0xfe;
    s.sin6_addr.s6_addr[1] = 0x80;
    return {reinterpret_cast<sockaddr*>(&s), sizeof s};
  }
  void Unicast(IP_ADAPTER_ADDRESSES& a, SOCKET_ADDRESS addr, UINT8 prefix) {
    auto& u = m_unicast.emplace_back();
    u.Address = addr;
    u.OnLinkPrefixLength = prefix;
    // New entries are pushed onto the front of the chain, so the last one added comes first:
    // adding IPv4 and then IPv6 lists IPv6 first.
    u.Next = a.FirstUnicastAddress;  // both orders occur; tests put IPv6 first
    a.FirstUnicastAddress = &u;
  }
  void Gateway(IP_ADAPTER_ADDRESSES& a, SOCKET_ADDRESS addr) {
    auto& g = m_gateways.emplace_back();
    g.Address = addr;
    // Prepends like Unicast, so the later IPv6 gateway comes before the IPv4 one.
    g.Next = a.FirstGatewayAddress;
    a.FirstGatewayAddress = &g;
  }
  void Dns(IP_ADAPTER_ADDRESSES& a, SOCKET_ADDRESS addr) {
    auto& d = m_dns.emplace_back();
    d.Address = addr;
    d.Next = a.FirstDnsServerAddress;
    a.FirstDnsServerAddress = &d;
  }
  // Gives nullptr for a table with no adapters, which is the same input as the explicit null case
  // below.
  const IP_ADAPTER_ADDRESSES* first() const { return m_adapters.empty() ? nullptr : &m_adapters.front(); }

 private:
  // Deques keep references to their elements valid on emplace_back, so the Next and Address
  // pointers into them stay good as more entries are added.
  std::deque<IP_ADAPTER_ADDRESSES> m_adapters;
  std::deque<sockaddr_in> m_v4;
  std::deque<sockaddr_in6> m_v6;
  std::deque<IP_ADAPTER_UNICAST_ADDRESS> m_unicast;
  std::deque<IP_ADAPTER_GATEWAY_ADDRESS> m_gateways;
  std::deque<IP_ADAPTER_DNS_SERVER_ADDRESS> m_dns;
};

constexpr char kWifi[] = "{1C5A8F0E-2B7D-4E11-9A3C-5D6E7F801234}";
constexpr char kLan[] = "{9F8E7D6C-5B4A-4321-8765-43210FEDCBA9}";
constexpr char kVpn[] = "{00112233-4455-6677-8899-AABBCCDDEEFF}";

// The loopback adapter is dropped, while an adapter with no address at all is still listed with
// zeros. Each description gains a suffix chosen from IfType, and the IPv4 entries are picked out
// even where IPv6 comes first.
TEST(AdaptersFromTable, GivesGuidNamesAndTheFirstIpv4OfEach) {
  RecordedTable t;
  auto& lo = t.Add("{LOOPBACK}", L"Software Loopback Interface 1", L"Loopback", IF_TYPE_SOFTWARE_LOOPBACK);
  t.Unicast(lo, t.V4("127.0.0.1"), 8);
  auto& wifi = t.Add(kWifi, L"Intel(R) Wi-Fi 6 AX201 160MHz", L"WLAN", IF_TYPE_IEEE80211);
  wifi.Flags = IP_ADAPTER_DHCP_ENABLED;
  wifi.PhysicalAddressLength = 6;
  const BYTE mac[6] = {0x3c, 0x22, 0xfb, 0x01, 0x02, 0x03};
  std::memcpy(wifi.PhysicalAddress, mac, 6);
  t.Unicast(wifi, t.V4("10.20.30.40"), 22);
  t.Unicast(wifi, t.V6(), 64);  // listed first
  t.Gateway(wifi, t.V4("10.20.28.1"));
  t.Gateway(wifi, t.V6());
  t.Dns(wifi, t.V4("10.20.0.53"));
  t.Dns(wifi, t.V6());
  auto& lan = t.Add(kLan, L"Realtek PCIe GbE Family Controller", L"以太网", IF_TYPE_ETHERNET_CSMACD);
  (void)lan;  // no cable: no address at all
  auto& vpn = t.Add(kVpn, L"Some Tunnel Adapter", L"VPN", IF_TYPE_TUNNEL);
  t.Unicast(vpn, t.V4("172.16.0.2"), 32);

  const auto adapters = AdaptersFromTable(t.first(), false);
  ASSERT_EQ(adapters.size(), 3u);  // no loopback
  const Adapter& w = adapters[0];
  EXPECT_EQ(w.name, kWifi);
  // The braced GUID text is 38 characters, two braces around 36.
  EXPECT_EQ(w.name.size(), kAdapterNameLength);
  EXPECT_EQ(w.description, "Intel(R) Wi-Fi 6 AX201 160MHz (Wireless)");
  EXPECT_EQ(w.interfaceName, "WLAN");
  EXPECT_TRUE(w.dhcp);
  EXPECT_EQ(w.mac, (std::array<uint8_t, 6>{0x3c, 0x22, 0xfb, 0x01, 0x02, 0x03}));
  EXPECT_EQ(test::Ipv4Text(w.ip), "10.20.30.40");
  // A prefix of 22 sets 8+8+6 leading bits, which gives 255.255.252.0.
  EXPECT_EQ(test::Ipv4Text(w.mask), "255.255.252.0");
  EXPECT_EQ(test::Ipv4Text(w.gateway), "10.20.28.1");
  EXPECT_EQ(test::Ipv4Text(w.dns), "10.20.0.53");

  const Adapter& l = adapters[1];
  EXPECT_EQ(l.description, "Realtek PCIe GbE Family Controller (Ethernet)");
  EXPECT_EQ(l.interfaceName, "以太网");
  EXPECT_FALSE(l.dhcp);
  EXPECT_EQ(l.ip, 0u);
  EXPECT_EQ(l.mask, 0u);
  EXPECT_EQ(l.gateway, 0u);
  EXPECT_EQ(l.dns, 0u);

  // A tunnel is skipped by the main window ("Virtual") unless the settings
  // list software adapters.
  EXPECT_EQ(adapters[2].description, "Some Tunnel Adapter (Virtual)");
  // A prefix of 32 gives an all-ones mask.
  EXPECT_EQ(test::Ipv4Text(adapters[2].mask), "255.255.255.255");
  // With the flag set, the same tunnel is labelled as Ethernet instead of Virtual.
  EXPECT_EQ(AdaptersFromTable(t.first(), true)[2].description, "Some Tunnel Adapter (Ethernet)");
  EXPECT_TRUE(AdaptersFromTable(nullptr, false).empty());
}

// No suffix is added when the description already contains the word for its kind.
TEST(AdaptersFromTable, KeepsADescriptionThatAlreadyNamesItsKind) {
  RecordedTable t;
  t.Add(kLan, L"VMware Virtual Ethernet Adapter for VMnet8", L"VMnet8", IF_TYPE_ETHERNET_CSMACD);
  t.Add(kWifi, L"Qualcomm Atheros Wireless Network Adapter", L"WLAN", IF_TYPE_IEEE80211);
  const auto adapters = AdaptersFromTable(t.first(), false);
  EXPECT_EQ(adapters[0].description, "VMware Virtual Ethernet Adapter for VMnet8");
  EXPECT_EQ(adapters[1].description, "Qualcomm Atheros Wireless Network Adapter");
}

// The GUID is found inside a longer device path, not only as the whole text.
TEST(FriendlyNameOf, FindsTheConnectionNameByTheGuidPart) {
  RecordedTable t;
  t.Add(kLan, L"Realtek PCIe GbE Family Controller", L"以太网 2", IF_TYPE_ETHERNET_CSMACD);
  // 300 copies of a character that takes three bytes in UTF-8, so the name is longer than the
  // limit once converted.
  std::wstring longName(300, L'网');
  t.Add(kWifi, L"Wi-Fi", longName.c_str(), IF_TYPE_IEEE80211);
  EXPECT_EQ(FriendlyNameOf(t.first(), std::string("\\DEVICE\\TCPIP_") + kLan), "以太网 2");
  // GUID texts compare without regard to case.
  EXPECT_EQ(FriendlyNameOf(t.first(), "{9f8e7d6c-5b4a-4321-8765-43210fedcba9}"), "以太网 2");
  const auto cut = FriendlyNameOf(t.first(), kWifi);
  ASSERT_TRUE(cut);
  EXPECT_LE(cut->size(), kConnectionNameMax);
  // The cut falls on a character boundary, so the byte count stays a multiple of three.
  EXPECT_EQ(cut->size() % 3, 0u);  // whole characters only
  EXPECT_EQ(FriendlyNameOf(t.first(), "no guid"), std::nullopt);
  EXPECT_EQ(FriendlyNameOf(t.first(), "{00000000-0000-0000-0000-000000000000}"), std::nullopt);
}

// The system's own table: in the tests' network namespace only loopback
// exists, which is never listed; every adapter the system does list carries
// a GUID name.
TEST(SystemAdapterTable, ListsNoLoopbackAndOnlyGuidNames) {
  // Holds the system's adapter table for the loop below.
  const AdapterTableBuffer table;
  // Passing true keeps software adapters too, so every listed entry is checked.
  for (const auto& a : AdaptersFromTable(table.first(), true)) {
    EXPECT_EQ(a.name.size(), kAdapterNameLength) << a.name;
    EXPECT_EQ(a.name.front(), '{');
    EXPECT_NE(test::Ipv4Text(a.ip), "127.0.0.1");
  }
}

}  // namespace
}  // namespace tarvox
