/*
 * Exercises ChangeSignal, which turns Notify calls from a system callback thread into results of a
 * blocking Wait. Notifications close together collapse into one Changed. Cancel ends the current
 * wait and every later one with Cancelled, Fail ends a wait with Failed, and a poll function given
 * to Wait can report a change itself. Short wait_for checks show that a wait is still blocked,
 * while generous ones bound how long a test can hang.
 */
#include "platform/changesignal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace tarvox {
namespace {

using namespace std::chrono_literals;

// The waiting half of the watches that the system notifies by callback
// (Windows' IP Helper) or not at all (the simulation file on Windows).
TEST(ChangeSignal, NotificationsOfOneBurstAreOneChange) {
  ChangeSignal signal;
  auto first = std::async(std::launch::async, [&] { return signal.Wait(); });
  // Nothing has called Notify yet, so the wait must still be blocked after 300 ms.
  EXPECT_EQ(first.wait_for(300ms), std::future_status::timeout);
  std::thread system([&] {
    for (int i = 0; i < 5; ++i) {
      signal.Notify();
      std::this_thread::sleep_for(20ms);
    }
  });
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get(), WatchResult::Changed);
  system.join();
  // The burst was reported: the next wait has nothing until the cancel.
  auto second = std::async(std::launch::async, [&] { return signal.Wait(); });
  EXPECT_EQ(second.wait_for(400ms), std::future_status::timeout);
  signal.Cancel();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(second.get(), WatchResult::Cancelled);
  signal.Notify();
  EXPECT_EQ(signal.Wait(), WatchResult::Cancelled);  // for good
}

TEST(ChangeSignal, AStreamOfChangesIsReportedWithinTheLongestBurst) {
  ChangeSignal signal;
  std::atomic<bool> stop{false};
  std::thread system([&] {
    // A Notify every 10 ms never leaves a quiet gap, so this wait can end only through the time
    // limits passed to Wait.
    while (!stop) {
      signal.Notify();
      std::this_thread::sleep_for(10ms);
    }
  });
  auto wait = std::async(std::launch::async, [&] {
    return signal.Wait({}, 50ms, std::chrono::milliseconds(200), std::chrono::milliseconds(300));
  });
  const auto status = wait.wait_for(10s);
  // The stream is stopped only after the wait returned or 10 s passed, so it runs for the whole
  // wait.
  stop = true;
  system.join();
  ASSERT_EQ(status, std::future_status::ready);
  EXPECT_EQ(wait.get(), WatchResult::Changed);
}

TEST(ChangeSignal, PollFindsChangesAndFailureEndsTheWait) {
  ChangeSignal signal;
  std::atomic<int> polls{0};
  auto wait = std::async(std::launch::async, [&] {
    // The poll returns true on its third call, 10 ms apart, and no Notify is ever made.
    return signal.Wait([&] { return ++polls == 3; }, 10ms);
  });
  ASSERT_EQ(wait.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(wait.get(), WatchResult::Changed);
  EXPECT_GE(polls.load(), 3);

  auto broken = std::async(std::launch::async, [&] { return signal.Wait(); });
  // Fail comes from this thread while the other one may already be blocked in Wait.
  signal.Fail();
  ASSERT_EQ(broken.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(broken.get(), WatchResult::Failed);
}

}  // namespace
}  // namespace tarvox
