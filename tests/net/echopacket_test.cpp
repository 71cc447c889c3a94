// Echo packets and the limits of a run: the same on every system.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "net/ping.h"
#include "support/ping_report.h"

namespace tarvox {
namespace {

using test::PingRecorder;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (const int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// ---- Packets ------------------------------------------------------------------

TEST(EchoPacket, ChecksumOfKnownData) {
  struct Case {
    std::vector<uint8_t> data;
    uint16_t checksum;
  };
  const std::vector<Case> cases = {
      // The worked example of RFC 1071: the sum ddf2, its complement 220d.
      {Bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}), 0x220d},
      // An odd length counts the last byte as the high half of a word.
      {Bytes({0x01}), 0xfeff},
      {Bytes({0x00, 0x01, 0xf2}), 0x0dfe},
      // Carries are folded back in more than once.
      {Bytes({0xff, 0xff, 0xff, 0xff, 0x00, 0x01}), 0xfffe},
      {{}, 0xffff},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InternetChecksum(c.data), c.checksum) << c.data.size() << " bytes";
  }
}

TEST(EchoPacket, LayoutOfARequest) {
  for (const int n : {0, 1, 32, 1000, kPingSizeMax}) {
    const std::vector<uint8_t> p = BuildEchoRequest(n, 0x1234, 0xabcd, 0x11223344);
    ASSERT_EQ(p.size(), static_cast<size_t>(n) + 13) << n;
    EXPECT_EQ(p[0], 8);  // echo request
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[4], 0x12);
    EXPECT_EQ(p[5], 0x34);
    EXPECT_EQ(p[6], 0xab);
    EXPECT_EQ(p[7], 0xcd);
    EXPECT_EQ(p[8], 0);
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 9, p.begin() + 13), Bytes({0x44, 0x33, 0x22, 0x11}))
        << "time stamp, low byte first";
    EXPECT_EQ(std::count(p.begin() + 13, p.end(), ' '), n) << "blanks";
    // A correct checksum makes the sum over the whole packet come out as 0.
    EXPECT_EQ(InternetChecksum(p), 0) << n;
    std::vector<uint8_t> zeroed = p;
    zeroed[2] = zeroed[3] = 0;
    EXPECT_EQ(InternetChecksum(zeroed), (p[2] << 8) | p[3]) << n;
  }
}

TEST(EchoPacket, OnlyOurOwnReplyCounts) {
  // Echo reply to identifier 7, sequence 9, with some data.
  const std::vector<uint8_t> reply = Bytes({0, 0, 0x12, 0x34, 0, 7, 0, 9, 0, 1, 2, 3, 4, ' '});
  // The same bytes as our own request, an unreachable report and an odd code.
  const std::vector<uint8_t> request = Bytes({8, 0, 0x12, 0x34, 0, 7, 0, 9, 0, 1, 2, 3, 4, ' '});
  const std::vector<uint8_t> unreachable =
      Bytes({3, 1, 0x12, 0x34, 0, 7, 0, 9, 0, 1, 2, 3, 4, ' '});
  const std::vector<uint8_t> oddCode = Bytes({0, 1, 0x12, 0x34, 0, 7, 0, 9, 0, 1, 2, 3, 4, ' '});
  struct Case {
    const char* what;
    std::vector<uint8_t> icmp;
    std::optional<uint16_t> identifier;
    uint16_t sequence;
    bool counts;
  };
  const std::vector<Case> cases = {
      {"our reply", reply, 7, 9, true},
      {"our reply, identifier chosen by the kernel", reply, std::nullopt, 9, true},
      {"our own request, as a raw socket sees it", request, 7, 9, false},
      {"host unreachable", unreachable, 7, 9, false},
      {"a reply with another code", oddCode, 7, 9, false},
      {"another program's identifier", reply, 8, 9, false},
      {"an earlier request's late reply", reply, 7, 10, false},
      {"cut short", Bytes({0, 0, 0, 0, 0, 7, 0}), 7, 9, false},
      {"empty", {}, std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEchoReplyFor(c.icmp, c.identifier, c.sequence), c.counts) << c.what;
  }
}

TEST(EchoPacket, IcmpAndTimeToLiveOfAnIpPacket) {
  std::vector<uint8_t> ip(20, 0);
  ip[0] = 0x45;
  ip[8] = 57;  // TTL
  const std::vector<uint8_t> icmp = Bytes({0, 0, 1, 2, 3, 4, 5, 6});
  std::vector<uint8_t> plain = ip;
  plain.insert(plain.end(), icmp.begin(), icmp.end());
  const auto a = IcmpOfIpPacket(plain);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->ttl, 57);
  EXPECT_EQ(std::vector<uint8_t>(a->icmp.begin(), a->icmp.end()), icmp);

  // With four bytes of options the message starts at 24.
  std::vector<uint8_t> options = ip;
  options[0] = 0x46;
  options.insert(options.end(), {1, 1, 1, 0});
  options.insert(options.end(), icmp.begin(), icmp.end());
  const auto b = IcmpOfIpPacket(options);
  ASSERT_TRUE(b);
  EXPECT_EQ(std::vector<uint8_t>(b->icmp.begin(), b->icmp.end()), icmp);

  std::vector<uint8_t> v6 = plain;
  v6[0] = 0x65;
  EXPECT_FALSE(IcmpOfIpPacket(v6));
  std::vector<uint8_t> longHeader = plain;
  longHeader[0] = 0x4f;  // 60 header bytes, more than there are
  EXPECT_FALSE(IcmpOfIpPacket(longHeader));
  EXPECT_FALSE(IcmpOfIpPacket(std::vector<uint8_t>(plain.begin(), plain.begin() + 19)));
}

TEST(EchoPacket, CountersMoveTogetherByOne) {
  const EchoCounters a = NextEchoCounters();
  const EchoCounters b = NextEchoCounters();
  EXPECT_EQ(static_cast<uint16_t>(b.identifier - a.identifier), 1);
  EXPECT_EQ(static_cast<uint16_t>(b.sequence - a.sequence), 1);
}

TEST(PingLimits, SizesAndCountsBeyondTheFieldsEndTheRunAtOnce) {
  // Nothing is sent: these runs end before any socket opens.
  struct Case {
    int size, count;
  };
  for (const Case c :
       {Case{-1, 1}, Case{kPingSizeMax + 1, 1}, Case{32, 0}, Case{32, kPingCountMax + 1}}) {
    CPing ping;
    PingRecorder report;
    ping.Ping(c.size, c.count, "127.0.0.1", report);
    ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(1)));
    EXPECT_EQ(report.endResult(), kPingEndedHostNotFound) << c.size << " " << c.count;
    EXPECT_TRUE(report.lines().empty());
  }
}

}  // namespace
}  // namespace tarvox
