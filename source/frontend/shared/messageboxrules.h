#pragma once

// The message box's rules every front end shares: its styles, results and
// control ids, the button row of a style and the box's size from the extent
// of its text. Free of any window.

#include <array>
#include <vector>

namespace tarvox {

// Message-box styles: the low four bits choose the buttons, the next four the
// icon.
enum MessageBoxStyle : int {
  kMbOk = 0,
  kMbOkCancel = 1,
  kMbAbortRetryIgnore = 2,
  kMbYesNoCancel = 3,
  kMbYesNo = 4,
  kMbRetryCancel = 5,
  kMbIconError = 16,
  kMbIconQuestion = 32,
  kMbIconWarning = 48,
  kMbIconInformation = 64,
};

// Results; 0 means the box closed without one.
enum MessageBoxResult : int {
  kIdNone = 0,
  kIdOk = 1,
  kIdCancel = 2,
  kIdAbort = 3,
  kIdRetry = 4,
  kIdIgnore = 5,
  kIdYes = 6,
  kIdNo = 7,
};

// Control ids of the message box.
enum MessageBoxControl : int {
  kMbIconField = 229,
  kMbTextField = 227,
  kMbButtonOk = 211,
  kMbButtonCancel = 212,
  kMbButtonYes = 213,
  kMbButtonNo = 214,
  kMbButtonAbort = 215,
  kMbButtonRetry = 216,
  kMbButtonIgnore = 217,
  kMbButtonContinue = 218,
  kMbOptionFirst = 220,
  kMbOptionSecond = 219,
};

enum class MessageBoxIcon { Error, Question, Warning, Information };

// The buttons in the order of the box's list, with the result each gives.
struct MessageBoxButtonSpec {
  int id;
  int result;
};
inline constexpr std::array<MessageBoxButtonSpec, 8> kMessageBoxButtons = {{
    {kMbButtonOk, kIdOk},
    {kMbButtonCancel, kIdCancel},
    {kMbButtonAbort, kIdAbort},
    {kMbButtonRetry, kIdRetry},
    {kMbButtonIgnore, kIdIgnore},
    {kMbButtonYes, kIdYes},
    {kMbButtonNo, kIdNo},
    {kMbButtonContinue, kIdNone},
}};
// The orange and the blue buttons.
inline constexpr std::array<int, 4> kMessageBoxFirstGroup = {kMbButtonOk, kMbButtonAbort,
                                                             kMbButtonRetry, kMbButtonYes};
inline constexpr std::array<int, 4> kMessageBoxSecondGroup = {kMbButtonCancel, kMbButtonIgnore,
                                                              kMbButtonContinue, kMbButtonNo};
// The dialog resource of the box.
inline constexpr int kMessageBoxDialogId = 202;
// The least height the text is given.
inline constexpr int kMessageBoxMinTextHeight = 32;

// The text's and the window's size (frame included) from the one-line extent
// of the text, the number of "\n" in it and the number of option texts shown.
struct MessageBoxExtent {
  int textWidth;   // tw
  int textHeight;  // th
  int width;
  int height;
};
MessageBoxExtent ComputeMessageBoxExtent(int textWidth, int textHeight, int newlineCount,
                                         int optionCount);

// Control ids of the button row, left to right (empty above style 5).
std::vector<int> MessageBoxButtonRow(int style);
// Client x of the row's first button; -1 when the row is empty.
int MessageBoxFirstButtonX(int style, int windowWidth, int buttonWidth);
// The result of Escape or of the frame's close button.
int MessageBoxEscapeResult(int style);
MessageBoxIcon MessageBoxIconForStyle(int style);
// The result a button gives (kIdNone for the continue button).
int MessageBoxButtonResult(int controlId);

}  // namespace tarvox
