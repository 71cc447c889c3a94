#pragma once

#include <windows.h>

#include <string>

namespace tarvox::win32 {

// A window's or control's text.
std::wstring WindowTextOf(HWND window);
// The same, UTF-8.
std::string WindowTextUtf8(HWND window);

// Tasks for a window's own thread, posted by any thread through a
// KitMailbox (mailbox.h): each runs when the window handles kKitTaskMessage,
// in the order posted. Once the window is detached (it is being destroyed),
// posts are refused and dropped.
constexpr UINT kKitTaskMessage = WM_APP + 0x301;

}  // namespace tarvox::win32
