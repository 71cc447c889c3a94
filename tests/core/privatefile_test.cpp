/*
 * Tests the helpers that read and replace small private files, hold an exclusive lock file, and
 * wrap system calls for folders, removal, the program path and random bytes. ReadPrivateFile takes
 * a size limit and reports why it failed through a FileProblem. ReplacePrivateFile writes a whole
 * new content with a given mode.
 */
#include "core/privatefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/systemfiles.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::TempDir;

TEST(PrivateFile, ReplaceThenReadRoundTrips) {
  TempDir dir;
  const std::string path = dir.file("Config.ini");
  // The problem starts at a different value, so the Missing check shows that the read really set
  // it.
  FileProblem problem = FileProblem::Unreadable;
  EXPECT_FALSE(ReadPrivateFile(path, 1024, &problem));
  EXPECT_EQ(problem, FileProblem::Missing);

  const std::string first = "[Setting]\r\nUserName=张三\r\n";
  ASSERT_TRUE(ReplacePrivateFile(path, first, kPrivateFileMode, &problem));
  // value_or puts a visible marker in place of a failed read, so a failure prints clearly.
  EXPECT_EQ(ReadPrivateFile(path, 1024, &problem).value_or("<none>"), first);
  // Replaced whole, also by a shorter text, and no temporary file stays.
  ASSERT_TRUE(ReplacePrivateFile(path, "x", kPrivateFileMode, &problem));
  EXPECT_EQ(ReadPrivateFile(path, 1024, &problem).value_or("<none>"), "x");
  // Only Config.ini is left in the folder, so replacing leaves no temporary file behind.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(PrivateFile, RefusesFoldersAndGiants) {
  TempDir dir;
  ASSERT_TRUE(sys::MakeDir(dir.file("sub"), kPrivateFolderMode));
  FileProblem problem = FileProblem::None;
  EXPECT_FALSE(ReadPrivateFile(dir.file("sub"), 1024, &problem));
  // Reading a folder fails with some problem, while replacing onto a folder reports NotRegular
  // specifically.
  EXPECT_NE(problem, FileProblem::None);
  EXPECT_FALSE(ReplacePrivateFile(dir.file("sub"), "x", kPrivateFileMode, &problem));
  EXPECT_EQ(problem, FileProblem::NotRegular);

  // 2048 bytes can be written, but a read limited to 1024 reports TooLarge.
  ASSERT_TRUE(ReplacePrivateFile(dir.file("big"), std::string(2048, 'a'), kPrivateFileMode,
                                 &problem));
  EXPECT_FALSE(ReadPrivateFile(dir.file("big"), 1024, &problem));
  EXPECT_EQ(problem, FileProblem::TooLarge);
}

TEST(PrivateFile, ExclusiveLockIsHeldUntilReleased) {
  TempDir dir;
  const std::string path = dir.file("TarvoxAssist.lock");
  bool elsewhere = false;
  {
    // While the first lock is held, a second try fails and reports elsewhere. Leaving the block
    // destroys the first lock, which lets the next try succeed.
    auto first = ExclusiveFileLock::TryAcquire(path, &elsewhere);
    ASSERT_TRUE(first);
    EXPECT_FALSE(ExclusiveFileLock::TryAcquire(path, &elsewhere));
    EXPECT_TRUE(elsewhere);
  }
  EXPECT_TRUE(ExclusiveFileLock::TryAcquire(path, &elsewhere));
  EXPECT_FALSE(elsewhere);
}

TEST(SystemFiles, FoldersAndRemoval) {
  TempDir dir;
  EXPECT_TRUE(sys::IsUsableDirectory(dir.path()));
  EXPECT_FALSE(sys::IsDirectory(dir.file("missing")));
  ASSERT_TRUE(ReplacePrivateFile(dir.file("f"), "x", kPrivateFileMode, nullptr));
  EXPECT_TRUE(sys::RemoveFile(dir.file("f")));
  // Removing a file that is already gone counts as success.
  EXPECT_TRUE(sys::RemoveFile(dir.file("f")));  // nothing there is success
  EXPECT_FALSE(sys::ProgramPath().empty());
  unsigned char a[16] = {}, b[16] = {};
  ASSERT_TRUE(sys::RandomBytes(a, sizeof a));
  ASSERT_TRUE(sys::RandomBytes(b, sizeof b));
  // Two 16-byte draws are expected to differ.
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 16), std::string(reinterpret_cast<char*>(b), 16));
}

}  // namespace
}  // namespace tarvox
