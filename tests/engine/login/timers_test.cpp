/*
 * Pins three rules of the login timers: the clock text shown for a count of online seconds, when
 * memory may be trimmed for a given minimised flag and engine state, and when free disk space
 * counts as low.
 */
#include "engine/login/timers.h"

#include <gtest/gtest.h>

namespace tarvox {
namespace {

TEST(TimersTest, OnlineClockShowsTheCounter) {
  // -5 shows as all zeros rather than with a sign, and 360000 seconds gives a three-digit hour
  // field of 100, so hours are not wrapped at 99.
  const std::pair<int, const char*> cases[] = {
      {0, "00 : 00 : 00"},  {1, "00 : 00 : 01"},  {59, "00 : 00 : 59"},
      {60, "00 : 01 : 00"}, {3599, "00 : 59 : 59"}, {3600, "01 : 00 : 00"},
      {360000, "100 : 00 : 00"}, {-5, "00 : 00 : 00"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(FormatOnlineClock(n), text) << n;
}

TEST(TimersTest, MemoryTrimOnlyWhenMinimisedAndIdleOrOnline) {
  for (int state : {0, 4, 6}) EXPECT_TRUE(MemoryTrimAllowed(true, static_cast<EngineState>(state))) << state;
  for (int state : {1, 2, 3, 5, 7}) EXPECT_FALSE(MemoryTrimAllowed(true, static_cast<EngineState>(state))) << state;
  EXPECT_FALSE(MemoryTrimAllowed(false, EngineState::Online));
}

TEST(TimersTest, DiskSpaceWarningBelowOneGiB) {
  // 900 MiB is low but exactly 1 GiB is not, so the limit is strict, and an unknown size never
  // warns.
  EXPECT_TRUE(DiskSpaceLow(900ull * 1024 * 1024));
  EXPECT_FALSE(DiskSpaceLow(1024ull * 1024 * 1024));
  EXPECT_FALSE(DiskSpaceLow(std::nullopt));
}

}  // namespace
}  // namespace tarvox
