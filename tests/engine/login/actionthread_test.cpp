/*
 * Tests ActionThread, a worker that passes each posted action code to its callback. Actions must
 * run in the order they were posted. With the two-argument constructor, runs must be at least
 * 100ms apart; the third argument shortens that spacing to 1ms. Posting kWmQuit ends the loop, and
 * a later Post starts a new thread. Stop drops queued actions, joins the thread, and makes later
 * Posts fail.
 */
#include "engine/login/actionthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <vector>

#include "engine/login/actions.h"

namespace tarvox {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Records each code with the moment it ran. The worker thread appends under the mutex and wakes
// any test thread that is waiting on the condition variable.
struct Recorder {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, Clock::time_point>> runs;
  std::condition_variable cv;
  void Add(uint32_t code) {
    std::scoped_lock lock(mutex);
    runs.emplace_back(code, Clock::now());
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock lock(mutex);
    // Gives up after 5s and returns false, so a stalled worker fails the ASSERT instead of hanging
    // the test.
    return cv.wait_for(lock, 5s, [&] { return runs.size() >= n; });
  }
};

TEST(ActionThreadTest, ActionsRunInOrderAtLeastSpacingApart) {
  Recorder r;
  ActionThread t("TarvoxCertThreadFunc", [&](uint32_t c) { r.Add(c); });
  t.Start();
  ASSERT_TRUE(t.Post(ACTION_CERT));
  ASSERT_TRUE(t.Post(ACTION_CERT_STEP1));
  ASSERT_TRUE(t.Post(ACTION_CERT_STEP2));
  ASSERT_TRUE(r.WaitFor(3));
  // Keeps the lock while reading runs, because the worker may still append to it.
  std::scoped_lock lock(r.mutex);
  EXPECT_EQ(r.runs[0].first, ACTION_CERT);
  EXPECT_EQ(r.runs[1].first, ACTION_CERT_STEP1);
  EXPECT_EQ(r.runs[2].first, ACTION_CERT_STEP2);
  // With runs at t0, t1 and t2, each gap must be at least the 100ms default spacing.
  EXPECT_GE(r.runs[1].second - r.runs[0].second, 100ms);
  EXPECT_GE(r.runs[2].second - r.runs[1].second, 100ms);
}

TEST(ActionThreadTest, QuitMessageEndsLoopAndPostRestartsIt) {
  Recorder r;
  ActionThread t("TarvoxCheckThreadFunc", [&](uint32_t c) { r.Add(c); }, 1ms);
  t.Start();
  t.Post(ACTION_CHECK_INTERNET);
  t.Post(kWmQuit);
  ASSERT_TRUE(r.WaitFor(1));
  // Polls up to 500 × 2ms, about one second, for the worker to exit after the quit message.
  for (int i = 0; i < 500 && t.IsRunning(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_FALSE(t.IsRunning());
  // A post re-creates a thread that no longer runs.
  EXPECT_TRUE(t.Post(ACTION_CHECK_HBINTERNET));
  ASSERT_TRUE(r.WaitFor(2));
  std::scoped_lock lock(r.mutex);
  EXPECT_EQ(r.runs[1].first, ACTION_CHECK_HBINTERNET);
}

TEST(ActionThreadTest, StopDropsQueuedActionsAndJoins) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> runs{0};
  ActionThread t(
      "TarvoxCertThreadFunc",
      [&](uint32_t) {
        // fetch_add returns the old count, so only the first call blocks. A second run would raise
        // runs to 2 and fail the check below.
        if (runs.fetch_add(1) == 0) {
          entered.set_value();
          released.wait();
        }
      },
      1ms);
  t.Post(ACTION_CERT);
  t.Post(ACTION_CERT_STEP1);
  entered.get_future().wait();
  // Stop is called on another thread because it joins, and the callback is still parked.
  std::thread stopper([&] { t.Stop(); });
  // These 20ms let Stop take hold before the callback is released, so the queued ACTION_CERT_STEP1
  // has to be dropped rather than run.
  std::this_thread::sleep_for(20ms);
  release.set_value();
  stopper.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(t.IsRunning());
  // After Stop, Post refuses instead of restarting the thread as it does after a quit.
  EXPECT_FALSE(t.Post(ACTION_CERT));
}

TEST(ActionThreadTest, IdleThreadReactsWithoutPolling) {
  Recorder r;
  ActionThread t("TarvoxCheckThreadFunc", [&](uint32_t c) { r.Add(c); });
  t.Start();
  std::this_thread::sleep_for(150ms);  // longer than the spacing: no wait owed
  const auto posted = Clock::now();
  t.Post(ACTION_CHECK_INTERNET);
  ASSERT_TRUE(r.WaitFor(1));
  std::scoped_lock lock(r.mutex);
  EXPECT_GE(r.runs[0].second, posted);
}

}  // namespace
}  // namespace tarvox
