#include "net/ping.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/hostprobe.h"
#include "support/dnsserver.h"
#include "support/logcapture.h"
#include "support/netns.h"
#include "support/ping_report.h"

namespace tarvox {
namespace {

using test::PingRecorder;
using Clock = std::chrono::steady_clock;

// ---- Runs in a network namespace of the test's own ------------------------------

enum class SocketKind { Datagram, Raw };

void PrintTo(SocketKind kind, std::ostream* out) {
  *out << (kind == SocketKind::Datagram ? "datagram socket" : "raw socket");
}

std::string KindName(const ::testing::TestParamInfo<SocketKind>& info) {
  return info.param == SocketKind::Datagram ? "DatagramSocket" : "RawSocket";
}

// Inside the namespace: leaves exactly one kind of ICMP socket open to the
// calling thread (and the threads it starts). Datagram sockets need no
// privilege at all, so CAP_NET_RAW goes; raw sockets need it, so the group
// range shuts the datagram kind.
void AllowOnly(SocketKind kind) {
  if (kind == SocketKind::Datagram) {
    ASSERT_TRUE(test::SetPingGroupRange("0 2147483647"));
    ASSERT_TRUE(test::DropNetRawOnThisThread());
  } else {
    ASSERT_TRUE(test::SetPingGroupRange("1 0"));
  }
  const IcmpSocket s = OpenIcmpSocket();
  ASSERT_EQ(s.kind,
            kind == SocketKind::Datagram ? IcmpSocket::Kind::Datagram : IcmpSocket::Kind::Raw);
}

// Every ICMP message that reaches this namespace's loopback.
class IcmpCapture {
 public:
  IcmpCapture() : m_fd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)) {}
  bool ok() const { return m_fd.valid(); }
  // Echo requests to 127.0.0.1 received so far (ICMP part).
  std::vector<std::vector<uint8_t>> Requests() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t buf[70000];
    for (;;) {
      const ssize_t n = ::recv(m_fd.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (n <= 0) return out;
      const auto m = IcmpOfIpPacket(std::span<const uint8_t>(buf, static_cast<size_t>(n)));
      if (m && !m->icmp.empty() && m->icmp[0] == 8)
        out.emplace_back(m->icmp.begin(), m->icmp.end());
    }
  }

 private:
  UniqueFd m_fd;
};

uint16_t Field16(const std::vector<uint8_t>& p, size_t at) {
  return static_cast<uint16_t>((p[at] << 8) | p[at + 1]);
}

class PingRun : public ::testing::TestWithParam<SocketKind> {};

TEST_P(PingRun, RepliesFromLoopbackWithTtlAndTime) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  IcmpCapture capture;  // opened before the thread may lose its privilege
  ASSERT_TRUE(capture.ok());
  AllowOnly(GetParam());

  PingRecorder report;
  CPing ping;
  ping.Ping(100, 3, "127.0.0.1", report);
  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(30)));
  EXPECT_EQ(report.endResult(), kPingEnded);
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 4u) << report.Dump();
  EXPECT_EQ(lines[0].kind, PingLine::Start);
  EXPECT_EQ(lines[0].text, "Ping 127.0.0.1 [127.0.0.1] with 100 bytes of data:");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(lines[static_cast<size_t>(i)].kind, PingLine::Reply);
    EXPECT_TRUE(std::regex_match(lines[static_cast<size_t>(i)].text,
                                 std::regex("Reply\\[" + std::to_string(i) +
                                            "\\] from: 127\\.0\\.0\\.1: bytes=100 "
                                            "time=[0-9]+ms TTL=64")))
        << lines[static_cast<size_t>(i)].text;
  }

  // What went on the wire: n + 13 bytes with a valid checksum, blanks, and
  // the sequence moving by one per request (the identifier too, where the
  // kernel does not choose it).
  const auto requests = capture.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 0; i < requests.size(); ++i) {
    const auto& r = requests[i];
    ASSERT_EQ(r.size(), 113u);
    EXPECT_EQ(InternetChecksum(r), 0);
    EXPECT_EQ(r[8], 0);
    EXPECT_EQ(std::count(r.begin() + 13, r.end(), ' '), 100);
    if (i == 0) continue;
    EXPECT_EQ(static_cast<uint16_t>(Field16(r, 6) - Field16(requests[i - 1], 6)), 1);
    if (GetParam() == SocketKind::Raw) {
      EXPECT_EQ(static_cast<uint16_t>(Field16(r, 4) - Field16(requests[i - 1], 4)), 1);
    }
  }
}

