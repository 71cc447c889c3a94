/*
 * Checks the text that describes the running system. DescribeOsRelease turns os-release contents
 * plus a bitness flag into one line, and LinuxPlatform reads the first os-release path that
 * exists. IsMachine64Bit classifies machine names, and DescribeWindowsVersion maps version fields
 * to a product name. Most cases are tables that pair an input with the exact expected string, and
 * each failure message names its row.
 */
#include <gtest/gtest.h>

#include "platform/linux/linuxplatform.h"
#include "platform/sysinfo.h"
#include "support/tempdir.h"

namespace tarvox {
namespace {

// Reads one os-release sample from the fixture directory whose path the build supplies as
// TARVOX_PLATFORM_FIXTURES.
std::string Fixture(const std::string& name) {
  return test::ReadAll(std::string(TARVOX_PLATFORM_FIXTURES) + "/os-release/" + name);
}

// Each row expects the description followed by ", 64-bit" or ", 32-bit" from system64. The escaped
// row expects quotes, a backslash, $ and backticks to come out as literal characters. An empty
// file still yields the bare "Linux".
TEST(DescribeOsRelease, NamesTheDistributionAndBitness) {
  const struct {
    const char* fixture;
    bool system64;
    const char* expected;
  } cases[] = {
      {"debian-12", true, "Debian GNU/Linux 12 (bookworm), 64-bit"},
      {"debian-12", false, "Debian GNU/Linux 12 (bookworm), 32-bit"},
      {"ubuntu-22.04", true, "Ubuntu 22.04.4 LTS, 64-bit"},
      {"alpine-3.19", true, "Alpine Linux v3.19, 64-bit"},
      // Without PRETTY_NAME: NAME and VERSION, each unquoted by its own rule.
      {"no-pretty-name", true, "Tarvox Linux 7 (Quiet \"Quokka\"), 64-bit"},
      {"escaped", true, "Lab \"Edition\" \\ 2024 $HOME `x`, 64-bit"},
      {"empty", true, "Linux, 64-bit"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DescribeOsRelease(Fixture(c.fixture), c.system64), c.expected) << c.fixture;
}

TEST(DescribeOsRelease, KeepsTheDescriptionOnOneLine) {
  // A tab and a carriage return inside the quoted value each become one space, so "A\tB\rC" reads
  // "A B C" and the description cannot span lines.
  EXPECT_EQ(DescribeOsRelease("PRETTY_NAME=\"A\tB\rC\"\n", true), "A B C, 64-bit");
}

TEST(LinuxSystemDescription, ReadsTheFirstOsReleaseThatExists) {
  test::TempDir dir;
  LinuxPlatformOptions o;
  // The first path names a file that was never created in the fresh temp dir, so the text must
  // come from the second path.
  o.osReleasePaths = {dir.file("missing"), std::string(TARVOX_PLATFORM_FIXTURES) + "/os-release/alpine-3.19"};
  LinuxPlatform platform(o);
  const std::string text = platform.SystemDescription();
  // rfind(..., 0) == 0 is a starts-with test. Only the prefix is compared because the bitness
  // suffix depends on the machine running the test.
  EXPECT_EQ(text.rfind("Alpine Linux v3.19, ", 0), 0u) << text;
}

TEST(IsMachine64Bit, KnowsTheCommonArchitectures) {
  for (const char* m : {"x86_64", "aarch64", "ppc64le", "s390x", "riscv64", "loongarch64"})
    EXPECT_TRUE(IsMachine64Bit(m)) << m;
  // An empty machine name counts as not 64-bit, like the listed 32-bit names.
  for (const char* m : {"i686", "i386", "armv7l", "armv6l", "mips", ""}) EXPECT_FALSE(IsMachine64Bit(m)) << m;
}

TEST(DescribeWindowsVersion, FollowsTheVersionTable) {
  // Builds a known version with platformId 2 and is64 defaulting to true. Rows that need another
  // platformId, the x64 processor flag or serverR2 copy the result and change that one field.
  auto v = [](unsigned major, unsigned minor, unsigned product, bool is64 = true) {
    WindowsVersion w;
    w.known = true;
    w.major = major;
    w.minor = minor;
    w.platformId = 2;
    w.productType = product;
    w.system64Bit = is64;
    return w;
  };
  // With platformId 1, version 4.0 is expected to name 95, while the same numbers with the default
  // platformId name NT 4.0.
  WindowsVersion win95 = v(4, 0, 1);
  win95.platformId = 1;
  WindowsVersion xp64 = v(5, 2, 1);
  xp64.x64Processor = true;
  WindowsVersion r2 = v(5, 2, 3);
  r2.serverR2 = true;
  // In this table the bitness suffix appears only from 6.0 upward. Unmatched pairs such as 6.4 or
  // 10.1 give "unknown OperatingSystem." with the suffix, while 11.0 and a default WindowsVersion
  // give it bare.
  const struct {
    WindowsVersion version;
    const char* expected;
  } cases[] = {
      {v(4, 0, 1), "Microsoft Windows NT 4.0"},
      {win95, "Microsoft Windows 95"},
      {v(4, 10, 1), "Microsoft Windows 98"},
      {v(4, 90, 1), "Microsoft Windows Me"},
      {v(5, 0, 1), "Microsoft Windows 2000"},
      {v(5, 1, 1), "Microsoft Windows XP"},
      {xp64, "Microsoft Windows XP Professional x64 Edition"},
      {v(5, 2, 3), "Microsoft Windows Server 2003"},
      {r2, "Microsoft Windows Server 2003 R2"},
      {v(6, 0, 1), "Microsoft Windows Vista, 64-bit"},
      {v(6, 0, 3), "Microsoft Windows Server 2008, 64-bit"},
      {v(6, 1, 1, false), "Microsoft Windows 7, 32-bit"},
      {v(6, 1, 2), "Microsoft Windows Server 2008 R2, 64-bit"},
      {v(6, 2, 1), "Microsoft Windows 8, 64-bit"},
      {v(6, 3, 3), "Microsoft Windows Server 2012 R2, 64-bit"},
      {v(6, 4, 1), "unknown OperatingSystem., 64-bit"},
      {v(10, 0, 1), "Microsoft Windows 10, 64-bit"},
      {v(10, 0, 3), "Microsoft Windows Server 2016 Technical Preview, 64-bit"},
      {v(10, 1, 1, false), "unknown OperatingSystem., 32-bit"},
      {v(11, 0, 1), "unknown OperatingSystem."},
      {WindowsVersion{}, "unknown OperatingSystem."},
  };
  // The message prints major.minor and the product type so a failing row can be found.
  for (const auto& c : cases)
    EXPECT_EQ(DescribeWindowsVersion(c.version), c.expected)
        << c.version.major << "." << c.version.minor << " type " << c.version.productType;
}

}  // namespace
}  // namespace tarvox
