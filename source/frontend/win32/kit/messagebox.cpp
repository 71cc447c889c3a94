/*
 * Shows the client's own message box. RunKitMessageBox fills in a default caption, then either
 * hands out the oldest queued test answer, recording the request, or runs the dialog modally with
 * a BoxState on its stack. boxProc stores that state's address in DWLP_USER at WM_INITDIALOG.
 * openBox then skins the dialog and labels every button and both check boxes, and layoutBox sizes
 * and centres the box around the measured text and shows only the buttons the type asks for. A
 * button, Enter or Escape writes the answer into the state through finish, which ends the dialog,
 * and RunKitMessageBox returns that answer.
 */
#include "frontend/win32/kit/messagebox.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <optional>

#include "core/catalogue.h"
#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "core/windows/widetext.h"
#include "frontend/shared/messageboxrules.h"
#include "frontend/win32/kit/skindialog.h"

namespace tarvox::win32 {

namespace {

constexpr int kDialogId = kMessageBoxDialogId;
constexpr int kTextFontHeight = 18;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;
constexpr int kButtonRowFromBottom = 68;
constexpr int kButtonGap = 4;
constexpr int kTextLeft = 64;
constexpr int kTextTop = 44;
constexpr int kTextRaise = 20;
constexpr RECT kIconRect{18, 22, 50, 54};
constexpr int kOptionFirstTop = 98;
constexpr int kOptionSecondTop = 116;
constexpr int kOptionHeight = 16;

// Labels for every button the template holds: the first four come from the catalogue and the rest
// from the update texts. An id not listed gets an empty label.
std::string buttonText(int id) {
  switch (id) {
    case kMbButtonOk:
      return CatalogText("TarvoxAssist", "确定");
    case kMbButtonCancel:
      return CatalogText("TarvoxAssist", "取消");
    case kMbButtonYes:
      return CatalogText("TarvoxAssist", "是");
    case kMbButtonNo:
      return CatalogText("TarvoxAssist", "否");
    case kMbButtonAbort:
      return UpdateText(UpdateTextRow::Abort);
    case kMbButtonRetry:
      return UpdateText(UpdateTextRow::Retry);
    case kMbButtonIgnore:
      return UpdateText(UpdateTextRow::Ignore);
    case kMbButtonContinue:
      return UpdateText(UpdateTextRow::Continue);
    default:
      return {};
  }
}

// Maps the type's icon bits to a shared system icon; Information falls through to the information
// icon.
LPCWSTR standardIcon(int style) {
  switch (MessageBoxIconForStyle(style)) {
    case MessageBoxIcon::Error:
      return IDI_ERROR;
    case MessageBoxIcon::Question:
      return IDI_QUESTION;
    case MessageBoxIcon::Warning:
      return IDI_WARNING;
    case MessageBoxIcon::Information:
      break;
  }
  return IDI_INFORMATION;
}

// Lives on RunKitMessageBox's stack for the whole modal loop; boxProc reaches it through DWLP_USER
// and writes the answer into it.
struct BoxState {
  KitMessageBoxRequest request;
  KitMessageBoxAnswer answer;
};

// Places a control at client coordinates of the 96-DPI layout (inside the
// frame).
void place(HWND box, int id, int x, int y, int w, int h) {
  // Offsets by the kit frame so layout coordinates start inside the drawn border and below the
  // title band, then converts to the window's DPI.
  const int left = KitScale(box, kKitBorderWidth + x);
  const int top = KitScale(box, kKitTitleBandHeight + y);
  SetWindowPos(GetDlgItem(box, id), nullptr, left, top, KitScale(box, w), KitScale(box, h),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void layoutBox(HWND box, const BoxState& state) {
  std::string text = state.request.text;
  // Turns each CRLF into a lone LF by erasing the CR, so "a\r\nb" becomes "a\nb". The search
  // resumes at the LF, and the LF count later gives the number of line breaks.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  const std::wstring wide = Widen(text);
  HWND field = GetDlgItem(box, kMbTextField);
  HFONT font = KitFont(box, kTextFontHeight, FW_MEDIUM);
  SendMessageW(field, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Measured in the font it is shown in, back in 96-DPI pixels.
  SIZE extent{};
  HDC dc = GetDC(box);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(box, dc);
  // KitScale(box, 96) is the window's DPI, so this undoes the scaling: a 300-pixel extent at 144
  // DPI becomes 200.
  const int dpiWidth = MulDiv(extent.cx, 96, KitScale(box, 96));
  const int dpiHeight = MulDiv(extent.cy, 96, KitScale(box, 96));
  // Zero, one or two check boxes, each counted when its text is not empty.
  const int options = (state.request.optionFirst.empty() ? 0 : 1) +
                      (state.request.optionSecond.empty() ? 0 : 1);
  const MessageBoxExtent size = ComputeMessageBoxExtent(
      dpiWidth, dpiHeight, static_cast<int>(std::count(text.begin(), text.end(), '\n')), options);

  // Centres on the work area of the owner's monitor, or of the box's own monitor when it has no
  // owner.
  MONITORINFO info{sizeof(info), {}, {}, 0};
  HWND owner = GetWindow(box, GW_OWNER);
  GetMonitorInfoW(MonitorFromWindow(owner != nullptr ? owner : box, MONITOR_DEFAULTTOPRIMARY),
                  &info);
  const int w = KitScale(box, size.width);
  const int h = KitScale(box, size.height);
  const RECT& work = info.rcWork;
  SetWindowPos(box, nullptr, work.left + (work.right - work.left - w) / 2,
               work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);

  // The field starts kTextRaise above the text's place and is that much taller at each end, giving
  // the text room above and below.
  place(box, kMbTextField, kTextLeft, kTextTop - kTextRaise, size.textWidth,
        size.textHeight + 2 * kTextRaise);
  SetWindowTextW(field, wide.c_str());
  // The options move down with a taller text, so the text never runs over
  // them.
  const int shift = size.textHeight - kMessageBoxMinTextHeight;
  place(box, kMbOptionFirst, kTextLeft, kOptionFirstTop + shift, size.textWidth, kOptionHeight);
  place(box, kMbOptionSecond, kTextLeft, kOptionSecondTop + shift, size.textWidth, kOptionHeight);
  place(box, kMbIconField, kIconRect.left, kIconRect.top, kIconRect.right - kIconRect.left,
        kIconRect.bottom - kIconRect.top);

  // Hides every button first, so only the row the type selects is visible; the same spec list is
  // what isRowButton accepts.
  for (const MessageBoxButtonSpec& b : kMessageBoxButtons) ShowWindow(GetDlgItem(box, b.id), SW_HIDE);
  const int style = static_cast<int>(state.request.type);
  // Buttons follow left to right from this x, one every kButtonWidth + kButtonGap = 84 layout
  // pixels, kButtonRowFromBottom above the box's bottom edge.
  int x = MessageBoxFirstButtonX(style, size.width, kButtonWidth);
  HWND first = nullptr;
  for (int id : MessageBoxButtonRow(style)) {
    place(box, id, x, size.height - kButtonRowFromBottom, kButtonWidth, kButtonHeight);
    HWND button = GetDlgItem(box, id);
    ShowWindow(button, SW_SHOW);
    if (first == nullptr) first = button;
    x += kButtonWidth + kButtonGap;
  }
  // The row's first button takes the focus, which is why WM_INITDIALOG returns FALSE, and it is
  // what Enter presses until the focus moves.
  if (first != nullptr) SetFocus(first);
}

void openBox(HWND box, BoxState& state) {
  // The kit look comes first: it shifts the template's controls into the frame and sets their
  // fonts, and layoutBox then replaces the text field's font and all placements.
  ApplyKitLook(box, kDialogId);
  SetWindowTextW(box, Widen(state.request.caption).c_str());
  for (const MessageBoxButtonSpec& b : kMessageBoxButtons) {
    SetDlgItemTextW(box, b.id, Widen(buttonText(b.id)).c_str());
  }
  // An option with empty text is hidden but still checked as the request asks.
  const auto option = [box](int id, const std::string& text, bool checked) {
    SetDlgItemTextW(box, id, Widen(text).c_str());
    ShowWindow(GetDlgItem(box, id), text.empty() ? SW_HIDE : SW_SHOW);
    CheckDlgButton(box, id, checked ? BST_CHECKED : BST_UNCHECKED);
  };
  option(kMbOptionFirst, state.request.optionFirst, state.request.optionFirstChecked);
  option(kMbOptionSecond, state.request.optionSecond, state.request.optionSecondChecked);
  layoutBox(box, state);
}

// readOptions is false for Escape and the close button, so such an answer keeps both options false
// whatever the boxes show.
void finish(HWND box, BoxState& state, int result, bool readOptions) {
  state.answer.result = result;
  if (readOptions) {
    state.answer.optionFirst = IsDlgButtonChecked(box, kMbOptionFirst) == BST_CHECKED;
    state.answer.optionSecond = IsDlgButtonChecked(box, kMbOptionSecond) == BST_CHECKED;
  }
  EndDialog(box, result);
}

bool isRowButton(int id) {
  return std::any_of(kMessageBoxButtons.begin(), kMessageBoxButtons.end(),
                     [id](const MessageBoxButtonSpec& b) { return b.id == id; });
}

INT_PTR CALLBACK boxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
  // state is null for messages that arrive before WM_INITDIALOG, which is why the later cases
  // check it.
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(box, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(box, DWLP_USER, lParam);
      openBox(box, *reinterpret_cast<BoxState*>(lParam));
      return FALSE;  // the focus is on the row's first button
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      // The icon field is owner-drawn: the system icon for the type, on white, stretched to the
      // field.
      if (item == nullptr || item->CtlID != kMbIconField || state == nullptr) return FALSE;
      HICON icon = LoadIconW(nullptr, standardIcon(static_cast<int>(state->request.type)));
      FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      DrawIconEx(item->hDC, item->rcItem.left, item->rcItem.top, icon,
                 item->rcItem.right - item->rcItem.left, item->rcItem.bottom - item->rcItem.top, 0,
                 nullptr, DI_NORMAL);
      return TRUE;
    }
    case WM_COMMAND: {
      if (state == nullptr) return FALSE;
      const int id = LOWORD(wParam);
      if (id == IDCANCEL) {
        // Escape and the frame's close button.
        finish(box, *state, MessageBoxEscapeResult(static_cast<int>(state->request.type)), false);
        return TRUE;
      }
      if (id == IDOK) {
        // Enter presses the button that has the focus, and nothing else.
        HWND focused = GetFocus();
        const int focusedId = focused != nullptr ? GetDlgCtrlID(focused) : 0;
        // Enter with the focus on a check box, or on a hidden or disabled button, does nothing and
        // leaves the box open.
        if (isRowButton(focusedId) && IsWindowVisible(focused) && IsWindowEnabled(focused)) {
          finish(box, *state, MessageBoxButtonResult(focusedId), true);
        }
        return TRUE;
      }
      if (HIWORD(wParam) == BN_CLICKED && isRowButton(id)) {
        finish(box, *state, MessageBoxButtonResult(id), true);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// ---- Test hook state ----

struct AnswerQueue {
  // answers is what the next calls take, oldest first; answered records the requests that took
  // them.
  std::mutex mutex;
  std::deque<KitMessageBoxAnswer> answers;
  std::vector<KitMessageBoxRequest> answered;
};

AnswerQueue& answerQueue() {
  static AnswerQueue queue;
  return queue;
}

// Pops the oldest answer and records its request under the queue's lock; an empty queue gives
// nothing, so the real box is shown.
std::optional<KitMessageBoxAnswer> takeQueuedAnswer(const KitMessageBoxRequest& request) {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.answers.empty()) return std::nullopt;
  KitMessageBoxAnswer answer = q.answers.front();
  q.answers.pop_front();
  q.answered.push_back(request);
  return answer;
}

}  // namespace

KitMessageBoxAnswer RunKitMessageBox(HWND owner, const KitMessageBoxRequest& request) {
  BoxState state;
  state.request = request;
  if (state.request.caption.empty()) state.request.caption = LoadStringById(StringId::CaptionTip);
  // The default caption is filled in before the queue is checked, so recorded questions carry it.
  if (std::optional<KitMessageBoxAnswer> queued = takeQueuedAnswer(state.request)) return *queued;
  const INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialogId),
                                        owner, boxProc, reinterpret_cast<LPARAM>(&state));
  // DialogBoxParamW returns -1 when the dialog cannot be created; the answer is then the default,
  // with result 0.
  if (ended == -1) return {};
  return state.answer;
}

int KitMessageBox(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                  UINT type) {
  KitMessageBoxRequest request;
  request.text = textUtf8;
  request.caption = captionUtf8;
  request.type = type;
  // The request has no options, so only the result is returned.
  return RunKitMessageBox(owner, request).result;
}

void QueueKitMessageBoxAnswer(const KitMessageBoxAnswer& answer) {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.answers.push_back(answer);
}

void QueueKitMessageBoxAnswer(int result) {
  KitMessageBoxAnswer answer;
  answer.result = result;
  QueueKitMessageBoxAnswer(answer);
}

// Clears both the pending answers and the record of questions.
void ClearKitMessageBoxAnswers() {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.answers.clear();
  q.answered.clear();
}

std::vector<KitMessageBoxRequest> TakeKitMessageBoxQuestions() {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  std::vector<KitMessageBoxRequest> taken;
  // The swap hands over the record and leaves it empty in one locked step.
  taken.swap(q.answered);
  return taken;
}

}  // namespace tarvox::win32
