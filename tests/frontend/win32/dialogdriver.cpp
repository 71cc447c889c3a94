/*
 * Lets tests drive modal dialogs from inside their own modal loop. DriveModal records the script
 * and starts a 10 ms thread timer, then calls `show`. The modal loop that `show` starts dispatches
 * that timer. The first tick that finds a visible dialog on this thread stops the timer, clears
 * the pending state and runs the script with that dialog. The other helpers act on a dialog's
 * controls by id through ordinary messages.
 */
#include "frontend/win32/dialogdriver.h"

#include "core/windows/widetext.h"
#include "frontend/win32/kit/windowtext.h"

namespace tarvox::win32::testing {

namespace {

struct Pending {
  const std::function<void(HWND)>* script = nullptr;
  UINT_PTR timer = 0;
};
// There is one slot, so only one DriveModal can be waiting for its dialog at a time.
Pending g_pending;  // the UI thread's only, one modal loop at a time

BOOL CALLBACK findDialog(HWND window, LPARAM found) {
  wchar_t cls[16] = {};
  GetClassNameW(window, cls, 16);
  // "#32770" is the system class of dialog boxes. Only visible ones count, so a dialog still being
  // created is skipped until a later tick.
  if (lstrcmpW(cls, L"#32770") == 0 && IsWindowVisible(window)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD) {
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), findDialog, reinterpret_cast<LPARAM>(&dialog));
  if (dialog == nullptr || g_pending.script == nullptr) return;  // not up yet: next tick
  KillTimer(nullptr, g_pending.timer);
  const std::function<void(HWND)>* script = g_pending.script;
  // The state is cleared before the script runs. A script that starts another DriveModal can then
  // install its own state without it being wiped afterwards by this one.
  g_pending = {};
  (*script)(dialog);
}

}  // namespace

INT_PTR DriveModal(const std::function<INT_PTR()>& show,
                   const std::function<void(HWND dialog)>& script) {
  g_pending.script = &script;
  g_pending.timer = SetTimer(nullptr, 0, 10, onTimer);
  const INT_PTR result = show();
  // This covers a `show` that returned before any dialog appeared, where the timer would otherwise
  // keep firing.
  if (g_pending.timer != 0) KillTimer(nullptr, g_pending.timer);
  g_pending = {};
  return result;
}

void PumpUntil(const std::function<bool()>& done) {
  MSG msg;
  // `done` is checked before each wait. GetMessageW returns 0 on WM_QUIT and -1 on error, and
  // either ends the loop.
  while (!done() && GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::string ControlText(HWND dialog, int id) { return WindowTextUtf8(GetDlgItem(dialog, id)); }

void SetControlText(HWND dialog, int id, const std::string& utf8) {
  SetDlgItemTextW(dialog, id, Widen(utf8).c_str());
}

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

}  // namespace tarvox::win32::testing
