#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tarvox::win32::testing {

// Runs `script` once the modal loop that `show` starts on this thread has
// put up its first visible dialog, with that dialog. The script drives it by
// messages, as a user's keys and clicks would, and must end it (or the loop
// never returns). Returns what `show` returned.
INT_PTR DriveModal(const std::function<INT_PTR()>& show,
                   const std::function<void(HWND dialog)>& script);

// Runs this thread's messages until `done` holds (checked before each).
void PumpUntil(const std::function<bool()>& done);

// The text of a control, UTF-8.
std::string ControlText(HWND dialog, int id);
void SetControlText(HWND dialog, int id, const std::string& utf8);
// A click of a button, as the user gives it.
void Click(HWND dialog, int id);

}  // namespace tarvox::win32::testing
