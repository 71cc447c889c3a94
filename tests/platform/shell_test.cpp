/*
 * Tests the Linux platform's process-facing parts. These are which targets OpenUrl accepts and how
 * it runs the opener, RunProgram's output, exit status, limits and stop flag, how desktop Exec
 * values are quoted, and autostart entries with their XDG folders. OpenUrlTest replaces the opener
 * with a shell script that records its arguments or its environment to a file, which WaitForRecord
 * polls. Autostart tests point LinuxPlatformOptions at temporary folders, so no real autostart
 * folder is touched. ScopedEnv sets and restores environment variables for the default-folder
 * test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/paths.h"
#include "platform/linux/autostart.h"
#include "platform/linux/linuxplatform.h"
#include "platform/testprocess.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

TEST(IsOpenableTarget, AcceptsWebPagesAndLocalFilesOnly) {
  const struct {
    const char* target;
    bool ok;
  } cases[] = {
      {"http://download.tarvox.invalid/", true},
      {"HTTPS://portal.tarvox.invalid/tportal/web/logout?a=1&b=$(x);c", true},
      {"/opt/TarvoxAssist/help.html", true},
      {"/home/u/My Documents/2024-05-01.log", true},
      {"file:///var/log/x.log", true},
      {"http://", false},
      {"http://a b", false},
      {"javascript:alert(1)", false},
      {"ftp://host.example/", false},
      {"file://host/share", false},
      {"relative/help.html", false},
      {"-e", false},
      {"--help", false},
      {"", false},
      {"http://a.example/\n--new", false},
      {"/tmp/a\x7f", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOpenableTarget(c.target), c.ok) << c.target;
}

// The opener is replaced by a script that writes down the arguments it got.
class OpenUrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_record = m_dir.file("args");
    const std::string script = m_dir.file("opener");
    // The script prints the argument count and then each argument on its own line, into a .tmp
    // file that it renames, so the record never appears half written.
    test::WriteAll(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + m_record + ".tmp'\nmv '" +
                               m_record + ".tmp' '" + m_record + "'\n");
    ::chmod(script.c_str(), 0700);
    LinuxPlatformOptions o;
    o.opener = script;
    m_platform = std::make_unique<LinuxPlatform>(o);
  }

  std::string WaitForRecord() {
    // Polls 200 times at 50 ms, about 10 seconds in all; on timeout the empty result makes the
    // caller's EXPECT_EQ fail.
    for (int i = 0; i < 200; ++i) {
      const std::string text = test::ReadAll(m_record);
      if (!text.empty()) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
  }

  test::TempDir m_dir;
  std::string m_record;
  std::unique_ptr<LinuxPlatform> m_platform;
};

TEST_F(OpenUrlTest, PassesTheTargetAsOneArgumentWithoutAShell) {
  const std::string marker = m_dir.file("pwned");
  // The URL carries semicolons, $(...), backticks, quotes, a pipe and redirections; each of them
  // would create the marker file if a shell interpreted it.
  const std::string url = "http://portal.tarvox.invalid/p?x=1;touch${IFS}" + marker + "&y=$(touch${IFS}" +
                          marker + ")`touch${IFS}" + marker + "`'\"|<>";
  ASSERT_TRUE(m_platform->OpenUrl(url));
  // A record of "1" followed by the URL shows that the opener got exactly one argument, unchanged.
  EXPECT_EQ(WaitForRecord(), "1\n" + url + "\n");
  // The marker must not exist, which shows no shell ran the embedded commands.
  EXPECT_NE(::access(marker.c_str(), F_OK), 0);
}

TEST_F(OpenUrlTest, OpensALocalFileWithSpacesInItsPath) {
  const std::string path = m_dir.file("My Help.html");
  ASSERT_TRUE(m_platform->OpenUrl(path));
  // A path with a space still arrives as one argument.
  EXPECT_EQ(WaitForRecord(), "1\n" + path + "\n");
}

// The browser and whatever it starts never see the password a script handed
// to the client in its environment.
TEST_F(OpenUrlTest, TheOpenerDoesNotInheritThePassword) {
  const std::string script = m_dir.file("env-opener");
  // This opener records its whole environment instead of its arguments.
  test::WriteAll(script, "#!/bin/sh\nenv > '" + m_record + ".tmp'\nmv '" + m_record + ".tmp' '" +
                             m_record + "'\n");
  ::chmod(script.c_str(), 0700);
  LinuxPlatformOptions o;
  o.opener = script;
  ::setenv("TARVOX_PASSWORD", "s3cret-in-env", 1);
  ::setenv("TARVOX_OTHER", "kept", 1);
  // The variables are set only around OpenUrl, because the opener's environment is taken when it
  // starts; they are removed before the asserts, so a failure does not leave them set.
  const bool opened = LinuxPlatform(o).OpenUrl("https://www.tarvox.invalid/");
  ::unsetenv("TARVOX_PASSWORD");
  ::unsetenv("TARVOX_OTHER");
  ASSERT_TRUE(opened);
  const std::string env = WaitForRecord();
  // The other variable reaching the opener shows the environment is passed on, while the password
  // variable and its value are both absent.
  EXPECT_NE(env.find("TARVOX_OTHER=kept\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("TARVOX_PASSWORD"), std::string::npos) << env;
  EXPECT_EQ(env.find("s3cret-in-env"), std::string::npos) << env;
}

TEST_F(OpenUrlTest, RefusesOtherTargetsAndAMissingOpener) {
  // A script scheme and an option-like argument are refused.
  EXPECT_FALSE(m_platform->OpenUrl("javascript:alert(1)"));
  EXPECT_FALSE(m_platform->OpenUrl("--version"));
  LinuxPlatformOptions o;
  // An opener that does not exist makes OpenUrl return false, whether it is given as a path or as
  // a name to look up.
  o.opener = m_dir.file("no-such-opener");
  EXPECT_FALSE(LinuxPlatform(o).OpenUrl("https://www.tarvox.invalid/"));
  o.opener = "tarvox-no-such-opener-on-path";
  EXPECT_FALSE(LinuxPlatform(o).OpenUrl("https://www.tarvox.invalid/"));
}

// A program run to its end: what it wrote, how it ended, and the bounds.
TEST(RunProgram, ReportsOutputAndExitStatusWithinItsBounds) {
  test::TempDir dir;
  auto script = [&](const std::string& name, const std::string& body) {
    const std::string path = dir.file(name);
    test::WriteAll(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
    return path;
  };
  LinuxPlatform platform;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    RunLimits limits;
    bool started, finished;
    int exitCode;
    std::string output;
    bool cut;
  };
  RunLimits small;
  small.maxOutput = 10;
  // A 200 ms timeout ends the wait while the slow script is still in its one-second sleep; it is
  // reported unfinished with exit code -1, having printed only "begin".
  RunLimits brief;
  brief.timeout = std::chrono::milliseconds(200);
  const std::string done = dir.file("done");
  // Each case gives the argv and limits, then the expected started, finished, exit code, output
  // and cut flag; the first case expects stderr's "oops" merged into the output.
  const Case cases[] = {
      {"output of both streams, one argument with blanks",
       {script("ok", "echo \"[$1]\"; echo oops >&2\n"), "Tarvox Campus Wired"},
       {},
       true,
       true,
       0,
       "[Tarvox Campus Wired]\noops\n",
       false},
      {"a failure's exit status",
       {script("fail", "echo no nmcli; exit 3\n")},
       {},
       true,
       true,
       3,
       "no nmcli\n",
       false},
      {"output beyond the limit is dropped",
       {script("chatty", "seq 1 1000\n")},
       small,
       true,
       true,
       0,
       "1\n2\n3\n4\n5\n",
       true},
      {"still running at the limit: left alone",
       {script("slow", "echo begin; sleep 1; touch '" + done + "'\n")},
       brief,
       true,
       false,
       -1,
       "begin\n",
       false},
      {"missing", {dir.file("no-such-script")}, {}, false, false, -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun r = platform.RunProgram(c.argv, c.limits);
    EXPECT_EQ(r.started, c.started) << r.why;
    EXPECT_EQ(r.finished, c.finished);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(r.outputCut, c.cut);
    // Only the missing program fails to start, and its reason says it was not found.
    if (!c.started) {
      EXPECT_NE(r.why.find("not found"), std::string::npos) << r.why;
    }
  }
  // The program given up on was not stopped: it finishes its work.
  for (int i = 0; i < 100 && ::access(done.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The slow script touches done after its sleep; the file appearing within about 5 seconds of
  // polling shows the timeout did not kill it.
  EXPECT_EQ(::access(done.c_str(), F_OK), 0);
}

// Closing the window stops the wait at once, not the program.
TEST(RunProgram, AStopEndsTheWait) {
  test::TempDir dir;
  const std::string path = dir.file("long");
  test::WriteAll(path, "#!/bin/sh\nsleep 2\n");
  ::chmod(path.c_str(), 0700);
  // stop is already true when RunProgram is called, so the wait ends at once while the two-second
  // script keeps running: started is true and finished is false.
  std::atomic<bool> stop{true};
  RunLimits limits;
  limits.stop = &stop;
  const ProgramRun r = LinuxPlatform().RunProgram({path}, limits);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.finished);
}

TEST(DesktopExecValue, QuotesAndEscapesEveryReservedCharacter) {
  const struct {
    const char* program;
    const char* value;
  } cases[] = {
      {"/usr/bin/tarvoxassist", R"("/usr/bin/tarvoxassist")"},
      {"/opt/Tarvox Assist/bin/tarvoxassist", R"("/opt/Tarvox Assist/bin/tarvoxassist")"},
      // $ " ` \ get a backslash inside the quotes, and every backslash is
      // doubled once more by the string syntax; % is doubled.
      {R"(/o/it's $HOME "q" `x` \n 100%)", R"("/o/it's \\$HOME \\"q\\" \\`x\\` \\\\n 100%%")"},
      {"/opt/认证/tarvoxassist", "\"/opt/认证/tarvoxassist\""},
  };
  // Valid programs come back wrapped in double quotes, with blanks and non-ASCII text kept.
  for (const auto& c : cases) {
    const auto v = DesktopExecValue(c.program);
    ASSERT_TRUE(v) << c.program;
    EXPECT_EQ(*v, c.value) << c.program;
  }
  // Refused are empty, relative and ./ paths, a newline that would start another Exec line, a tab,
  // and bytes that are not valid UTF-8.
  for (const char* bad : {"", "tarvoxassist", "./tarvoxassist", "/opt/a\nExec=/bin/evil", "/opt/\t",
                          "/opt/\xff\xfe"})
    EXPECT_FALSE(DesktopExecValue(bad)) << bad;
}

TEST(Autostart, EntryIsCreatedValidQuotedAndRemoved) {
  test::TempDir dir;
  const std::string autostart = dir.file("config/autostart");
  LinuxPlatformOptions o;
  o.autostartDir = autostart;
  o.systemAutostartDirs = {dir.file("etc-xdg/autostart")};
  // The $ in the program path checks that the written Exec line is escaped the same way as
  // DesktopExecValue.
  o.programPath = "/opt/Tarvox Assist/bin/tarvox$assist";
  LinuxPlatform platform(o);

  // Both folders start empty, so autorun reads as off before the first SetAutoRun.
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(false));
  ASSERT_TRUE(platform.SetAutoRun(true));
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(true));
  // Turning it on never writes an entry for every user.
  EXPECT_NE(::access(dir.file("etc-xdg").c_str(), F_OK), 0);
  const std::string file = autostart + "/" + kAutostartFileName;
  const std::string text = test::ReadAll(file);
  // The file holds two backslashes before the $ inside the quotes, and the C++ literal doubles
  // each of them again.
  EXPECT_NE(text.find("\nExec=\"/opt/Tarvox Assist/bin/tarvox\\\\$assist\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);

  // desktop-file-validate is used only when it is installed; it must exit 0 and print nothing.
  if (test::HaveProgram("/usr/bin/desktop-file-validate")) {
    std::string report;
    EXPECT_EQ(test::RunCommand({"/usr/bin/desktop-file-validate", file}, &report), 0) << report;
    EXPECT_EQ(report, "");
  } else {
    std::printf("desktop-file-validate not installed (desktop-file-utils); validity not checked\n");
  }

  // Turning it on again replaces the entry; off removes it, twice is fine.
  ASSERT_TRUE(platform.SetAutoRun(true));
  ASSERT_TRUE(platform.SetAutoRun(false));
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(false));
  // Turning autorun off when no entry exists still succeeds.
  EXPECT_TRUE(platform.SetAutoRun(false));
}

TEST(Autostart, OffCleansTheEntryForEveryUser) {
  test::TempDir dir;
  LinuxPlatformOptions o;
  o.autostartDir = dir.file("home/autostart");
  o.systemAutostartDirs = {dir.file("etc-a/autostart"), dir.file("etc-b/autostart")};
  o.programPath = "/usr/bin/tarvoxassist";
  LinuxPlatform platform(o);
  ASSERT_TRUE(MakeDirs(dir.file("etc-b/autostart"), 0755));
  const std::string systemFile = dir.file("etc-b/autostart/") + kAutostartFileName;
  // A system-wide entry on its own makes autorun read as on.
  test::WriteAll(systemFile, *AutostartEntry("/usr/bin/tarvoxassist"));
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(true));

  // Turning autorun off removes the entry from the system folder too, not only from the user's.
  ASSERT_TRUE(platform.SetAutoRun(false));
  EXPECT_NE(::access(systemFile.c_str(), F_OK), 0);
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(false));
}

TEST(Autostart, StateFollowsTheEntryThatDecides) {
  struct Case {
    const char* name;
    const char* user;    // nullptr: no entry
    const char* system;  // nullptr: no entry
    bool active;
  };
  // on is a plain entry. hidden and gnomeOff turn the entry off within the main group, gnomeOff
  // with CRLF line ends. otherGroup has Hidden only under another group, which does not count.
  const char* on = "[Desktop Entry]\nType=Application\nExec=/usr/bin/tarvoxassist\n";
  const char* hidden = "[Desktop Entry]\nType=Application\nHidden=true\n";
  const char* gnomeOff = "[Desktop Entry]\r\nX-GNOME-Autostart-enabled=false\r\n";
  const char* otherGroup = "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n";
  const std::vector<Case> cases = {
      {"none", nullptr, nullptr, false},
      {"user", on, nullptr, true},
      {"system", nullptr, on, true},
      {"user hides system", hidden, on, false},
      {"user switched off", gnomeOff, nullptr, false},
      {"system hidden", nullptr, hidden, false},
      {"other group", otherGroup, nullptr, true},
  };
  // Each case gets fresh folders, so no entry carries over from one case to the next.
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string user = dir.file("user");
    const std::string system = dir.file("system");
    ASSERT_TRUE(MakeDirs(user, 0700) && MakeDirs(system, 0700));
    if (c.user) test::WriteAll(user + "/" + kAutostartFileName, c.user);
    if (c.system) test::WriteAll(system + "/" + kAutostartFileName, c.system);
    // A user entry decides over a system one: a hidden user entry turns off an active system
    // entry.
    EXPECT_EQ(AutostartActive(user, {system}), c.active) << c.name;
  }
}

// Sets an environment variable for one scope (this test starts no threads).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied, because the pointer getenv returns can change once setenv runs.
    if (const char* old = std::getenv(name)) m_old = old;
    ::setenv(name, value, 1);
  }
  // Restores the old value, or removes the variable if there was none.
  ~ScopedEnv() {
    if (m_old) ::setenv(m_name, m_old->c_str(), 1);
    else ::unsetenv(m_name);
  }

 private:
  // Only a pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(Autostart, DefaultFolderFollowsXdgConfigHome) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/tarvox-xdg");
    EXPECT_EQ(DefaultAutostartDir(), "/tmp/tarvox-xdg/autostart");
  }
  {
    // Relative and empty entries are skipped, which leaves two of the four.
    ScopedEnv dirs("XDG_CONFIG_DIRS", "/opt/xdg:relative::/etc/xdg");
    EXPECT_EQ(DefaultSystemAutostartDirs(),
              (std::vector<std::string>{"/opt/xdg/autostart", "/etc/xdg/autostart"}));
  }
  {
    // An empty XDG_CONFIG_DIRS falls back to /etc/xdg/autostart.
    ScopedEnv dirs("XDG_CONFIG_DIRS", "");
    EXPECT_EQ(DefaultSystemAutostartDirs(), std::vector<std::string>{"/etc/xdg/autostart"});
  }
  // A relative XDG_CONFIG_HOME is ignored in favour of HOME/.config. The two ScopedEnv objects
  // restore in reverse order at the end of the test.
  ScopedEnv xdg("XDG_CONFIG_HOME", "relative");
  ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(DefaultAutostartDir(), "/home/someone/.config/autostart");
}

}  // namespace
}  // namespace tarvox
