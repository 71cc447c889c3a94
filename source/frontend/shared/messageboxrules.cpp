/*
 * Pure rules of the message box, with no state. The style's low four bits (style & 0x0F) choose
 * the button row, its first button's x and the Escape result, and the next four (style & 0xF0)
 * choose the icon. ComputeMessageBoxExtent sizes the text and the window from the text's one-line
 * extent.
 */
#include "frontend/shared/messageboxrules.h"

namespace tarvox {

namespace {

constexpr int kMinTextWidth = 200;
constexpr int kMaxTextWidth = 500;
constexpr int kHeightPerNewline = 6;
constexpr int kWidthExtra = 100;
constexpr int kHeightExtra = 155;
constexpr int kHeightPerOption = 18;

}  // namespace

MessageBoxExtent ComputeMessageBoxExtent(int textWidth, int textHeight, int newlineCount,
                                         int optionCount) {
  int tw = textWidth;
  int th = textHeight;
  if (tw < kMinTextWidth) {
    tw = kMinTextWidth;
  } else if (tw > kMaxTextWidth) {
    // Integer division: a width of 1200 with height 16 gives a factor of 2, so th becomes 32 and
    // tw 500. Widths 501 to 999 give a factor of 1 and keep the height.
    th *= tw / kMaxTextWidth;
    tw = kMaxTextWidth;
  }
  if (th < kMessageBoxMinTextHeight) th = kMessageBoxMinTextHeight;
  th += kHeightPerNewline * newlineCount;
  // Example: extent 150×16 with 2 newlines and 1 option gives tw 200, th 32+12=44, width 300 and
  // height 44+155+18=217.
  return {tw, th, tw + kWidthExtra, th + kHeightExtra + kHeightPerOption * optionCount};
}

std::vector<int> MessageBoxButtonRow(int style) {
  switch (style & 0x0F) {
    case kMbOk:
      return {kMbButtonOk};
    case kMbOkCancel:
      return {kMbButtonOk, kMbButtonCancel};
    case kMbAbortRetryIgnore:
      return {kMbButtonAbort, kMbButtonRetry, kMbButtonIgnore};
    case kMbYesNoCancel:
      return {kMbButtonYes, kMbButtonNo, kMbButtonCancel};
    case kMbYesNo:
      return {kMbButtonYes, kMbButtonNo};
    case kMbRetryCancel:
      return {kMbButtonRetry, kMbButtonCancel};
    default:
      return {};
  }
}

int MessageBoxFirstButtonX(int style, int w, int bw) {
  switch (style & 0x0F) {
    case kMbOk:
      // A single button is centred: w 300 and bw 80 give 110.
      return (w - bw) / 2;
    case kMbAbortRetryIgnore:
    case kMbYesNoCancel:
      // The middle of three buttons is centred and the first sits one width plus a 2-pixel gap to
      // its left: 110−82=28.
      return (w - bw) / 2 - bw - 2;
    case kMbOkCancel:
    case kMbYesNo:
    case kMbRetryCancel:
      // The first of two buttons ends 2 pixels left of the centre: 150−82=68.
      return w / 2 - bw - 2;
    default:
      return -1;
  }
}

int MessageBoxEscapeResult(int style) {
  switch (style & 0x0F) {
    case kMbOk:
      return kIdOk;
    case kMbAbortRetryIgnore:
      return kIdAbort;
    case kMbYesNo:
      return kIdNo;
    default:
      // YesNoCancel, OkCancel and RetryCancel all fall here; so does any style above 5.
      return kIdCancel;
  }
}

MessageBoxIcon MessageBoxIconForStyle(int style) {
  switch (style & 0xF0) {
    case kMbIconError:
      return MessageBoxIcon::Error;
    case kMbIconQuestion:
      return MessageBoxIcon::Question;
    case kMbIconWarning:
      return MessageBoxIcon::Warning;
    default:
      return MessageBoxIcon::Information;
  }
}

int MessageBoxButtonResult(int controlId) {
  // Linear search over the eight specs; the continue button and any unknown id both give kIdNone.
  for (const MessageBoxButtonSpec& button : kMessageBoxButtons) {
    if (button.id == controlId) return button.result;
  }
  return kIdNone;
}

}  // namespace tarvox
