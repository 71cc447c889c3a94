// The kit's message box shown for real and answered by keys and clicks.
#include "frontend/win32/kit/messagebox.h"

#include <gtest/gtest.h>

#include <string>

#include "core/stringtable.h"
#include "frontend/win32/dialogdriver.h"
#include "frontend/win32/kit/skindialog.h"

namespace tarvox::win32 {
namespace {

using testing::ControlText;
using testing::DriveModal;

// IsWindowVisible also looks at the parents, which is fine because the box itself is shown while
// the script runs.
bool Shown(HWND box, int id) { return IsWindowVisible(GetDlgItem(box, id)) != FALSE; }

int WindowWidth(HWND box) {
  RECT r{};
  GetWindowRect(box, &r);
  return r.right - r.left;
}

// Each case names the ids that must be visible and those that must be hidden for a button type,
// and what Escape returns. Escape is posted to whichever control has the focus.
TEST(KitMessageBox, ButtonRowsAndEscapeAnswersFollowTheType) {
  struct Case {
    UINT type;
    std::vector<int> shown;
    std::vector<int> hidden;
    int escapeResult;
  };
  // Type 7 is expected to show none of the ids 211 to 218, and Escape still gives IDCANCEL.
  const std::vector<Case> cases = {
      {MB_OK, {211}, {212, 213, 214}, IDOK},
      {MB_ICONWARNING | MB_OK, {211}, {212}, IDOK},
      {MB_ICONQUESTION | MB_OKCANCEL, {211, 212}, {213, 214}, IDCANCEL},
      {MB_ICONQUESTION | MB_YESNO, {213, 214}, {211, 212}, IDNO},
      {MB_ABORTRETRYIGNORE, {215, 216, 217}, {211}, IDABORT},
      {MB_YESNOCANCEL, {213, 214, 212}, {211}, IDCANCEL},
      {7, {}, {211, 212, 213, 214, 215, 216, 217, 218}, IDCANCEL},
  };
  for (const Case& c : cases) {
    const INT_PTR result = DriveModal(
        [&] { return KitMessageBox(nullptr, "网络连接正常。", "", c.type); },
        [&](HWND box) {
          for (int id : c.shown) EXPECT_TRUE(Shown(box, id)) << c.type << " " << id;
          for (int id : c.hidden) EXPECT_FALSE(Shown(box, id)) << c.type << " " << id;
          // Id 220 stays hidden because these boxes are given no option text.
          EXPECT_FALSE(Shown(box, 220));
          // A short text still gives a box 300 pixels wide (at this DPI).
          EXPECT_EQ(WindowWidth(box), KitScale(box, 300)) << c.type;
          PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
        });
    EXPECT_EQ(result, c.escapeResult) << c.type;
  }
}

TEST(KitMessageBox, EnterPressesTheFocusedButtonAndClicksReadTheOptions) {
  KitMessageBoxRequest request;
  request.text = "发现新版本，是否立即升级？";
  request.caption = "升级提示";
  request.type = MB_ICONQUESTION | MB_OKCANCEL;
  request.optionFirst = "不再提示";
  KitMessageBoxAnswer answer;
  DriveModal(
      [&] {
        // RunKitMessageBox returns the result and the option states together. The result is also
        // returned so DriveModal passes it through.
        answer = RunKitMessageBox(nullptr, request);
        return answer.result;
      },
      [](HWND box) {
        EXPECT_EQ(ControlText(box, 227), "发现新版本，是否立即升级？");
        // Id 220 is shown because the request has optionFirst text.
        EXPECT_TRUE(Shown(box, 220));
        HWND cancel = GetDlgItem(box, 212);
        SetFocus(cancel);
        // Enter goes to the focused control. Focusing 212 first means the answer is IDCANCEL
        // rather than the box's usual choice.
        PostMessageW(cancel, WM_KEYDOWN, VK_RETURN, 0);
      });
  EXPECT_EQ(answer.result, IDCANCEL);

  DriveModal(
      [&] {
        answer = RunKitMessageBox(nullptr, request);
        return answer.result;
      },
      [](HWND box) {
        wchar_t caption[64] = {};
        GetWindowTextW(box, caption, 64);
        EXPECT_STREQ(caption, L"\u5347\u7ea7\u63d0\u793a");
        // Clicking 220 ticks the first option, then clicking 211 closes the box with IDOK.
        // optionSecond stays false because the request set only optionFirst.
        SendDlgItemMessageW(box, 220, BM_CLICK, 0, 0);
        SendDlgItemMessageW(box, 211, BM_CLICK, 0, 0);
      });
  EXPECT_EQ(answer.result, IDOK);
  EXPECT_TRUE(answer.optionFirst);
  EXPECT_FALSE(answer.optionSecond);
}

TEST(KitMessageBox, ALongTextWidensTheBoxToFiveHundredAndNewlinesAddHeight) {
  // 400 characters on one line pass the width limit, and the check pins the width at 600 scaled
  // pixels.
  const std::string longText(400, 'W');
  int oneLine = 0;
  int withNewlines = 0;
  DriveModal([&] { return KitMessageBox(nullptr, longText, "", MB_OK); },
             [&](HWND box) {
               EXPECT_EQ(WindowWidth(box), KitScale(box, 600));
               RECT r{};
               GetWindowRect(box, &r);
               oneLine = r.bottom - r.top;
               SendDlgItemMessageW(box, 211, BM_CLICK, 0, 0);
             });
  DriveModal([&] { return KitMessageBox(nullptr, longText + "\n\n\n", "", MB_OK); },
             [&](HWND box) {
               RECT r{};
               GetWindowRect(box, &r);
               withNewlines = r.bottom - r.top;
               SendDlgItemMessageW(box, 211, BM_CLICK, 0, 0);
             });
  // Only the three trailing newlines differ between the two boxes, so any extra height comes from
  // them.
  EXPECT_GT(withNewlines, oneLine);
}

TEST(KitMessageBox, TheBandDragsTheWindowAndItsCloseButtonAnswersAsEscape) {
  const INT_PTR result = DriveModal(
      [] { return KitMessageBox(nullptr, "确定要退出吗？", "", MB_ICONQUESTION | MB_YESNO); },
      [](HWND box) {
        RECT r{};
        GetWindowRect(box, &r);
        const int width = r.right - r.left;
        // Over the band: the system moves the window; over the close button
        // (the band's last 36 pixels) the kit keeps the pointer.
        const auto hit = [box, &r](int x, int y) {
          // WM_NCHITTEST takes screen coordinates, so the offsets are added to the window's
          // top-left corner.
          return SendMessageW(box, WM_NCHITTEST, 0, MAKELPARAM(r.left + x, r.top + y));
        };
        EXPECT_EQ(hit(KitScale(box, 60), KitScale(box, 10)), HTCAPTION);
        // This point is 10 scaled pixels from the right edge, inside the close button, so the kit
        // keeps it as client area.
        EXPECT_EQ(hit(width - KitScale(box, 10), KitScale(box, 10)), HTCLIENT);
        EXPECT_EQ(hit(KitScale(box, 60), KitScale(box, 60)), HTCLIENT);
        // A click on the close button, as the pointer gives it.
        const LPARAM at = MAKELPARAM(width - KitScale(box, 18), KitScale(box, 16));
        // The move comes before the press so the close button sees the pointer over it, as a real
        // click would give.
        SendMessageW(box, WM_MOUSEMOVE, 0, at);
        SendMessageW(box, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(box, WM_LBUTTONUP, 0, at);
      });
  // The close button gives what Escape gives for Yes/No, which is IDNO.
  EXPECT_EQ(result, IDNO);
}

TEST(KitMessageBox, QueuedAnswersStandInForTheUserWithTheDefaultCaption) {
  ClearKitMessageBoxAnswers();
  // With an answer queued, KitMessageBox returns it without showing a window and records the
  // question for later checks.
  QueueKitMessageBoxAnswer(IDYES);
  EXPECT_EQ(KitMessageBox(nullptr, "确定要退出吗？", "", MB_ICONQUESTION | MB_YESNO), IDYES);
  const std::vector<KitMessageBoxRequest> asked = TakeKitMessageBoxQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, "确定要退出吗？");
  // The caption passed in was empty, so the recorded request carries the CaptionTip string
  // instead.
  EXPECT_EQ(asked[0].caption, LoadStringById(StringId::CaptionTip));
  EXPECT_EQ(asked[0].type, UINT{MB_ICONQUESTION | MB_YESNO});
}

}  // namespace
}  // namespace tarvox::win32
