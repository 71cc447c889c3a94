#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarvox::win32 {

// What a kit message box asks. The type is MessageBoxW's: the low four bits
// choose the buttons, the next four the icon. An empty caption means
// "温馨提示".
struct KitMessageBoxRequest {
  std::string text;     // UTF-8
  std::string caption;  // UTF-8
  UINT type = MB_OK;
  std::string optionFirst;   // check box 220, shown when not empty
  std::string optionSecond;  // check box 219, shown when not empty
  bool optionFirstChecked = false;
  bool optionSecondChecked = false;
};

// How it was answered: IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES or
// IDNO (0 when it closed without one) and the options read back when a
// button closed it.
struct KitMessageBoxAnswer {
  int result = 0;
  bool optionFirst = false;
  bool optionSecond = false;
};

// The client's message box (dialog 202) in the kit's look, modal to owner, on
// the calling thread (which runs its own modal loop). Escape and the close
// button answer by the type: IDOK for MB_OK, IDABORT for abort/retry/ignore,
// IDNO for yes/no, IDCANCEL otherwise.
KitMessageBoxAnswer RunKitMessageBox(HWND owner, const KitMessageBoxRequest& request);

// MessageBoxW's shape for the kit's box.
int KitMessageBox(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                  UINT type);

// ---- Test hook: answers handed out in place of showing a box -----------------

// Oldest first, to every call above from any thread. Thread-safe.
void QueueKitMessageBoxAnswer(const KitMessageBoxAnswer& answer);
void QueueKitMessageBoxAnswer(int result);
void ClearKitMessageBoxAnswers();
// The questions answered from the queue so far, oldest first (caption filled
// in); taking them clears the record.
std::vector<KitMessageBoxRequest> TakeKitMessageBoxQuestions();

}  // namespace tarvox::win32
