#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/catalogue.h"
#include "engine/enginetypes.h"

namespace tarvox {

// The main window's timers: ids and periods.
enum TimerId : int {
  kTimerTrayClick = 1125,     // 300 ms after a press on the tray icon
  kTimerMemoryTrim = 1128,    // ExtraFlag positions 2-3 x 30 s
  kTimerVersionCheck = 1136,  // 5 min
  kTimerAuthCheck = 1137,     // 60 s: the periodic state check
  kTimerHeartbeat = 1138,     // the heartbeat period while a session shows its status
  kTimerOnlineClock = 1139,   // 1 s
  kTimerDeleteLogs = 1145,    // 24 h
  kTimerAddrChange = 1146,    // 5 s: CheckAddrChange
  kTimerDiskSpace = 1147,     // 5 min
  kTimerGameConfig = 1148,    // 2 s
};

constexpr int kPeriodTrayClickMs = 300;
constexpr int kPeriodVersionCheckMs = 300000;
constexpr int kPeriodAuthCheckMs = 60000;
constexpr int kPeriodHeartbeatMs = 60000;
constexpr int kPeriodOnlineClockMs = 1000;
constexpr int kPeriodDeleteLogsMs = 86400000;
constexpr int kPeriodAddrChangeMs = 5000;
constexpr int kPeriodDiskSpaceMs = 300000;
constexpr int kPeriodGameConfigMs = 2000;

// The timers a main window starts once its lists are filled.
struct TimerStart {
  TimerId id;
  int periodMs;
};
inline constexpr TimerStart kTimersAtStart[] = {
    {kTimerAuthCheck, kPeriodAuthCheckMs}, {kTimerVersionCheck, kPeriodVersionCheckMs},
    {kTimerDeleteLogs, kPeriodDeleteLogsMs}, {kTimerAddrChange, kPeriodAddrChangeMs},
    {kTimerDiskSpace, kPeriodDiskSpaceMs},   {kTimerGameConfig, kPeriodGameConfigMs},
};

// "%02d : %02d : %02d" of the online counter itself. (The label used to run
// one second ahead of the counter; it shows the time actually online.)
std::string FormatOnlineClock(int seconds);

// The working set is handed back only while the window is minimised and no
// login is under way (states 0, 4 and 6).
bool MemoryTrimAllowed(bool minimised, EngineState state);

// Less than 1 GiB free on the program's disk; unknown space is no warning.
bool DiskSpaceLow(std::optional<uint64_t> freeBytes);
constexpr char kDiskSpaceLowText[] =
    TARVOX_TEXT("Engine", "该程序所在磁盘空间不足，请及时清理！！！");

}  // namespace tarvox
