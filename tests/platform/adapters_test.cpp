/*
 * Tests the platform's adapter helpers. One builds a version-5 name-based UUID from a 16-byte
 * namespace and a name. Another turns an interface name into a braced GUID that stays fixed for
 * each name. The last two cut the GUID from a longer string and parse a dotted IPv4 address into
 * network order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <set>

#include "platform/adapters.h"

namespace tarvox {
namespace {

// Python's uuid.uuid5 is the oracle; the name lengths put namespace + name
// at 16, 55, 56, 64 and 119 bytes, around SHA-1's padding boundaries.
TEST(NameBasedUuid, MatchesRfc4122Version5) {
  const std::array<uint8_t, 16> dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  const std::array<uint8_t, 16> url = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                       0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  EXPECT_EQ(NameBasedUuid(dns, "python.org"), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
  const struct {
    size_t length;
    const char* uuid;
  } cases[] = {
      {0, "1B4DB7EB-4057-5DDF-91E0-36DEC72071F5"},   {39, "615EAC0E-03DB-567B-8580-916C1ACA1CC2"},
      {40, "C5C985C8-6875-5A42-B6E3-2872703AFED4"},  {48, "AA33C522-9EDC-58A5-B5AF-E2A12995886E"},
      {103, "D95B9427-A1CC-5A01-876A-6367661DB75C"},
  };
  // Each case hashes a string of repeated 'a' whose length is chosen to set the total input
  // length.
  for (const auto& c : cases)
    EXPECT_EQ(NameBasedUuid(url, std::string(c.length, 'a')), c.uuid) << c.length;
}

TEST(AdapterGuidName, IsStableBracedUpperCaseGuidPerInterface) {
  // The pattern requires braces, upper-case hex, version digit 5 at the start of the third group,
  // and a fourth group starting with 8, 9, A or B.
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})");
  std::set<std::string> seen;
  for (const char* name : {"eth0", "wlp2s0", "enp0s31f6", "veth-a", "wlan0", "e"}) {
    const std::string guid = AdapterGuidName(name);
    EXPECT_EQ(guid.size(), kAdapterNameLength);
    EXPECT_TRUE(std::regex_match(guid, form)) << guid;
    // Calling it again for the same name must give the same string.
    EXPECT_EQ(guid, AdapterGuidName(name));
    seen.insert(guid);
  }
  // Six distinct names must give six distinct GUIDs.
  EXPECT_EQ(seen.size(), 6u);
  // Fixed for good: a saved DefaultAdapter must still match after an update.
  EXPECT_EQ(AdapterGuidName("eth0"), "{8388D7A4-A72E-5601-A8E5-747566D556EE}");
  EXPECT_EQ(AdapterGuidName("wlp2s0"), "{0E5E6199-5F6C-5506-B60F-394A98E27B64}");
}

TEST(AdapterGuidPart, TakesTheLast38Characters) {
  const std::string guid = AdapterGuidName("eth0");
  EXPECT_EQ(AdapterGuidPart(guid), guid);
  EXPECT_EQ(AdapterGuidPart("\\DEVICE\\TCPIP_" + guid), guid);
  // Input shorter than 38 characters, including the empty string, comes back whole.
  EXPECT_EQ(AdapterGuidPart("short"), "short");
  EXPECT_EQ(AdapterGuidPart(""), "");
}

TEST(ParseIpv4, GivesNetworkOrderAndRejectsWhatIsNotADottedQuad) {
  const uint8_t bytes[4] = {192, 168, 1, 254};
  uint32_t networkOrder = 0;
  // Copying the four bytes in order gives the network-order value on any host byte order.
  std::memcpy(&networkOrder, bytes, 4);
  EXPECT_EQ(ParseIpv4("192.168.1.254"), networkOrder);
  // Each malformed input, including stray spaces and a fifth part, yields 0.
  for (const char* bad : {"", "10.0.0", "10.0.0.256", "host.example", " 10.0.0.1", "10.0.0.1 ",
                          "255.255.255.255.1"})
    EXPECT_EQ(ParseIpv4(bad), 0u) << bad;
}

}  // namespace
}  // namespace tarvox
