/*
 * Tests the two ways a password reaches the program: the first line of a file the user names, and
 * an environment variable that is read once and then removed. ReadPasswordFile gives a result that
 * tests false on refusal and, when given a string pointer, fills it with a sentence giving the
 * reason.
 */
#include "core/passwordsource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace tarvox {
namespace {

using test::TempDir;
using test::WriteAll;

TEST(ReadPasswordFile, FirstLineOfARegularFile) {
  TempDir dir;
  struct Case {
    std::string content;
    std::string expected;
  };
  // Only the line break ends the password. CR LF is removed whole, spaces at either end are kept,
  // and a 4096-character line is still accepted.
  const std::vector<Case> cases = {
      {"s3cret\n", "s3cret"},
      {"s3cret", "s3cret"},
      {"s3cret\r\nsecond line\n", "s3cret"},
      {" spaced pw \n", " spaced pw "},
      {std::string(4096, 'p') + "\n", std::string(4096, 'p')},
  };
  for (const Case& c : cases) {
    WriteAll(dir.file("pw"), c.content);
    std::string why;
    EXPECT_EQ(ReadPasswordFile(dir.file("pw"), &why), c.expected) << why;
  }
  // A link to the file is the user's own choice.
  ASSERT_EQ(::symlink(dir.file("pw").c_str(), dir.file("link").c_str()), 0);
  // A null reason pointer is accepted.
  EXPECT_TRUE(ReadPasswordFile(dir.file("link"), nullptr));
}

// Each is refused at once with a sentence naming the file: no endless read
// of a device, no silent empty password.
TEST(ReadPasswordFile, RefusesWhatIsNoPasswordFile) {
  TempDir dir;
  WriteAll(dir.file("empty"), "");
  WriteAll(dir.file("blank-line"), "\nsecond\n");
  // 5000 bytes with no line break must be refused as too long, while 4096 characters followed by a
  // newline passed above.
  WriteAll(dir.file("long"), std::string(5000, 'x'));
  // A FIFO would block a plain open and read, so it has to be refused by its type.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"/dev/zero", "not a regular file"}, {dir.file("missing"), "no such file"},
      {dir.path(), "not a regular file"},  {dir.file("fifo"), "not a regular file"},
      {dir.file("empty"), "empty"},        {dir.file("blank-line"), "empty"},
      {dir.file("long"), "too long"},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(ReadPasswordFile(c.path, &why)) << c.path;
    // The reason quotes the path in single quotes.
    EXPECT_NE(why.find("'" + c.path + "'"), std::string::npos) << why;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

TEST(TakePasswordFromEnvironment, TakesItOutOfTheEnvironment) {
  ::setenv(kPasswordVariable, "from-env", 1);
  // Once taken, the variable is gone, so a second call finds nothing.
  EXPECT_EQ(TakePasswordFromEnvironment(), "from-env");
  EXPECT_EQ(std::getenv(kPasswordVariable), nullptr);
  EXPECT_FALSE(TakePasswordFromEnvironment());
  ::setenv(kPasswordVariable, "", 1);
  // An empty value counts as no password but is still removed.
  EXPECT_FALSE(TakePasswordFromEnvironment());
  EXPECT_EQ(std::getenv(kPasswordVariable), nullptr);
}

}  // namespace
}  // namespace tarvox
