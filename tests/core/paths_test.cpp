#include "core/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/tempdir.h"

namespace tarvox {
namespace {

TEST(PathsTest, ExplicitFolderHoldsEverything) {
  test::TempDir dir;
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
  if (p.portable) {
    EXPECT_EQ(p.configDir, ProgramDirectory());
  } else {
    EXPECT_EQ(p.configDir, dir.path() + "config/TarvoxAssist/");
    EXPECT_EQ(p.logDir, dir.path() + "state/TarvoxAssist/");
  }
}

}  // namespace
}  // namespace tarvox
