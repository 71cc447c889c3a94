// Crashes a helper program on purpose and checks what the handler leaves:
// the dump's folder, name, mode and contents, the log line, and the reporter
// started with the dump's path and the application's name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "crash/crashdump.h"
#include "crashrun.h"
#include "support/tempdir.h"
#include "symbolize.h"

namespace tarvox {
namespace {

using test::Files;
using test::ReadAll;
using test::TempDir;
using test::WaitForFile;
using test::WriteAll;

// Result of one helper run: the wait status, the forked child's pid, and the thread id parsed from
// the helper's output. All stay 0 if the pipe cannot be made.
struct CrashRun {
  int status = 0;
  long pid = 0;
  long tid = 0;  // the crashing thread, as the helper printed it
};

// Forks and execs the crash helper with its stdout on a pipe, reads the pipe to end of file, then
// reaps the child. The log folder is passed only when not empty.
CrashRun RunHelper(const std::string& mode, const std::string& tempDir, const std::string& reporter,
                   const std::string& logDir = "") {
  CrashRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    // CRASH_HELPER is a path fixed at build time; execv needs the argument list to end in a null
    // pointer.
    std::vector<const char*> argv = {CRASH_HELPER, mode.c_str(), tempDir.c_str(), reporter.c_str()};
    if (!logDir.empty()) argv.push_back(logDir.c_str());
    argv.push_back(nullptr);
    ::execv(CRASH_HELPER, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string printed;
  char buf[256];
  ssize_t n;
  while ((n = ::read(out[0], buf, sizeof buf)) > 0) printed.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(pid, &run.status, 0);
  run.pid = pid;
  // A prefix test: output "tid 4712" and a newline yields 4712, as stol stops at the newline. Any
  // other output leaves tid at 0.
  if (printed.rfind("tid ", 0) == 0) run.tid = std::stol(printed.substr(4));
  return run;
}

// A stand-in reporter that writes its arguments, one a line, to `record`.
std::string FakeReporter(const TempDir& dir, const std::string& record) {
  // The script writes a .tmp file and renames it, so WaitForFile, which reads as soon as the name
  // exists, never sees a partial record. Quoting "$@" keeps a path with a blank as one argument.
  const std::string path = dir.file("reporter.sh");
  WriteAll(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record +
                     ".tmp'\nmv '" + record + ".tmp' '" + record + "'\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// lstat reports a link itself rather than its target. A missing path gives 0, and the mask drops
// the file-type bits.
unsigned Mode(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Seconds between the local time in a dump's name and now.
long SecondsFromNow(const std::string& date, const std::string& time) {
  std::tm tm{};
  tm.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(date.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(date.substr(6, 2));
  tm.tm_hour = std::stoi(time.substr(0, 2));
  tm.tm_min = std::stoi(time.substr(2, 2));
  tm.tm_sec = std::stoi(time.substr(4, 2));
  // -1 lets mktime decide whether daylight saving applies to the plain local time in the name;
  // 20260307 and 090504 become 2026-03-07 09:05:04.
  tm.tm_isdst = -1;
  return static_cast<long>(std::time(nullptr) - std::mktime(&tm));
}

struct CrashCase {
  const char* mode;
  // The expected terminating signal; signalLine is the matching line the dump must contain.
  int signal;
  const char* signalLine;
  const char* function;  // as a pattern, with its parameters
  // On Linux the main thread's id equals the process id, so a crash on a worker shows a tid that
  // differs from the pid.
  bool onWorker;
  bool nullAddress;
  bool inlined = false;  // folded into its caller: named as an inlined frame
};

class CrashDump : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashDump, WritesThePrivateDumpAndStartsTheReporter) {
  const CrashCase& c = GetParam();
  TempDir dir;
  // A temporary folder with a blank: the reporter still gets one argument.
  const std::string temp = dir.file("tmp with blank/");
  ASSERT_TRUE(std::filesystem::create_directories(temp));
  const std::string record = dir.file("reporter-args");
  const std::string logs = dir.file("logs/");
  ASSERT_TRUE(std::filesystem::create_directories(logs));
  const CrashRun run = RunHelper(c.mode, temp, FakeReporter(dir, record), logs);

  // The child must end by a signal, not by a normal exit, after the handler has run.
  ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
  EXPECT_EQ(WTERMSIG(run.status), c.signal);
  ASSERT_NE(run.tid, 0);
  if (c.onWorker) {
    EXPECT_NE(run.tid, run.pid);
  } else {
    EXPECT_EQ(run.tid, run.pid);
  }

  const std::string folder = temp + "TarvoxAssist";
  // The dump folder must be open to the user alone.
  EXPECT_EQ(Mode(folder), 0700u);
  const std::vector<std::string> names = Files(folder);
  ASSERT_EQ(names.size(), 1u);
  std::smatch m;
  // The name holds version, local date, local time, pid and crashing tid, which the next checks
  // compare.
  ASSERT_TRUE(
      std::regex_match(names[0], m, std::regex(R"(1\.1\.4\.6-(\d{8})-(\d{6})-(\d+)-(\d+)\.dmp)")))
      << names[0];
  EXPECT_EQ(std::stol(m[3]), run.pid);
  EXPECT_EQ(std::stol(m[4]), run.tid);
  const long age = SecondsFromNow(m[1], m[2]);
  // Allows 2 s of rounding into the future and up to two minutes for a slow run.
  EXPECT_TRUE(age >= -2 && age < 120) << "local time in the name is " << age << " s off";

  // The doubled slash is kept because the reporter's record must match the path in exactly this
  // form.
  const std::string dumpPath = folder + "//" + names[0];
  EXPECT_EQ(Mode(dumpPath), 0600u);
  // The reporter gets two arguments, the dump path and the application name, one per line in the
  // record; WaitForFile polls for up to 20 s.
  EXPECT_EQ(WaitForFile(record), dumpPath + "\nTarvoxAssist\n");

  const std::string dump = ReadAll(dumpPath);
  EXPECT_EQ(dump.rfind("TarvoxAssist crash dump\nVersion: 1.1.4.6\nBuild: ", 0), 0u) << dump;
  EXPECT_NE(dump.find(c.signalLine), std::string::npos);
  EXPECT_NE(dump.find("\nProcess: " + std::to_string(run.pid) + "\n"), std::string::npos);
  EXPECT_NE(dump.find("\nThread: " + std::to_string(run.tid) + "\n"), std::string::npos);
  if (c.nullAddress) {
    EXPECT_NE(dump.find("\nAddress: 0x0\n"), std::string::npos);
  }
  EXPECT_NE(dump.find("\n  rip 0x"), std::string::npos);
  EXPECT_NE(dump.find(std::string(" build-id ")), std::string::npos);
  // At least 16 hex digits of build id, followed by a module path ending in crash_helper.
  EXPECT_TRUE(std::regex_search(dump, std::regex(R"(build-id [0-9a-f]{16,} \S*crash_helper\n)")));
  EXPECT_NE(dump.find("\nMaps:\n"), std::string::npos);
  // The closing End line shows the dump was written to completion.
  EXPECT_EQ(dump.substr(dump.size() - 4), "End\n");

  // The reporter names the frames from the helper's debug information.
  ASSERT_TRUE(AttachSymbolisedStack(dumpPath));
  const std::string named = ReadAll(dumpPath);
  const size_t section = named.find("\nSymbolised stack:\n");
  ASSERT_NE(section, std::string::npos);
  const std::string stack = named.substr(section);
  std::string frame = std::string(R"(#\d+ 0x[0-9a-f]+ tarvox::test::)") + c.function +
                      R"((\+0x[0-9a-f]+)? \(\S*crash_helper\.cpp:\d+\))";
  // An always_inline function has no frame of its own, so it is expected as an inlined frame
  // within the helper binary.
  if (c.inlined) frame += R"( \(inlined\) in \S*crash_helper\n)";
  EXPECT_TRUE(std::regex_search(stack, std::regex(frame))) << stack;
  EXPECT_FALSE(AttachSymbolisedStack(dumpPath)) << "attached twice";

  // The log file is named after the date in the dump's name, so 20260307 gives 2026-03-07.log.
  const std::string log = ReadAll(logs + m[1].str().substr(0, 4) + "-" + m[1].str().substr(4, 2) +
                                  "-" + m[1].str().substr(6, 2) + ".log");
  // Each regex metacharacter in the dump path gets a backslash, and $& puts the matched character
  // back, so the path matches literally. The line must end the log with CRLF.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\]\[0\]\[6\]\[dump file:)" +
                      std::regex_replace(dumpPath, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                      R"(\]\r\n$)")))
      << log;
}

// The name generator turns each case into its mode, so runs show as Crashes/CrashDump.null and so
// on.
INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDump,
    ::testing::Values(CrashCase{"null", SIGSEGV, "\nSignal: 11 SIGSEGV\n",
                                R"(CrashByNullWrite\(\))", false, true},
                      CrashCase{"abort", SIGABRT, "\nSignal: 6 SIGABRT\n", R"(CrashByAbort\(\))",
                                false, false, true},
                      // Only the handler's own stack lets it run at all here.
                      CrashCase{"overflow", SIGSEGV, "\nSignal: 11 SIGSEGV\n",
                                R"(CrashByStackOverflow\(long\))", false, false},
                      CrashCase{"thread", SIGSEGV, "\nSignal: 11 SIGSEGV\n",
                                R"(CrashByNullWrite\(\))", true, true},
                      CrashCase{"thread_overflow", SIGSEGV, "\nSignal: 11 SIGSEGV\n",
                                R"(CrashByStackOverflow\(long\))", true, false}),
    [](const ::testing::TestParamInfo<CrashCase>& p) { return std::string(p.param.mode); });

// A dump folder that is not ours alone is never written into.
TEST(CrashDumpFolder, RefusesAFolderOthersCanEnterOrALink) {
  // Each case shapes the dump folder's path before the crash, given that path and a second one a
  // link can point to.
  struct Case {
    const char* name;
    void (*prepare)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"open to others",
       [](const std::string& folder, const std::string&) {
         std::filesystem::create_directory(folder);
         ::chmod(folder.c_str(), 0755);
       }},
      {"a link to another folder",
       [](const std::string& folder, const std::string& elsewhere) {
         std::filesystem::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         // The target itself is private, so only the fact that the folder is a link makes it
         // unacceptable.
         std::filesystem::create_directory_symlink(elsewhere, folder);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string temp = dir.path();
    const std::string elsewhere = dir.file("elsewhere");
    c.prepare(temp + "TarvoxAssist", elsewhere);
    // No log folder is passed; only the folder's contents matter here.
    const CrashRun run = RunHelper("null", temp, FakeReporter(dir, dir.file("reporter-args")));
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    // The crash still kills the helper, but neither the folder nor the link's target gains a file.
    // Files returns an empty list when it cannot read a folder.
    EXPECT_TRUE(Files(temp + "TarvoxAssist").empty());
    EXPECT_TRUE(Files(elsewhere).empty());
  }
}

// The dump goes under the user's temporary folder; one that is not an
// absolute path is not trusted. The reporter is looked for beside the
// program, where the build and the install put it.
TEST(CrashDumpSetupDefaults, TempFolderAndReporter) {
  // TMPDIR is saved here and restored after the loop, so later tests see the environment as it
  // was.
  const char* saved = std::getenv("TMPDIR");
  const std::string keep = saved ? saved : "";
  // A trailing slash is added only when missing; a relative or absent TMPDIR falls back to /tmp/.
  const std::pair<const char*, const char*> cases[] = {{"/var/tmp/user", "/var/tmp/user/"},
                                                       {"/var/tmp/user/", "/var/tmp/user/"},
                                                       {"relative", "/tmp/"},
                                                       {nullptr, "/tmp/"}};
  for (const auto& [tmp, expected] : cases) {
    if (tmp) {
      ::setenv("TMPDIR", tmp, 1);
    } else {
      ::unsetenv("TMPDIR");
    }
    const CrashDumpSetup setup = DefaultCrashDumpSetup();
    EXPECT_EQ(setup.tempDir, expected);
    EXPECT_EQ(setup.reporterPath, ProgramDirectory() + "crashreporter");
    EXPECT_EQ(setup.appName, "TarvoxAssist");
    EXPECT_EQ(setup.version, "1.1.4.6");
  }
  if (saved) {
    ::setenv("TMPDIR", keep.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace tarvox
