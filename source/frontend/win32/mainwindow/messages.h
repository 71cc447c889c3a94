#pragma once

// The main window's own window messages and window-menu commands.
#include <windows.h>

namespace tarvox::win32 {

// An engine result: wParam the result code, lParam its value.
inline constexpr UINT kMsgResult = WM_APP + 1;
// The window is on screen: the engine threads start.
inline constexpr UINT kMsgStartEngine = WM_APP + 3;
// The window ends without asking (the Windows session ends).
inline constexpr UINT kMsgEndNow = WM_APP + 4;

// Items the window adds to its window menu (system commands).
enum WindowMenuCommand : int {
  kSysAbout = 16,
  kSysSettings = 17,
  kSysHelp = 18,
  kSysCheckUpdate = 19,
  kSysDetect = 20,
  kSysPing = 21,
  kSysOpenLog = 23,
  kSysAccountInfo = 25,
  kSysGameLine = 26,
  kSysStatusRow = 27,
};

}  // namespace tarvox::win32
