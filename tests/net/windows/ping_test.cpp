// Ping and its worker thread on Windows (IcmpSendEcho2), in the loopback-only
// namespace the Windows tests run in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "net/hostprobe.h"
#include "net/ping.h"
#include "net/pingthread.h"
#include "support/dnsserver.h"
#include "support/logcapture.h"
#include "support/loopback.h"
#include "support/ping_report.h"

namespace tarvox {
namespace {

using test::PingRecorder;
using Clock = std::chrono::steady_clock;

// Runs directly, with no namespace of its own: every request goes to loopback, so each of the
// three attempts is expected to be answered.
TEST(WindowsPing, RepliesFromLoopbackWithTtlAndTime) {
  PingRecorder report;
  CPing ping;
  ping.Ping(100, 3, "127.0.0.1", report);
  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(30)));
  EXPECT_EQ(report.endResult(), kPingEnded);
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 4u) << report.Dump();
  EXPECT_EQ(lines[0].kind, PingLine::Start);
  EXPECT_EQ(lines[0].text, "Ping 127.0.0.1 [127.0.0.1] with 100 bytes of data:");
  for (size_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(lines[i].kind, PingLine::Reply);
    // The TTL pattern takes any number without a leading zero, where the Linux run expects exactly
    // 64.
    EXPECT_TRUE(std::regex_match(lines[i].text,
                                 std::regex("Reply\\[" + std::to_string(i) +
                                            "\\] from: 127\\.0\\.0\\.1: bytes=100 "
                                            "time=[0-9]+ms TTL=[1-9][0-9]*")))
        << lines[i].text;
  }
}

TEST(WindowsPing, StopValueEndsTheRunAfterTheCurrentAttempt) {
  PingRecorder report;
  report.StopAfterLines(2);  // the start line and the first reply
  CPing ping;
  ping.Ping(32, 10, "127.0.0.1", report);
  // A one-second wait is enough because the stop value ends the run after its first reply, long
  // before ten attempts would.
  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(1)));
  EXPECT_EQ(report.endResult(), kPingEnded);
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 2u) << report.Dump();
  EXPECT_EQ(lines[1].kind, PingLine::Reply);
}

