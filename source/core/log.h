#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace tarvox {

// Levels: 3 failures, 4 warnings and address changes, 5 notices, 6 progress,
// 7 traces. A message is written when its level is at most the current level.
constexpr int kLogError = 3;
constexpr int kLogWarn = 4;
constexpr int kLogNotice = 5;
constexpr int kLogInfo = 6;
constexpr int kLogDebug = 7;

// Longest message text and longest line (the line includes its closing
// bracket and line end, which are never cut off).
constexpr size_t kLogMaxText = 8190;
constexpr size_t kLogMaxLine = 8190;

void WriteLog(int source, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Level-7 mark: the text, one space, and the current local time.
void LogStamp(const char* text);

// Deletes daily files older than LogDays (0 or less counts as 10). Only
// names of the form NNNN-NN-NN.log are ever touched.
void DeleteOldLogs();

void SetLogLevel(int level);
int GetLogLevel();
void SetLogDays(int days);
int GetLogDays();

// Folder of the daily files. Empty means: do not write files.
void SetLogDirectory(std::string dir);
std::string GetLogDirectory();

// Closes the open file; the next message reopens it.
void CloseLogFile();
// Start-up state: no current name, no open file, level 0.
void ResetLogState();

// The file name a message written at `when` goes to ("2016-05-04.log").
std::string LogFileNameFor(std::time_t when);
// The line a message produces at `when` (without the level check). Control
// characters in the text are escaped ("\r", "\n", "\x1B"), so one message
// is always one line.
std::string FormatLogLine(std::time_t when, int source, int level, std::string_view text);

// Time source, injectable for tests; nullptr restores the real clock.
void SetLogClock(std::function<std::time_t()> clock);

// Console echo of every written line and of the request-lock traces. Off
// unless a sink is set (the debug console of a desktop build, or stderr when
// TARVOX_LOG_CONSOLE=1).
void SetConsoleSink(std::function<void(std::string_view)> sink);
void ConsoleEcho(std::string_view text);

}  // namespace tarvox
