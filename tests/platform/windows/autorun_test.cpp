/*
 * Exercises WindowsPlatform's auto-start setting against the Run keys named by options.runKeys.
 * Turning it on writes a value holding the quoted program path, turning it off removes it, and
 * AutoRunEnabled reads the state back. SetMachineValue plants a machine-wide value to check that
 * such a value counts as enabled and is removed too.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/windows/winplatform.h"

namespace tarvox {
namespace {

// Returns false when the machine-wide key cannot be created or written, and the caller then skips
// that part. The byte size includes the terminating null, as REG_SZ data needs.
bool SetMachineValue(const RunKeys& keys, const wchar_t* text) {
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, keys.key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
    return false;
  const bool ok = ::RegSetValueExW(key, keys.valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return ok;
}

// The Run keys of this test run's own Wine prefix (Wine never starts them).
TEST(AutoRun, RunValueNamesTheQuotedProgramAndOffCleansBothKeys) {
  WindowsPlatformOptions options;
  options.programPath = "C:\\Program Files\\Tarvox Assist\\tarvoxassist.exe";
  WindowsPlatform platform(options);
  // Starting from off makes the test independent of anything an earlier run left behind.
  ASSERT_TRUE(platform.SetAutoRun(false));
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(false));

  ASSERT_TRUE(platform.SetAutoRun(true));
  EXPECT_EQ(RunValueText(options.runKeys),
            std::optional<std::wstring>(L"\"C:\\Program Files\\Tarvox Assist\\tarvoxassist.exe\""));
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(true));

  ASSERT_TRUE(platform.SetAutoRun(false));
  EXPECT_EQ(RunValueText(options.runKeys), std::nullopt);
  EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(false));

  // A value for every user (an older install) counts, and "off" removes it
  // too, where the rights allow.
  if (SetMachineValue(options.runKeys, L"\"C:\\old\\tarvoxassist.exe\"")) {
    EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(true));
    ASSERT_TRUE(platform.SetAutoRun(false));
    EXPECT_EQ(platform.AutoRunEnabled(), std::optional<bool>(false));
  }

  WindowsPlatformOptions quoted = options;
  // A double quote in the path would end the quoted program name early and let the rest read as
  // another program. The expected result is a refusal with no Run value written.
  quoted.programPath = "C:\\a\" \"C:\\evil.exe";
  EXPECT_FALSE(WindowsPlatform(quoted).SetAutoRun(true));
  EXPECT_EQ(RunValueText(options.runKeys), std::nullopt);
}

}  // namespace
}  // namespace tarvox
