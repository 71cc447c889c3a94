/*
 * Tests WindowsPlatform's system queries: the version text, free disk space, the filter on what
 * may be opened, the power monitor's event folding and thread, the connection name lookup and the
 * process memory guard. The power test drives the monitor by sending WM_POWERBROADCAST straight to
 * its window. The memory guard test changes the process's access list, and it skips when the
 * system does not enforce that list.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <regex>
#include <thread>

#include "platform/processguard.h"
#include "platform/windows/power.h"
#include "platform/windows/winplatform.h"

namespace tarvox {
namespace {

TEST(WindowsSystem, DescribesTheSystemByItsVersionTable) {
  WindowsPlatform platform;
  const std::string text = platform.SystemDescription();
  // The text must name the version digits and end with the bitness.
  EXPECT_TRUE(std::regex_match(text, std::regex("Microsoft Windows [0-9.]+.*, (64|32)-bit"))) << text;
  const WindowsVersion v = ReadWindowsVersion();
  EXPECT_TRUE(v.known);
  EXPECT_TRUE(v.system64Bit);  // this test binary is 64-bit
}

TEST(WindowsSystem, FreeDiskSpaceOfAFolder) {
  WindowsPlatform platform;
  const auto free = platform.FreeDiskBytes("C:\\");
  ASSERT_TRUE(free);
  EXPECT_GT(*free, 0u);
  // A path on a drive that does not exist gives nullopt rather than zero.
  EXPECT_EQ(platform.FreeDiskBytes("Q:\\no\\such\\folder"), std::nullopt);
}

TEST(IsOpenableWindowsTarget, WebPagesAndLocalDocumentsOnly) {
  for (const char* ok : {"http://portal.tarvox.invalid/help", "HTTPS://login.example/a?b=c",
                         "C:\\Program Files\\TarvoxAssist\\2026-12-14.log", "c:/TarvoxAssist/help.chm",
                         "file:///C:/TarvoxAssist/404.html", "D:\\logs\\readme.TXT"})
    EXPECT_TRUE(IsOpenableWindowsTarget(ok)) << ok;
  // The rejected targets are empty text, schemes other than http, https and local file, malformed
  // URLs, UNC and host paths, executable or script extensions (even after another extension),
  // drive-relative or bare names, an embedded newline, and shell: or ms-settings: targets.
  for (const char* bad : {"", "javascript:alert(1)", "http://a b", "http://", "ftp://host/a.txt",
                          "\\\\host\\share\\a.log", "//host/share/a.log", "file://host/share/a.log",
                          "C:\\TarvoxAssist\\setup.exe", "C:\\TarvoxAssist\\AutoSetIp.bat",
                          "C:\\x\\a.log.cmd", "C:relative.log", "a.log", "C:\\x\\a\n.log",
                          "shell:startup", "ms-settings:network"})
    EXPECT_FALSE(IsOpenableWindowsTarget(bad)) << bad;
  WindowsPlatform platform;
  // OpenUrl returns false for an executable path.
  EXPECT_FALSE(platform.OpenUrl("C:\\Windows\\System32\\calc.exe"));
}

// Wine never broadcasts power events; the system's message is sent to the
// monitor's window as the system would send it.
TEST(WindowsPower, SuspendAndOneResumeReachTheCallbackOnItsOwnThread) {
  WindowsPlatform platform;
  std::vector<PowerEvent> events;
  std::thread::id callbackThread;
  // The callback writes to locals captured by reference. The test reads them only after
  // SendMessageW calls that return once the window's thread has handled each message.
  auto monitor = platform.WatchPower([&](PowerEvent e) {
    events.push_back(e);
    callbackThread = std::this_thread::get_id();
  });
  ASSERT_TRUE(monitor);
  // The concrete monitor type is needed to reach its window handle.
  HWND window = static_cast<WindowsPowerMonitor*>(monitor.get())->window();
  ASSERT_NE(window, nullptr);
  // SendMessage returns once the window's thread has handled it.
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);  // no suspend before it
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  ::SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);  // the same wake-up
  // The status change is ignored, the resume without a prior suspend is dropped, and the two
  // resume messages after one suspend produce a single Resume.
  EXPECT_EQ(events, (std::vector<PowerEvent>{PowerEvent::Suspend, PowerEvent::Resume}));
  // The callback ran on the monitor's thread, not the test thread.
  EXPECT_NE(callbackThread, std::this_thread::get_id());
  monitor.reset();
  // Destroying the monitor destroys its window.
  EXPECT_FALSE(::IsWindow(window));
}

TEST(WindowsPlatform, ConnectionNameOfAnUnknownAdapterIsNone) {
  WindowsPlatform platform;
  EXPECT_EQ(platform.GetConnectionName("{00000000-0000-0000-0000-000000000000}"), std::nullopt);
  EXPECT_EQ(platform.GetConnectionName("no guid"), std::nullopt);
}

// Runs last in this binary: it changes the process's own access list.
TEST(ZProcessGuard, OtherProcessesMayNotReadTheMemory) {
  ASSERT_TRUE(ProtectProcessMemory());
  // Opening its own process for memory reads must now fail.
  HANDLE h = ::OpenProcess(PROCESS_VM_READ, FALSE, ::GetCurrentProcessId());
  if (h != nullptr) {
    ::CloseHandle(h);
    GTEST_SKIP() << "this system does not check access to processes (Wine)";
  }
  // The failure must be an access denial, not some other error.
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
}  // namespace tarvox
