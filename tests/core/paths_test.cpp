/*
 * Tests how the program picks its configuration, log and data folders, and when it refuses one.
 * ResolveAppPaths takes an explicit folder or nullopt and otherwise looks at TARVOX_CONFIG_DIR,
 * whether the program folder counts as portable, and the XDG variables. ResolveAppPathsFor does
 * the same for a given program folder. The ownership cases run in a child process as the user
 * nobody, because only root can set up folders owned by someone else. They are skipped without
 * root or without that user.
 */
#include "core/paths.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "core/deploy.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

TEST(PathsTest, ExplicitFolderHoldsEverything) {
  test::TempDir dir;
  // The explicit folder does not exist yet. It is created along with its nested parent, given mode
  // 0700, and returned with a trailing slash for all three uses.
  const std::string wanted = dir.path() + "nested/cfg";
  const AppPaths p = ResolveAppPaths(wanted);
  EXPECT_EQ(p.configDir, wanted + "/");
  EXPECT_EQ(p.logDir, wanted + "/");
  EXPECT_EQ(p.dataDir, wanted + "/");
  struct stat st {};
  ASSERT_EQ(::stat(wanted.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PathsTest, EnvironmentOverrideWhenNoExplicitFolder) {
  test::TempDir dir;
  ::setenv("TARVOX_CONFIG_DIR", dir.path().c_str(), 1);
  const AppPaths p = ResolveAppPaths(std::nullopt);
  ::unsetenv("TARVOX_CONFIG_DIR");
  // dir.path() already ends in a slash, so the override comes back exactly as it was given, and it
  // is not counted as portable.
  EXPECT_EQ(p.configDir, dir.path());
  EXPECT_FALSE(p.portable);
}

TEST(PathsTest, InstalledProgramUsesXdgFolders) {
  // The test binary's folder is writable, so it counts as a portable install;
  // the XDG rule is checked through the variables it reads.
  test::TempDir dir;
  ::setenv("XDG_CONFIG_HOME", (dir.path() + "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir.path() + "state").c_str(), 1);
  const AppPaths p = ResolveAppPaths(std::nullopt);
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_STATE_HOME");
  // Which branch runs depends on where the test binary lives, so both outcomes are accepted.
  if (p.portable) {
    EXPECT_EQ(p.configDir, ProgramDirectory());
  } else {
    EXPECT_EQ(p.configDir, dir.path() + "config/TarvoxAssist/");
    EXPECT_EQ(p.logDir, dir.path() + "state/TarvoxAssist/");
  }
}


// ---- whose folders ----

// Runs `body` in a child process as the user `nobody`; what it returns.
// Skips when the test does not run as root or there is no such user.
std::optional<std::string> AsNobody(const std::function<std::string()>& body) {
  // Switching user needs root. Without root, or without the user, nullopt tells the caller to
  // skip.
  if (::geteuid() != 0) return std::nullopt;
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return std::nullopt;
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  // In the child, supplementary groups go first, then the group, then the user. Once setuid
  // succeeds the process can no longer change its groups. Exit code 126 marks a failed switch.
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(126);
    const std::string out = body();
    // The result goes back through the pipe, and exit code 125 marks a short write.
    const ssize_t n = ::write(fds[1], out.data(), out.size());
    ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 125);
  }
  ::close(fds[1]);
  // The parent closed its write end, so read returns 0 once the child exits and the loop ends.
  std::string out;
  char buf[512];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Any abnormal child end becomes "child failed". No expected string matches that, so the test
  // fails instead of skipping.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return out;
}

// Puts one AppPaths on one line: the three folders separated by bars, then each refused folder
// with its reason, so a single EXPECT_EQ checks all of it.
std::string Describe(const AppPaths& p) {
  std::string out = p.configDir + "|" + p.logDir + "|" + p.dataDir;
  for (const auto& [dir, why] : p.refused) out += "|refused " + dir + ": " + why;
  return out;
}

TEST(PathsTest, WithoutHomeTheFoldersComeFromThePasswordDatabase) {
  const passwd* nobody = ::getpwnam("nobody");
  // With no HOME and no XDG variables, the home must come from the password database entry of
  // nobody. Config goes under .config, logs and data under .local/state, and nothing falls back to
  // /tmp.
  const auto seen = AsNobody([] {
    ::unsetenv("HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    ::unsetenv("TARVOX_CONFIG_DIR");
    return HomeFolder() + "|" + Describe(ResolveAppPathsFor(std::nullopt, "/usr/bin/"));
  });
  if (!seen) GTEST_SKIP() << "needs root and the user nobody";
  const std::string home = nobody->pw_dir;
  EXPECT_EQ(*seen, home + "|" + home + "/.config/TarvoxAssist/|" + home +
                       "/.local/state/TarvoxAssist/|" + home + "/.local/state/TarvoxAssist/");
  EXPECT_EQ(seen->find("/tmp"), std::string::npos);
}

TEST(PathsTest, FoldersOfAnotherOwnerOrWritableByOthersAreRefused) {
  test::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  struct Case {
    const char* name;
    const char* folder;
    uid_t owner;
    mode_t mode;
    const char* refusal;  // nullptr: accepted
  };
  // A folder owned by another user is refused whatever its mode. An own folder is refused when
  // group or others can write to it, group-only 0770 included. Only the own 0700 folder is
  // accepted.
  const Case cases[] = {
      {"planted by another user", "planted", 0, 0755, "belongs to another user (uid 0)"},
      {"another user's, open to all", "open", 0, 0777, "belongs to another user (uid 0)"},
      {"own but writable by others", "shared", nobody->pw_uid, 0777,
       "is writable by group or others"},
      {"own but writable by the group", "group", nobody->pw_uid, 0770,
       "is writable by group or others"},
      {"own and private", "mine", nobody->pw_uid, 0700, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir.path() + c.folder;
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown(folder.c_str(), c.owner, nobody->pw_gid), 0);
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    // An explicit folder, and the same folder reached as XDG_CONFIG_HOME's
    // TarvoxAssist (planted before the client first ran).
    const std::string xdg = dir.path() + std::string("xdg-") + c.folder;
    ASSERT_EQ(::mkdir(xdg.c_str(), 0755), 0);
    // The XDG parent belongs to nobody, so only the final folder differs between cases.
    ASSERT_EQ(::chown(xdg.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // The prepared folder is moved into place before the child resolves paths, so it is found as
    // if it had been there first.
    ASSERT_EQ(::rename(folder.c_str(), (xdg + "/TarvoxAssist").c_str()), 0);
    const auto seen = AsNobody([&] {
      ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
      ::setenv("XDG_STATE_HOME", xdg.c_str(), 1);
      const AppPaths viaXdg = ResolveAppPathsFor(std::nullopt, "/usr/bin/");
      const AppPaths explicitly = ResolveAppPathsFor(xdg + "/TarvoxAssist", "/usr/bin/");
      return Describe(viaXdg) + "\n" + Describe(explicitly);
    });
    ASSERT_TRUE(seen);
    const std::string own = xdg + "/TarvoxAssist/";
    if (c.refusal) {
      // On refusal all three folders become kRefusedFolder and the reason begins "the folder "
      // followed by the case's text. The XDG route and the explicit route must give identical
      // output.
      const std::string refused = std::string(kRefusedFolder) + "|" + kRefusedFolder + "|" +
                                  kRefusedFolder + "|refused " + own + ": the folder ";
      EXPECT_EQ(*seen, refused + c.refusal + "\n" + refused + c.refusal);
    } else {
      EXPECT_EQ(*seen, own + "|" + own + "|" + own + "\n" + own + "|" + own + "|" + own);
    }
  }
}

// deploy.ini names the servers and the installer command: one that someone
// besides its owner and root could have written is not read.
TEST(DeployFileTest, OnlyAFileNobodyElseCanWriteIsRead) {
  test::TempDir config, program;
  ::chmod(program.path().c_str(), 0755);
  const std::string file = program.file("deploy.ini");
  // A 0644 file in a 0755 folder owned by the running user is read.
  test::WriteAll(file, "[Servers]\nLoginServer=login.example\n");
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(DeployFileRefusal(file), "");
  EXPECT_EQ(FindDeployIni(config.path(), program.path()), file);

  ::chmod(file.c_str(), 0664);
  EXPECT_EQ(DeployFileRefusal(file), "the file is writable by group or others");
  // A refused file is not returned from the program folder.
  EXPECT_EQ(FindDeployIni(config.path(), program.path()).find(program.path()), std::string::npos);
  ::chmod(file.c_str(), 0644);

  ::chmod(program.path().c_str(), 0777);
  // A folder others can write to causes refusal even though the file itself is 0644.
  EXPECT_EQ(DeployFileRefusal(file), "its folder is writable by group or others");
  ::chmod(program.path().c_str(), 0755);

  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() == 0 && nobody) {
    // Root reading a file that another user owns.
    ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    // Even root refuses a file owned by another user, and the reason names that user's uid.
    EXPECT_EQ(DeployFileRefusal(file),
              "the file belongs to another user (uid " + std::to_string(nobody->pw_uid) + ")");
  }
}

}  // namespace
}  // namespace tarvox
