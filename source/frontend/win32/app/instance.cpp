#include "frontend/win32/app/instance.h"

#include "core/log.h"

namespace tarvox::win32 {
namespace {

BOOL CALLBACK FindMarked(HWND window, LPARAM found) {
  if (reinterpret_cast<UINT_PTR>(GetPropW(window, kInstanceMarker)) != 1) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// Long enough for a busy window to answer; a hung one does not keep the new
// start waiting for ever.
constexpr UINT kHandOverTimeoutMs = 10000;

}  // namespace

void MarkInstance(HWND window) { SetPropW(window, kInstanceMarker, reinterpret_cast<HANDLE>(1)); }

void UnmarkInstance(HWND window) { RemovePropW(window, kInstanceMarker); }

HWND FindRunningInstance() {
  HWND found = nullptr;
  EnumWindows(FindMarked, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool HandOverToRunningInstance() {
  const HWND running = FindRunningInstance();
  if (running == nullptr) return false;
  DWORD_PTR result = 0;
  // The running window may come to the front: this process allows it.
  DWORD pid = 0;
  GetWindowThreadProcessId(running, &pid);
  AllowSetForegroundWindow(pid);
  if (SendMessageTimeoutW(running, WM_COMMAND, kShowHideCommand, 0, SMTO_ABORTIFHUNG,
                          kHandOverTimeoutMs, &result) == 0) {
    WriteLog(0, kLogWarn, "InitInstance: the running client does not answer (%lu)",
             GetLastError());
  }
  return true;
}

}  // namespace tarvox::win32
