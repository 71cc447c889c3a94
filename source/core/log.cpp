#include "core/log.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/locks.h"
#include "core/printable.h"
#include "core/privatefile.h"
#include "core/systemfiles.h"

namespace tarvox {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Everything below is guarded by the log lock, except the atomics.
struct LogState {
  std::string currentName;
  std::unique_ptr<std::FILE, FileCloser> file;
  std::string directory;
  std::function<std::time_t()> clock;
  std::function<void(std::string_view)> console;
};

LogState& State() {
  static auto* state = new LogState();  // lives until the process ends
  return *state;
}

std::atomic<int> g_level{0};
std::atomic<int> g_days{10};

std::mutex& ConsoleMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::time_t Now() {
  std::function<std::time_t()> clock;
  {
    std::scoped_lock lock(ProcessLock(LockId::Log));
    clock = State().clock;
  }
  return clock ? clock() : std::time(nullptr);
}

std::string FormatStamp(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[32];
  const size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %X", &tm);
  return std::string(buf, n);
}

bool IsDailyLogName(const char* name) {
  // NNNN-NN-NN.log and nothing else
  static const char kPattern[] = "dddd-dd-dd.log";
  for (size_t i = 0; i < sizeof kPattern - 1; ++i) {
    const char c = name[i];
    if (kPattern[i] == 'd') {
      if (c < '0' || c > '9') return false;
    } else if (c != kPattern[i]) {
      return false;
    }
  }
  return name[sizeof kPattern - 1] == '\0';
}

// Opens the day's file for appending and reading, never through a planted
// link, readable by the user only. A refusal cannot go into the log itself,
// so it goes to the standard error, once per file.
std::FILE* OpenDailyFile(const std::string& path) {
  FileProblem problem = FileProblem::None;
  UniqueFd fd = OpenPrivateFile(path, O_RDWR | O_APPEND | O_CREAT, &problem);
  if (!fd) {
    static auto* refused = new std::vector<std::string>();
    if (std::find(refused->begin(), refused->end(), path) == refused->end()) {
      refused->push_back(path);
      std::fprintf(stderr, "WriteLog: cannot use '%s': %s.\n", path.c_str(),
                   DescribeFileProblem(problem));
    }
    return nullptr;
  }
  // A file left readable by others by an older version is narrowed too.
  sys::TightenFileMode(fd.get());
  std::FILE* f = ::fdopen(fd.get(), "a+");
  if (f) fd.release();
  return f;
}

}  // namespace

void SetLogLevel(int level) { g_level.store(level); }
int GetLogLevel() { return g_level.load(); }
void SetLogDays(int days) { g_days.store(days); }
int GetLogDays() { return g_days.load(); }

void SetLogDirectory(std::string dir) {
  std::scoped_lock lock(ProcessLock(LockId::Log));
  auto& s = State();
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  if (dir != s.directory) {
    s.directory = std::move(dir);
    s.file.reset();
    s.currentName.clear();
  }
}

std::string GetLogDirectory() {
  std::scoped_lock lock(ProcessLock(LockId::Log));
  return State().directory;
}

void CloseLogFile() {
  std::scoped_lock lock(ProcessLock(LockId::Log));
  State().file.reset();
}

void ResetLogState() {
  std::scoped_lock lock(ProcessLock(LockId::Log));
  auto& s = State();
  s.file.reset();
  s.currentName.clear();
  g_level.store(0);
}

void SetLogClock(std::function<std::time_t()> clock) {
  std::scoped_lock lock(ProcessLock(LockId::Log));
  State().clock = std::move(clock);
}

void SetConsoleSink(std::function<void(std::string_view)> sink) {
  std::scoped_lock lock(ConsoleMutex());
  State().console = std::move(sink);
}

void ConsoleEcho(std::string_view text) {
  std::scoped_lock lock(ConsoleMutex());
  auto& console = State().console;
  if (console) console(text);
}

std::string LogFileNameFor(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d.log", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday);
  return buf;
}

std::string FormatLogLine(std::time_t when, int source, int level, std::string_view raw) {
  // Values in a message may come from anywhere (a server, an access point,
  // the air): a line break or a terminal control in one must not split the
  // record or steer the console that shows it.
  const std::string escaped = LogText(raw);
  std::string_view text = escaped;
  const std::string stamp = FormatStamp(when);
  const std::string head =
      "[" + stamp + "][" + std::to_string(source) + "][" + std::to_string(level) + "][";
  static constexpr std::string_view kTail = "]\r\n";
  // Cut the text, never the closing bracket and line end, so that an
  // over-long message cannot make the next line run on.
  const size_t room = kLogMaxLine > head.size() + kTail.size()
                          ? kLogMaxLine - head.size() - kTail.size()
                          : 0;
  if (text.size() > room) text = text.substr(0, room);
  std::string line;
  line.reserve(head.size() + text.size() + kTail.size());
  line += head;
  line += text;
  line += kTail;
  return line;
}

void WriteLog(int source, int level, const char* format, ...) {
  if (level > g_level.load()) return;

  std::vector<char> buf(kLogMaxText + 1);
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf.data(), buf.size(), format, ap);
  va_end(ap);
  if (n < 0) return;
  const size_t len = std::min(static_cast<size_t>(n), kLogMaxText);

  const std::time_t when = Now();
  const std::string line = FormatLogLine(when, source, level, std::string_view(buf.data(), len));
  const std::string name = LogFileNameFor(when);

  std::scoped_lock lock(ProcessLock(LockId::Log));
  auto& s = State();
  if (s.directory.empty()) return;
  if (name != s.currentName) {
    s.currentName = name;
    s.file.reset();
    s.file.reset(OpenDailyFile(s.directory + name));
  } else if (!s.file) {
    s.file.reset(OpenDailyFile(s.directory + name));
  }
  if (!s.file) return;
  std::fwrite(line.data(), 1, line.size(), s.file.get());
  std::fflush(s.file.get());
  ConsoleEcho(line + "\n");
}

void LogStamp(const char* text) {
  if (kLogDebug > g_level.load()) return;
  WriteLog(0, kLogDebug, "%s %s", text, FormatStamp(Now()).c_str());
}

void DeleteOldLogs() {
  int days = g_days.load();
  if (days <= 0) {
    days = 10;
    g_days.store(days);
  }
  const std::time_t cutoff = Now() - static_cast<std::time_t>(days) * 86400;
  const std::string cutoffName = LogFileNameFor(cutoff);
  const std::string dir = GetLogDirectory();
  if (dir.empty()) return;

  std::vector<std::string> victims;
  std::error_code error;
  const std::filesystem::path folder(std::u8string(dir.begin(), dir.end()));
  for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
    const std::u8string name8 = e.path().filename().u8string();
    const std::string name(name8.begin(), name8.end());
    if (!IsDailyLogName(name.c_str())) continue;
    if (name < cutoffName) victims.push_back(name);
  }
  for (const auto& v : victims) sys::RemoveFile(dir + v);
}

}  // namespace tarvox