// Lookups go through both the resolver and a direct DNS query sent to a fake server. Only a name
// that the direct query alone can answer triggers the fallback callback.
TEST(WindowsPing, NamesAndAddresses) {
  test::LogCapture log;
  struct Case {
    std::string host;
    std::string startLine;  // empty: not found
    bool fallback;
  };
  std::vector<std::string> seen;
  // The cases run inside the callable, and the result tells whether it ran in the test's own
  // network. When it did not, the test is skipped after the callable returns.
  const bool isolated = test::RunInPrivateNetwork([&] {
    // The direct DNS query answers one name the resolver does not know.
    test::FakeDnsServer dns("127.0.0.1", [](const test::Datagram& query) {
      test::Datagram reply = query;
      // The name in DNS wire form: each label is preceded by its length byte.
      const std::string wanted = std::string("\x05") + "extra" + "\x04" + "ping" + "\x04" + "test";
      // The first 12 bytes of a DNS message are its header, so the search starts at the question.
      if (std::string(query.begin() + 12, query.end()).find(wanted) == std::string::npos)
        return std::vector<test::Datagram>{};
      reply[2] = 0x81;
      reply[3] = 0x80;
      reply[7] = 1;  // one answer
      reply.insert(reply.end(), {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 127, 0, 0, 1});
      return std::vector<test::Datagram>{reply};
    });
    ASSERT_TRUE(dns.ok());
    // Points the direct query at the fake server's port. The port is set back to kDnsPort at the
    // end of the callable, so later tests do not query the fake.
    SetDnsServerPort(dns.port());
    const std::vector<Case> cases = {
        {"127.0.0.1", "Ping 127.0.0.1 [127.0.0.1] with 8 bytes of data:", false},
        {"localhost", "Ping localhost [127.0.0.1] with 8 bytes of data:", false},
        {"extra.ping.test", "Ping extra.ping.test [127.0.0.1] with 8 bytes of data:", true},
        {"nothing.ping.invalid", "", false},
        // The unspecified address is no target.
        {"0.0.0.0", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.host);
      std::atomic<int> fallback{0};
      // The first callable supplies the address string 127.0.0.1. The second counts how often the
      // fallback fires.
      CPing ping(PingEnvironment{[] { return std::string("127.0.0.1"); }, [&] { ++fallback; }});
      PingRecorder report;
      ping.Ping(8, 1, c.host, report);
      // This allows five seconds where the Linux run allows one, because the not-found cases wait
      // for both lookups to fail.
      ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(5)));
      const auto lines = report.lines();
      ASSERT_FALSE(lines.empty());
      // An empty start line marks a host expected to be reported as not found, with one error line
      // and kPingEndedHostNotFound.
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

    int answered = -1;
    // PingResult gives a bool for whether the lookup worked and writes the number of answered
    // requests. Here that is 1 for loopback and 0 for a name that cannot be resolved.
    EXPECT_TRUE(CPing().PingResult("127.0.0.1", &answered));
    EXPECT_EQ(answered, 1);
    EXPECT_FALSE(CPing().PingResult("nothing.ping.invalid", &answered));
    EXPECT_EQ(answered, 0);
    SetDnsServerPort(kDnsPort);
  });
  if (!isolated) GTEST_SKIP() << "name lookups only inside the test's own network namespace";
  const std::string text = log.text();
  EXPECT_NE(text.find("CPing::Ping: gethostbyname nothing.ping.invalid fail"), std::string::npos)
      << text;
  EXPECT_NE(text.find("CPing::PingResult: Host not found: nothing.ping.invalid"),
            std::string::npos);
}

// Kept as a skipped test so that the missing check shows up in the run's results.
TEST(WindowsPing, SilentAddressTimesOut) {
  GTEST_SKIP() << "needs a silent peer on a link of its own; the Windows tests run in one "
                  "loopback-only namespace, where every address answers";
}

TEST(WindowsPingThread, RunsOneAtATimeAndTheLaterOneAfterwards) {
  PingRecorder report;
  CPingThread thread;
  thread.StartPing(8, 2, "127.0.0.1", &report);
  ASSERT_TRUE(report.WaitLines(1, std::chrono::seconds(10)));
  // Asked for while the first one runs: carried out after it.
  thread.StartPing(8, 1, "127.0.0.1", &report);
  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(30), 2)) << report.Dump();
  const auto lines = report.lines();
  ASSERT_EQ(lines.size(), 5u) << report.Dump();
  EXPECT_EQ(lines[0].text, "Ping 127.0.0.1 [127.0.0.1] with 8 bytes of data:");
  EXPECT_EQ(lines[3].text, "Ping 127.0.0.1 [127.0.0.1] with 8 bytes of data:");
  EXPECT_EQ(lines[4].kind, PingLine::Reply);
  EXPECT_EQ(report.ends(), (std::vector<int>{kPingEnded, kPingEnded}));
}

TEST(WindowsPingThread, GoingAwayCutsARunShortAndStillEndsIt) {
  PingRecorder report;
  auto thread = std::make_unique<CPingThread>();
  // Ten answered requests take ten seconds with their pauses.
  thread->StartPing(32, 10, "127.0.0.1", &report);
  // Waiting for two lines, the start and the first reply, makes sure the run is under way before
  // the object is destroyed.
  ASSERT_TRUE(report.WaitLines(2, std::chrono::seconds(10)));
  const auto start = Clock::now();
  thread.reset();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(report.ends(), std::vector<int>{kPingEnded});
  // A complete run would produce 11 lines, the start and ten replies, so fewer than that shows the
  // run was cut short.
  EXPECT_LT(report.lines().size(), 11u);
}

}  // namespace
}  // namespace tarvox
