#pragma once

#include <windows.h>

#include <string>

namespace tarvox::win32 {

// A window's or control's text.
std::wstring WindowTextOf(HWND window);
// The same, UTF-8.
std::string WindowTextUtf8(HWND window);

// Tasks for a window's own thread, posted by any thread: each runs when the
// window handles kKitTaskMessage (RunKitTask), in the order posted. Once the
// window is detached (it is being destroyed), posts are refused and dropped.
constexpr UINT kKitTaskMessage = WM_APP + 0x301;
void RunKitTask(LPARAM task);

}  // namespace tarvox::win32
