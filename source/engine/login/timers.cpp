#include "engine/login/timers.h"

#include <cstdio>

namespace tarvox {

std::string FormatOnlineClock(int seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d : %02d : %02d", seconds / 3600, seconds % 3600 / 60,
                seconds % 60);
  return buf;
}

bool MemoryTrimAllowed(bool minimised, EngineState state) {
  // 6 is no state of ours, but an outside setter may leave it: it is settled.
  return minimised && (state == EngineState::Online || ToInt(state) == 6 ||
                       state == EngineState::Idle);
}

bool DiskSpaceLow(std::optional<uint64_t> freeBytes) {
  return freeBytes && *freeBytes < 1024ull * 1024 * 1024;
}

}  // namespace tarvox
