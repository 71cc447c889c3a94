/*
 * Tests FileCredentialStore against two problems at its path. A symbolic link at the store's path
 * must make both Load and Store fail. It must also leave the link, its target's contents and its
 * target's mode as they were, and put a notice naming the path in the log. Two forked processes
 * each storing 50 names into one file must lose none of them, which a fresh store checks by
 * loading all 100.
 */
#include "core/credstore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/logcapture.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::ReadAll;
using test::TempDir;
using test::WriteAll;

// A link planted where the password file should be: no password is written
// into its target, its target's mode is not touched, and nothing is read
// from it.
TEST(FileCredentialStoreTest, PlantedLinkIsNeitherFollowedNorReplaced) {
  TempDir dir;
  test::LogCapture log;
  const std::string target = dir.file("victim");
  WriteAll(target, "alice\tdGhlaXJz\n");  // "theirs"
  // A mode the store would not choose itself, so a chmod done through the link would show up in
  // the mode check below.
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  FileCredentialStore store(dir.file("credentials"));
  ASSERT_EQ(::symlink(target.c_str(), store.path().c_str()), 0);

  EXPECT_FALSE(store.Load("alice"));
  EXPECT_FALSE(store.Store("alice", "s3cret"));

  EXPECT_EQ(ReadAll(target), "alice\tdGhlaXJz\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // This uses lstat rather than stat, because the path must still be the link itself and not a
  // regular file put in its place.
  ASSERT_EQ(::lstat(store.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(log.text().find("cannot use '" + store.path() + "'"), std::string::npos);
}

TEST(FileCredentialStoreTest, TwoProcessesStoringKeepBothPasswords) {
  TempDir dir;
  const std::string path = dir.file("credentials");
  std::vector<pid_t> children;
  for (const char* prefix : {"a", "b"}) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FileCredentialStore store(path);
      bool ok = true;
      // The Store call comes before && ok, so one failed Store does not skip the remaining ones.
      for (int i = 0; i < 50; ++i)
        ok = store.Store(prefix + std::to_string(i), "pw" + std::to_string(i)) && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  FileCredentialStore store(path);
  std::string missing;
  for (const char* prefix : {"a", "b"})
    for (int i = 0; i < 50; ++i)
      if (store.Load(prefix + std::to_string(i)) != "pw" + std::to_string(i))
        missing += std::string(" ") + prefix + std::to_string(i);
  EXPECT_EQ(missing, "");
}

}  // namespace
}  // namespace tarvox