TEST_P(PingRun, SilentAddressTimesOutDespiteOtherIcmpTraffic) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{.silentPeer = true});
  AllowOnly(GetParam());

  // Meanwhile somebody else pings loopback and draws an unreachable report:
  // a raw socket sees all of it, and none of it is an answer from the target.
  std::atomic<bool> done{false};
  std::thread noise([&] {
    const UniqueFd icmp(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    const UniqueFd udp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in lo{};
    lo.sin_family = AF_INET;
    lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in closed = lo;
    closed.sin_port = htons(9);  // discard: nothing listens in a fresh namespace
    for (uint16_t seq = 0; !done.load(); ++seq) {
      const std::vector<uint8_t> req = BuildEchoRequest(8, 0xfeed, seq, 0);
      ::sendto(icmp.get(), req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&lo), sizeof lo);
      ::sendto(udp.get(), "x", 1, 0, reinterpret_cast<sockaddr*>(&closed), sizeof closed);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  PingRecorder report;
  CPing ping;
  const auto start = Clock::now();
  ping.Ping(32, 2, test::kSilentAddress, report);
  const auto took = Clock::now() - start;
  done = true;
  noise.join();

  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(1)));
  EXPECT_EQ(report.endResult(), kPingEnded);
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 3u) << report.Dump();
  EXPECT_EQ(lines[0].text, "Ping 10.213.0.2 [10.213.0.2] with 32 bytes of data:");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(lines[i].kind, PingLine::Timeout);
    EXPECT_EQ(lines[i].text, "Request Timed Out");
  }
  // Each attempt waits its full two seconds for an answer.
  EXPECT_GE(took, std::chrono::milliseconds(2 * kPingWaitMs));
  EXPECT_LT(took, std::chrono::seconds(30)) << "does not hang";
}

TEST_P(PingRun, StopValueEndsTheRunAfterTheCurrentAttempt) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  AllowOnly(GetParam());
  PingRecorder report;
  report.StopAfterLines(2);  // the start line and the first reply
  CPing ping;
  ping.Ping(32, 10, "127.0.0.1", report);
  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(1)));
  EXPECT_EQ(report.endResult(), kPingEnded);
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 2u) << report.Dump();
  EXPECT_EQ(lines[1].kind, PingLine::Reply);
}

TEST_P(PingRun, SingleResultPing) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{.silentPeer = true});
  AllowOnly(GetParam());
  test::LogCapture log;
  CPing ping;
  int answered = -1;
  EXPECT_TRUE(ping.PingResult("127.0.0.1", &answered));
  EXPECT_EQ(answered, 1);

  const auto start = Clock::now();
  EXPECT_TRUE(ping.PingResult(test::kSilentAddress, &answered));
  EXPECT_EQ(answered, 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kPingResultCount * kPingWaitMs));

  EXPECT_FALSE(ping.PingResult("nothing.ping.invalid", &answered));
  EXPECT_EQ(answered, 0);
  EXPECT_NE(log.text().find("CPing::PingResult: Host not found: nothing.ping.invalid"),
            std::string::npos)
      << log.text();
}

INSTANTIATE_TEST_SUITE_P(Sockets, PingRun, ::testing::Values(SocketKind::Datagram, SocketKind::Raw),
                         KindName);

