#pragma once

#include <windows.h>

namespace tarvox::win32 {

// The property that marks the client's main window; its value is 1. A second
// start of the program looks for it and hands over to the window it finds.
inline constexpr wchar_t kInstanceMarker[] = L"TarvoxAssist-8BDAA526-CBE4-4797-8D3E-E63C8D362894";

// The show/hide command a second start sends.
inline constexpr WPARAM kShowHideCommand = 32771;

void MarkInstance(HWND window);
void UnmarkInstance(HWND window);

// The first top-level window of the desktop whose marker is 1; null when none.
HWND FindRunningInstance();

// A running instance was found and told to show or hide its window: the
// caller ends. False when there is none (or it does not answer).
bool HandOverToRunningInstance();

}  // namespace tarvox::win32
