/*
 * Tests CPingThread, which runs pings in the background and reports each line and each end to a
 * PingRecorder. The first test checks that a second StartPing, made while a run is going, is
 * carried out only after the first run ends. The second test checks that destroying the object
 * cuts a run short without waiting for it, yet still records one end.
 */
#include "net/pingthread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "support/netns.h"
#include "support/ping_report.h"

namespace tarvox {
namespace {

using test::PingRecorder;

TEST(PingThread, RunsOneAtATimeAndTheLaterOneAfterwards) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{});
  PingRecorder report;
  CPingThread thread;
  thread.StartPing(8, 2, "127.0.0.1", &report);
  ASSERT_TRUE(report.WaitLines(1, std::chrono::seconds(10)));
  // Asked for while the first one runs: carried out after it.
  thread.StartPing(8, 1, "127.0.0.2", &report);
  ASSERT_TRUE(report.WaitEnd(std::chrono::seconds(30), 2)) << report.Dump();
  const auto lines = report.lines();
  // Two attempts give a start line and two replies, so the second run's start line is at index 3
  // and its single reply at index 4.
  ASSERT_EQ(lines.size(), 5u) << report.Dump();
  EXPECT_EQ(lines[0].text, "Ping 127.0.0.1 [127.0.0.1] with 8 bytes of data:");
  EXPECT_EQ(lines[3].text, "Ping 127.0.0.2 [127.0.0.2] with 8 bytes of data:");
  EXPECT_EQ(lines[4].kind, PingLine::Reply);
  EXPECT_EQ(report.ends(), (std::vector<int>{kPingEnded, kPingEnded}));
}

TEST(PingThread, GoingAwayCutsARunShortAndStillEndsIt) {
  TARVOX_RUN_IN_TEST_NETNS(test::NetnsOptions{.silentPeer = true});
  PingRecorder report;
  auto thread = std::make_unique<CPingThread>();
  thread->StartPing(32, 10, test::kSilentAddress, &report);
  ASSERT_TRUE(report.WaitLines(1, std::chrono::seconds(10)));
  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  // Ten silent attempts take twenty seconds; the owner does not wait for them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(report.ends(), std::vector<int>{kPingEnded});
}

}  // namespace
}  // namespace tarvox
