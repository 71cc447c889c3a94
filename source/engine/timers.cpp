/*
 * Pure helpers for the timer ticks: the online clock text, the memory-trim gate and the low-disk
 * test.
 */
#include "engine/timers.h"

#include <cstdio>

namespace tarvox {

std::string FormatOnlineClock(int seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  // For example, 3725 seconds gives "01 : 02 : 05"; hours do not wrap at 24.
  std::snprintf(buf, sizeof buf, "%02d : %02d : %02d", seconds / 3600, seconds % 3600 / 60,
                seconds % 60);
  return buf;
}

bool MemoryTrimAllowed(bool minimised, int state) {
  return minimised && (state == 4 || state == 6 || state == 0);
}

bool DiskSpaceLow(std::optional<uint64_t> freeBytes) {
  // Unknown free space (nullopt) never counts as low.
  return freeBytes && *freeBytes < 1024ull * 1024 * 1024;
}

}  // namespace tarvox
