/*
 * Checks how kernel link, address and route records, hardware facts and per-link service answers
 * become the adapter table, along with the small parsers that feed it. Each test builds a
 * NetSnapshot or DeviceFacts by hand with the Link and Hardware helpers, so no real interface or
 * bus is touched. AssembleAdapters takes everything through AssemblyInputs: a snapshot pointer, a
 * fallback DNS address and optional callbacks for device facts and link services. The resolv.conf
 * and networkd lease tests write throwaway files under a TempDir.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>

#include "platform/linux/adapterassembly.h"
#include "platform/linux/netconfig.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// Builds an up link whose MAC ends in the index byte, so eth0 (index 2) is recognisable later by
// mac[5] == 2. The type defaults to Ethernet, and an empty kind means the link has no software
// kind.
NetLink Link(int index, const char* name, unsigned type = ARPHRD_ETHER, const char* kind = "") {
  NetLink l;
  l.index = index;
  l.name = name;
  l.type = type;
  l.flags = IFF_UP;
  l.linkKind = kind;
  l.mac = {0x02, 0x00, 0x00, 0x00, 0x00, static_cast<uint8_t>(index)};
  return l;
}

// Facts for a link with a device behind it (the second field set), in the order device type,
// vendor, model, driver.
DeviceFacts Hardware(const char* devType, const char* vendor, const char* model, const char* driver) {
  return DeviceFacts{devType, true, vendor, model, driver};
}

// The expected texts show the naming order: vendor and model when the database knows them, else
// the driver, else the link kind, else the interface name, then a kind word in parentheses.
TEST(DescribeAdapter, EndsWithTheKindWordTheAdapterListLooksFor) {
  const DeviceFacts none{};
  const struct {
    NetLink link;
    DeviceFacts facts;
    bool includeVirtual;
    const char* expected;
  } cases[] = {
      {Link(2, "wlp2s0"), Hardware("wlan", "Intel Corporation", "Wi-Fi 6 AX200", "iwlwifi"), false,
       "Intel Corporation Wi-Fi 6 AX200 (Wireless)"},
      {Link(3, "enp0s31f6"), Hardware("", "Intel Corporation", "Ethernet Connection I219-V", "e1000e"),
       false, "Intel Corporation Ethernet Connection I219-V (Ethernet)"},
      // Unknown to the hardware database: the driver names it.
      {Link(4, "enx00e04c"), Hardware("", "", "", "r8152"), false, "r8152 (Ethernet)"},
      {Link(5, "bnep0"), Hardware("bluetooth", "", "", "btusb"), false, "btusb (Bluetooth)"},
      // Software links: "Virtual", unless virtual adapters are to be listed.
      {Link(6, "veth0", ARPHRD_ETHER, "veth"), none, false, "veth (Virtual)"},
      {Link(6, "veth0", ARPHRD_ETHER, "veth"), none, true, "veth (Ethernet)"},
      {Link(7, "docker0", ARPHRD_ETHER, "bridge"), none, false, "bridge (Virtual)"},
      {Link(8, "tun0", ARPHRD_NONE, "tun"), none, false, "tun (Virtual)"},
      {Link(8, "tun0", ARPHRD_NONE, "tun"), none, true, "tun"},
      {Link(9, "wg0", ARPHRD_NONE), none, false, "wg0 (Virtual)"},
      // A simulated radio is still a radio.
      {Link(10, "wlan0"), DeviceFacts{"wlan", false, "", "", ""}, false, "wlan0 (Wireless)"},
  };
  // The link name is streamed because several rows share an index and a name, so a failing row can
  // be picked out.
  for (const auto& c : cases)
    EXPECT_EQ(DescribeAdapter(c.link, c.facts, c.includeVirtual), c.expected) << c.link.name;
}

TEST(AssembleAdapters, BuildsTheTableFromTheKernelsView) {
  NetSnapshot snap;
  NetLink lo = Link(1, "lo", ARPHRD_LOOPBACK);
  lo.flags |= IFF_LOOPBACK;
  snap.links = {lo, Link(2, "eth0"), Link(3, "wlan0"), Link(4, "eth1")};
  // eth0 carries two addresses, and only the first one listed is expected to become the adapter's
  // IP.
  snap.addresses = {{1, ParseIpv4("127.0.0.1"), 8},
                    {2, ParseIpv4("10.77.0.2"), 24},
                    {2, ParseIpv4("10.77.0.9"), 24},  // secondary: not the first
                    {3, ParseIpv4("198.18.4.7"), 22}};
  // eth0 has two default routes, and metric 100 beats 600, so its gateway is 10.77.0.1. The first
  // row (gateway 0, kernel protocol, not default) and eth1's non-default static route give no
  // gateway.
  snap.routes = {
      {2, 0, 0, RTPROT_KERNEL, false},
      {2, ParseIpv4("10.77.0.254"), 600, RTPROT_BOOT, true},
      {2, ParseIpv4("10.77.0.1"), 100, RTPROT_BOOT, true},  // lower metric wins
      {3, ParseIpv4("198.18.4.1"), 50, RTPROT_DHCP, true},
      {4, ParseIpv4("203.0.113.1"), 10, RTPROT_STATIC, false},  // not a default route
  };
  AssemblyInputs in;
  in.snapshot = &snap;
  in.fallbackDns = ParseIpv4("10.77.0.53");
  // Only wlan0 gets a device type, so only its description ends in (Wireless).
  in.facts = [](const NetLink& l) {
    return l.name == "wlan0" ? Hardware("wlan", "Vendor", "Radio", "drv") : Hardware("", "", "", "drv");
  };
  const auto adapters = AssembleAdapters(in);
  // Four links go in and three adapters come out, and the rest keep the snapshot's link order.
  ASSERT_EQ(adapters.size(), 3u);  // loopback is never an adapter

  const Adapter& eth0 = adapters[0];
  EXPECT_EQ(eth0.interfaceName, "eth0");
  EXPECT_EQ(eth0.name, AdapterGuidName("eth0"));
  EXPECT_EQ(eth0.ip, ParseIpv4("10.77.0.2"));
  EXPECT_EQ(eth0.mask, ParseIpv4("255.255.255.0"));
  EXPECT_EQ(eth0.gateway, ParseIpv4("10.77.0.1"));
  // No service callback is set, so eth0's DNS is the fallback. Its default routes came from
  // RTPROT_BOOT, hence no DHCP.
  EXPECT_EQ(eth0.dns, ParseIpv4("10.77.0.53"));
  EXPECT_FALSE(eth0.dhcp);
  EXPECT_EQ(eth0.mac[5], 2);

  const Adapter& wlan0 = adapters[1];
  EXPECT_EQ(wlan0.description, "Vendor Radio (Wireless)");
  // Prefix 22 leaves 10 host bits, which gives 255.255.252.0.
  EXPECT_EQ(wlan0.mask, ParseIpv4("255.255.252.0"));
  EXPECT_EQ(wlan0.gateway, ParseIpv4("198.18.4.1"));
  EXPECT_TRUE(wlan0.dhcp);  // its default route came from DHCP

  const Adapter& eth1 = adapters[2];  // no address: nothing borrowed from resolv.conf
  EXPECT_EQ(eth1.ip, 0u);
  EXPECT_EQ(eth1.gateway, 0u);
  EXPECT_EQ(eth1.dns, 0u);
}

// Per-link service answers overrule the other sources. They can deny DHCP despite a DHCP route,
// claim it without any route, and supply a DNS server ahead of the fallback.
TEST(AssembleAdapters, NetworkServicesOverruleRoutesAndResolvConf) {
  NetSnapshot snap;
  snap.links = {Link(2, "eth0"), Link(3, "eth1")};
  snap.addresses = {{2, ParseIpv4("10.1.0.2"), 16}, {3, ParseIpv4("10.2.0.2"), 16}};
  snap.routes = {{2, ParseIpv4("10.1.0.1"), 0, RTPROT_DHCP, true}};
  AssemblyInputs in;
  in.snapshot = &snap;
  in.fallbackDns = ParseIpv4("10.9.9.9");
  in.services = [](const NetLink& l) {
    LinkServices s;
    if (l.name == "eth0") s.dhcp = false;  // NetworkManager: ipv4.method manual
    if (l.name == "eth1") {
      s.dhcp = true;
      s.dns = ParseIpv4("10.2.0.53");
    }
    return s;
  };
  const auto adapters = AssembleAdapters(in);
  ASSERT_EQ(adapters.size(), 2u);
  EXPECT_FALSE(adapters[0].dhcp);
  // eth0's LinkServices left dns unset, so the fallback still applies.
  EXPECT_EQ(adapters[0].dns, ParseIpv4("10.9.9.9"));
  EXPECT_TRUE(adapters[1].dhcp);
  EXPECT_EQ(adapters[1].dns, ParseIpv4("10.2.0.53"));
}

// Both edge prefixes, 0 and 32, plus an odd one: 23 leaves the last bit of the third octet clear,
// which gives 255.255.254.0.
TEST(PrefixToMask, CoversTheEnds) {
  EXPECT_EQ(PrefixToMask(0), 0u);
  EXPECT_EQ(PrefixToMask(1), ParseIpv4("128.0.0.0"));
  EXPECT_EQ(PrefixToMask(23), ParseIpv4("255.255.254.0"));
  EXPECT_EQ(PrefixToMask(32), ParseIpv4("255.255.255.255"));
}

TEST(FirstNameserver, SkipsTheLocalStubAndWhatIsNotIpv4) {
  EXPECT_EQ(FirstNameserver("# generated\nsearch lan\nnameserver 127.0.0.53\noptions edns0\n"
                            "nameserver fd00::1\nnameserver\t10.77.0.53\nnameserver 10.77.0.54\n"),
            ParseIpv4("10.77.0.53"));
  EXPECT_EQ(FirstNameserver("nameserver 127.0.0.54\n"), 0u);
  EXPECT_EQ(FirstNameserver("nameserver 127.0.1.1\n"), ParseIpv4("127.0.1.1"));  // dnsmasq is a real one
  EXPECT_EQ(FirstNameserver(""), 0u);
}

TEST(FirstNameserver, FallsThroughToTheNextFile) {
  test::TempDir dir;
  test::WriteAll(dir.file("etc"), "nameserver 127.0.0.53\n");
  test::WriteAll(dir.file("run"), "nameserver 198.18.0.53\n");
  // The missing file is passed over, and the file holding only the stub yields 0, so the search
  // moves on to the third file.
  EXPECT_EQ(FirstNameserverOfFiles({dir.file("missing"), dir.file("etc"), dir.file("run")}),
            ParseIpv4("198.18.0.53"));
}

// A lease file named by the interface index, under the leases directory of the given root, answers
// true. Index 8 has no file and gets nullopt rather than false.
TEST(NetworkdDhcp, ALeaseFileMeansDhcp) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("leases").c_str(), 0755), 0);
  test::WriteAll(dir.file("leases/7"), "ADDRESS=10.0.0.2\n");
  EXPECT_EQ(NetworkdDhcp(dir.path(), 7), std::optional<bool>(true));
  EXPECT_EQ(NetworkdDhcp(dir.path(), 8), std::nullopt);
}

}  // namespace
}  // namespace tarvox
