#pragma once

#include <windows.h>

namespace tarvox::win32 {

// Makes the process aware of each monitor's scale (where Windows offers it;
// the manifest says the same for the systems that read it).
void EnablePerMonitorDpi();

// The dots per inch of the monitor the window is on; 96 where unknown.
UINT WindowDpi(HWND window);

}  // namespace tarvox::win32
