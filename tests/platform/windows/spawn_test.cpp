/*
 * Runs programs through WindowsPlatform::RunProgram and inspects PlanLaunch, the plan it launches
 * from, using the argvecho helper built beside this test. Output is compared with what argvecho
 * prints, so each argument's bytes must survive quoting for both the C runtime and
 * CommandLineToArgvW. Other tests cover batch scripts under cmd.exe and refusal of text cmd would
 * interpret. They also cover exit codes, timeouts, the stop flag, output caps, missing programs,
 * the password variable and the shipped repair scripts.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "core/windows/widetext.h"
#include "platform/windows/winplatform.h"
#include "platform/windows/winspawn.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// The helper program beside this test binary.
std::string EchoProgram() {
  wchar_t path[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring dir(path, n);
  // Keeps this executable's path up to and including the last separator. If there were none, npos
  // + 1 wraps to 0 and the directory becomes empty.
  dir.resize(dir.find_last_of(L"\\/") + 1);
  return Narrow(dir + L"argvecho.exe");
}

// Each byte becomes two lowercase hex digits, the same format argvecho prints.
std::string Hex(const std::string& s) {
  std::string out;
  char two[3];
  for (char c : s) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    out += two;
  }
  return out;
}

// What argvecho prints for these arguments, both as the C runtime and as
// CommandLineToArgvW split its command line.
std::string EchoOf(const std::vector<std::string>& args, bool withCommandLine = true) {
  // The expected output lists all argv lines first, then all cl lines, in argvecho's order.
  // Callers add the trailing password line.
  std::string out;
  for (const auto& a : args) out += "argv " + Hex(a) + "\n";
  if (withCommandLine)
    for (const auto& a : args) out += "cl " + Hex(a) + "\n";
  return out;
}

std::string WithoutCr(std::string s) {
  // The child's text output uses CRLF line ends; removing every CR makes it comparable with the
  // LF-only expectations.
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

RunLimits Quick() {
  RunLimits l;
  l.timeout = std::chrono::seconds(60);
  return l;
}

TEST(RunProgram, EveryArgumentArrivesAsItWasGiven) {
  // Covers quoting edge cases with no shell involved, each of which must arrive unchanged. They
  // include empty text, quotes, runs of backslashes before a quote or at the end, and a UNC-style
  // path. The rest are non-ASCII text, leading and trailing blanks, shell metacharacters and a
  // newline.
  const std::vector<std::string> tricky = {
      "",         "plain",          "two words", "tab\there",    "quote\"inside",   "trailing\\",
      "two\\\\",  "back\\\"slash",  "\\\\server\\share\\",       "a\\\\\\\"b",      "\"",
      "\"\"",     "本地连接 2",     "  lead and trail  ",        "%PATH%",          "^&|<>()!",
      "new\nline", "ends in space ", "-C:\\dir with space\\",   "--opt=\"x y\""};
  WindowsPlatform platform;
  std::vector<std::string> argv = {EchoProgram(), "echo"};
  argv.insert(argv.end(), tricky.begin(), tricky.end());
  const ProgramRun run = platform.RunProgram(argv, Quick());
  ASSERT_TRUE(run.started) << run.why;
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(WithoutCr(run.output), EchoOf(tricky) + "password unset\n");
}

TEST(RunProgram, ScriptsRunThroughCmdWithEachArgumentWhole) {
  test::TempDir dir;
  // The blank in the folder name forces the script path itself to be quoted.
  const std::string folder = dir.file("repair scripts");  // a blank in the path
  ASSERT_TRUE(::CreateDirectoryW(Widen(folder).c_str(), nullptr));
  const std::string script = folder + "/Echo.bat";
  {
    std::ofstream out(Widen(script).c_str(), std::ios::binary);
    // The script hands %1 and %2 on to argvecho without adding quotes and exits with 3. Because
    // each argument arrives quoted, it still reaches argvecho as one argument.
    out << "@echo off\r\n\"" << EchoProgram() << "\" echo %1 %2\r\nexit /b 3\r\n";
  }
  WindowsPlatform platform;
  const std::vector<std::string> args = {"本地 连接 2", "Wi-Fi (5G) #2"};
  std::vector<std::string> argv = {script};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramRun run = platform.RunProgram(argv, Quick());
  ASSERT_TRUE(run.started) << run.why;
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 3);
  // The script passes %1 on with its quotes; the program gets one argument.
  EXPECT_EQ(WithoutCr(run.output), EchoOf(args) + "password unset\n");

  // What cmd would interpret, even inside quotes, is refused: nothing runs.
  for (const char* bad : {"a\"b", "%PATH%", "a^b", "a&calc", "a|b", "a<b", "a>b", "a!b", "line\nbreak", "cr\rx"}) {
    const ProgramRun refused = platform.RunProgram({script, bad}, Quick());
    EXPECT_FALSE(refused.started) << bad;
    EXPECT_FALSE(refused.why.empty());
  }
  // A % in the script's own name is refused too.
  EXPECT_FALSE(PlanLaunch({folder + "/100%.cmd"}).ok);
  const LaunchPlan plan = PlanLaunch({script, "本地 连接 2"});
  ASSERT_TRUE(plan.ok);
  // Expected form: cmd.exe with /d /v:off /s /c, then the quoted script and quoted argument
  // wrapped in one extra pair of quotes, which /s strips.
  EXPECT_EQ(plan.commandLine, L"cmd.exe /d /v:off /s /c \"\"" + Widen(script) + L"\" \"本地 连接 2\"\"");
  // The application is a full path ending in cmd.exe, not a bare name.
  EXPECT_NE(plan.application.find(L"\\cmd.exe"), std::wstring::npos);
}

TEST(RunProgram, ReportsExitCodeTimeOutStopAndCutOutput) {
  WindowsPlatform platform;
  const std::string echo = EchoProgram();
  ProgramRun run = platform.RunProgram({echo, "exit", "7"}, Quick());
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 7);

  RunLimits cap = Quick();
  // flood writes 100000 bytes. With maxOutput 1000 the run still finishes, output holds only the
  // first 1000 and outputCut is set.
  cap.maxOutput = 1000;
  run = platform.RunProgram({echo, "flood", "100000"}, cap);
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, std::string(1000, 'x'));
  EXPECT_TRUE(run.outputCut);

  RunLimits shortWait;
  shortWait.timeout = std::chrono::milliseconds(300);
  // A 300 ms limit against a 20 s sleep: the run starts, and finished false shows the limit ended
  // it rather than the program.
  run = platform.RunProgram({echo, "sleep", "20000"}, shortWait);
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.finished);

  std::atomic<bool> stop{false};
  RunLimits stoppable = Quick();
  // Another thread sets the flag after 300 ms. RunProgram is expected to notice it mid-run and
  // return unfinished.
  stoppable.stop = &stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  run = platform.RunProgram({echo, "sleep", "20000"}, stoppable);
  stopper.join();
  EXPECT_TRUE(run.started);
  EXPECT_FALSE(run.finished);

  // An unknown program and an empty argument list both fail to start, and the first must give a
  // reason.
  run = platform.RunProgram({"no-such-program-tarvox"}, Quick());
  EXPECT_FALSE(run.started);
  EXPECT_FALSE(run.why.empty());
  EXPECT_FALSE(platform.RunProgram({}, Quick()).started);
}

TEST(RunProgram, ChildrenDoNotInheritThePassword) {
  ::SetEnvironmentVariableW(L"TARVOX_PASSWORD", L"secret");
  WindowsPlatform platform;
  const ProgramRun run = platform.RunProgram({EchoProgram(), "echo"}, Quick());
  ::SetEnvironmentVariableW(L"TARVOX_PASSWORD", nullptr);
  EXPECT_EQ(WithoutCr(run.output), "password unset\n");
}

TEST(PlanLaunch, ProgramsByNameComeFromPathOnly) {
  // A bare name resolves to a path containing a backslash. The command line keeps the name as
  // given, quoted, and leaves the other arguments bare because they need no quotes.
  const LaunchPlan plan = PlanLaunch({"cmd", "/c", "exit"});
  ASSERT_TRUE(plan.ok) << plan.why;
  EXPECT_NE(plan.application.find(L"\\"), std::wstring::npos);
  EXPECT_EQ(plan.commandLine, L"\"cmd\" /c exit");
  // A quote in the program name, or a NUL inside an argument, cannot be passed on, so the plan
  // must fail.
  EXPECT_FALSE(PlanLaunch({"a\"b.exe"}).ok);
  EXPECT_FALSE(PlanLaunch({EchoProgram(), std::string("nul\0byte", 8)}).ok);
}

}  // namespace
}  // namespace tarvox

namespace tarvox {
namespace {

// The shipped repair scripts, run the way the fault-detection window runs
// them. Wine's netsh changes nothing and reports success, so this shows only
// that the connection name reaches the scripts whole and that a missing name
// changes nothing; what netsh does to a real connection Wine cannot show.
TEST(RepairScripts, TakeTheConnectionNameAsOneArgument) {
  WindowsPlatform platform;
  // Z: reaches the host file system, where the shipped scripts sit under res/ of the source tree.
  const std::string res = std::string("Z:") + TARVOX_SOURCE_DIR + "/res/";
  for (const char* script : {"AutoSetIp.bat", "ResetNetwork.bat", "CloseRandomMac.bat"}) {
    ProgramRun run = platform.RunProgram({res + script}, Quick());
    ASSERT_TRUE(run.started) << script << ": " << run.why;
    EXPECT_TRUE(run.finished) << script;
    // Without a connection name each script is expected to exit with 2.
    EXPECT_EQ(run.exitCode, 2) << script << run.output;
    // ASCII: cmd echoes in the OEM code page, which under Wine has no Chinese.
    run = platform.RunProgram({res + script, "Local Area Connection (2)"}, Quick());
    ASSERT_TRUE(run.finished) << script;
    // The echoed output must contain the name inside its quotes, showing it reached the script as
    // one argument.
    EXPECT_NE(run.output.find("\"Local Area Connection (2)\""), std::string::npos) << script << ": " << run.output;
  }
}

}  // namespace
}  // namespace tarvox