TEST(PingHosts, NamesAndAddresses) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{
      .hosts = "127.0.0.1 localhost\n127.0.0.1 3com.ping.test\n0.0.0.0 blocked.ping.test\n"});
  test::LogCapture log;
  // The direct DNS query answers one name the resolver does not know.
  test::FakeDnsServer dns("127.0.0.1", [](const test::Datagram& query) {
    test::Datagram reply = query;
    const std::string wanted =
        "\x05"
        "extra"
        "\x04"
        "ping"
        "\x04"
        "test";
    if (std::string(query.begin() + 12, query.end()).find(wanted) == std::string::npos)
      return std::vector<test::Datagram>{};
    reply[2] = 0x81;
    reply[3] = 0x80;
    reply[7] = 1;  // one answer
    reply.insert(reply.end(), {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1});
    return std::vector<test::Datagram>{reply};
  });
  ASSERT_TRUE(dns.ok());
  SetDnsServerPort(dns.port());

  struct Case {
    std::string host;
    std::string startLine;  // empty: not found
    bool fallback;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "Ping 127.0.0.1 [127.0.0.1] with 8 bytes of data:", false},
      // A name that begins with a digit is still a name.
      {"3com.ping.test", "Ping 3com.ping.test [127.0.0.1] with 8 bytes of data:", false},
      {"extra.ping.test", "Ping extra.ping.test [127.0.0.1] with 8 bytes of data:", true},
      {"nothing.ping.invalid", "", false},
      // The unspecified address would be answered by this machine itself.
      {"0.0.0.0", "", false},
      {"blocked.ping.test", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    std::atomic<int> fallback{0};
    CPing ping(PingEnvironment{[] { return std::string("127.0.0.1"); }, [&] { ++fallback; }});
    PingRecorder report;
    ping.Ping(8, 1, c.host, report);
    ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(1)));
    const auto lines = report.lines();
    ASSERT_FALSE(lines.empty());
    if (c.startLine.empty()) {
      EXPECT_EQ(report.endResult(), kPingEndedHostNotFound);
      ASSERT_EQ(lines.size(), 1u) << report.Dump();
      EXPECT_EQ(lines[0].kind, PingLine::Error);
      EXPECT_EQ(lines[0].text, "Host not found: " + c.host);
    } else {
      EXPECT_EQ(report.endResult(), kPingEnded);
      ASSERT_EQ(lines.size(), 2u) << report.Dump();
      EXPECT_EQ(lines[0].text, c.startLine);
      EXPECT_EQ(lines[1].kind, PingLine::Reply);
    }
    EXPECT_EQ(fallback.load(), c.fallback ? 1 : 0);
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("CPing::Ping: gethostbyname nothing.ping.invalid fail"), std::string::npos)
      << text;
  EXPECT_NE(text.find("CPing::Ping: gethostbyname 3com.ping.test 127.0.0.1 succeed."),
            std::string::npos);
  SetDnsServerPort(kDnsPort);
}

TEST(PingSockets, NeitherKindAllowedSaysHowToAllowIt) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  ASSERT_TRUE(test::SetPingGroupRange("1 0"));
  ASSERT_TRUE(test::DropNetRawOnThisThread());
  test::LogCapture log;
  CPing ping;
  PingRecorder report;
  ping.Ping(32, 4, "127.0.0.1", report);
  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(1)));
  // The run still ends, so a window waiting for it does not stay busy.
  EXPECT_EQ(report.endResult(), kPingEndedHostNotFound);
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 2u) << report.Dump();
  EXPECT_EQ(lines[0].kind, PingLine::Error);
  EXPECT_EQ(lines[0].text, "socket() - WSAError: 1");
  EXPECT_EQ(lines[1].kind, PingLine::Error);
  EXPECT_NE(lines[1].text.find("sysctl -w net.ipv4.ping_group_range="), std::string::npos);
  EXPECT_NE(lines[1].text.find("CAP_NET_RAW"), std::string::npos);
  EXPECT_NE(log.text().find("CPing::Ping: create socket fail 1"), std::string::npos);

  int answered = -1;
  EXPECT_FALSE(ping.PingResult("127.0.0.1", &answered));
  EXPECT_EQ(answered, 0);
}

}  // namespace
}  // namespace tarvox
