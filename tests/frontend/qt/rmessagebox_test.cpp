/*
 * Checks the message box in three layers. First come the pure layout rules that turn a text extent
 * and a style word into sizes, button rows, escape results and icons. Then comes the CRMessageBox
 * widget on screen: the fixture builds it through setRequest and shows it non-modally, so QTest
 * can drive its geometry, keys and clicks. Last are the asking entry points, where queued answers
 * stand in for a real box and worker threads hand questions to the UI thread. The fixture clears
 * the answer queue after each test.
 */
#include "frontend/qt/kit/rmessagebox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

#include "core/updatetexts.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit_test_util.h"

namespace tarvox {
namespace {

// ---- Rules ----

TEST(MessageBoxLayout, SizesFromTheTextExtent) {
  // Each row gives the text's pixel extent, its count of newlines and of options shown, and the
  // text field and window sizes wanted. In every row the window is 100 wider than the text field
  // and 155 taller than the text height, plus 18 per option. The text field is 200 to 500 wide and
  // at least 32 tall. For 1200x20: 1200 / 500 = 2 lines of 20 gives 40, so the window is 600x195.
  struct Case {
    QSize extent;
    int newlines;
    int options;
    int tw, th;
    QSize window;
  };
  const Case cases[] = {
      {{150, 20}, 0, 0, 200, 32, {300, 187}},  // short: still 300 wide
      {{200, 20}, 0, 0, 200, 32, {300, 187}},
      {{500, 20}, 0, 0, 500, 32, {600, 187}},
      {{1200, 20}, 0, 0, 500, 40, {600, 195}},  // 1200 / 500 = 2 lines
      {{1499, 20}, 0, 0, 500, 40, {600, 195}},  // whole-number division
      {{1500, 20}, 0, 0, 500, 60, {600, 215}},
      {{150, 20}, 3, 0, 200, 50, {300, 205}},  // three "\n" add 18
      {{1200, 20}, 3, 0, 500, 58, {600, 213}},
      {{150, 40}, 0, 0, 200, 40, {300, 195}},
      {{150, 20}, 0, 1, 200, 32, {300, 205}},  // 18 per option shown
      {{150, 20}, 0, 2, 200, 32, {300, 223}},
  };
  for (const Case& c : cases) {
    const MessageBoxSize s = ComputeMessageBoxSize(c.extent, c.newlines, c.options);
    EXPECT_EQ(s.textWidth, c.tw) << c.extent.width() << "x" << c.extent.height();
    EXPECT_EQ(s.textHeight, c.th) << c.extent.width() << "x" << c.extent.height();
    EXPECT_EQ(s.window, c.window) << c.extent.width() << "x" << c.extent.height();
  }
}

// The row lists button ids left to right, and firstX is the first button's left edge in a window W
// wide with buttons bw wide. One button is centred at (300 - 80) / 2 = 110. Two sit either side of
// the middle 4 apart: 300 / 2 - 80 - 2 = 68, the second at 152. Three start at 110 - 80 - 2 = 28.
// Styles 6 and 15 have no row and give -1.
TEST(MessageBoxLayout, ButtonRowsAndFirstButtonByStyle) {
  constexpr int W = 300;
  constexpr int bw = 80;
  struct Case {
    int style;
    std::vector<int> row;
    int firstX;
  };
  const Case cases[] = {
      {0, {211}, (W - bw) / 2},
      {1, {211, 212}, W / 2 - bw - 2},
      {2, {215, 216, 217}, (W - bw) / 2 - bw - 2},
      {3, {213, 214, 212}, (W - bw) / 2 - bw - 2},
      {4, {213, 214}, W / 2 - bw - 2},
      {5, {216, 212}, W / 2 - bw - 2},
      {6, {}, -1},
      {15, {}, -1},
      {36, {213, 214}, W / 2 - bw - 2},  // icon bits do not change the row
      {48, {211}, (W - bw) / 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxButtonRow(c.style), c.row) << c.style;
    EXPECT_EQ(MessageBoxFirstButtonX(c.style, W, bw), c.firstX) << c.style;
  }
}

// Escape gives OK for styles 0, 48 and 64, Cancel for 33, No for 36 and Abort for 2. The
// buttonless 16 | 7 still yields Cancel. Icons follow the high bits: 16 error, 32 question, 48
// warning, and 64, 80 or none information.
TEST(MessageBoxLayout, EscapeResultsAndIcons) {
  struct Case {
    int style;
    int escape;
    MessageBoxIcon icon;
  };
  const Case cases[] = {
      {0, kIdOk, MessageBoxIcon::Information},     {48, kIdOk, MessageBoxIcon::Warning},
      {64, kIdOk, MessageBoxIcon::Information},    {33, kIdCancel, MessageBoxIcon::Question},
      {36, kIdNo, MessageBoxIcon::Question},       {2, kIdAbort, MessageBoxIcon::Information},
      {3, kIdCancel, MessageBoxIcon::Information}, {5, kIdCancel, MessageBoxIcon::Information},
      {16 | 7, kIdCancel, MessageBoxIcon::Error},  // no buttons: still closes with 2
      {80, kIdOk, MessageBoxIcon::Information},    // unknown icon bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBoxEscapeResult(c.style), c.escape) << c.style;
    EXPECT_EQ(MessageBoxIconForStyle(c.style), c.icon) << c.style;
  }
}

// ---- The box on screen ----

class MessageBoxTest : public ::testing::Test {
 protected:
  // A leftover queued answer would be taken by the next ShowRMessageBox, RunRMessageBox or
  // AskRMessageBox call in another test instead of a real box.
  void TearDown() override { ClearMessageBoxAnswers(); }

  // Shows a box (not modal) and waits until it is on screen.
  std::unique_ptr<CRMessageBox> show(const QString& text, int style,
                                     const QString& optionFirst = {},
                                     const QString& optionSecond = {}) {
    // The caller owns the box through the unique_ptr, so several boxes can be on screen at once,
    // as NewlinesAndLongTextGrowTheBox compares three.
    auto box = std::make_unique<CRMessageBox>();
    MessageBoxRequest request;
    request.text = text;
    request.style = style;
    request.optionFirst = optionFirst;
    request.optionSecond = optionSecond;
    box->setRequest(request);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
    // a box that fails to appear is still returned and later checks fail on it.
    EXPECT_TRUE(test::ShowAndWait(box.get()));
    return box;
  }

  static std::vector<int> visibleButtons(const CRMessageBox& box) {
    std::vector<int> ids;
    // Ids 211 to 218 are checked in id order, so the result is sorted by id rather than by screen
    // position; ButtonRowsOnScreen therefore compares only its size.
    for (int id : {211, 212, 213, 214, 215, 216, 217, 218}) {
      if (box.button(id)->isVisible()) ids.push_back(id);
    }
    return ids;
  }
};

TEST_F(MessageBoxTest, ShortMessageGivesTheNarrowestBox) {
  // Style 64 gives the information icon and the lone OK button. The text is narrower than 200, so
  // the box takes the 300x187 minimum of the size table, and the default caption appears because
  // the request sets none.
  auto box = show(QStringLiteral("保存设置成功！"), 64);
  EXPECT_EQ(box->width(), 300);
  EXPECT_EQ(box->height(), 187);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("温馨提示"));
  EXPECT_EQ(box->textField()->text(), QStringLiteral("保存设置成功！"));
  EXPECT_EQ(box->textField()->geometry(), QRect(64, 24, 200, 72));
  // The OK button centred, its top 68 above the window's bottom.
  EXPECT_EQ(visibleButtons(*box), std::vector<int>{211});
  // The left edge assumes buttons 80 wide: (300 - 80) / 2 = 110. The top is 187 - 68 = 119.
  EXPECT_EQ(box->button(211)->geometry(),
            QRect(QPoint((300 - 80) / 2, 187 - 68), CRMessageBox::kButtonSize));
  EXPECT_FALSE(box->optionBox(kMbOptionFirst)->isVisible());
  EXPECT_FALSE(box->optionBox(kMbOptionSecond)->isVisible());
}

TEST_F(MessageBoxTest, NewlinesAndLongTextGrowTheBox) {
  // Both texts hold the same nine characters and so measure the same width. The three newlines,
  // the last one trailing, add 18 to the height without widening the box.
  auto plain = show(QStringLiteral("第一行第二行第三行"), 0);
  auto lines = show(QStringLiteral("第一行\n第二行\n第三行\n"), 0);
  EXPECT_EQ(lines->width(), plain->width());
  EXPECT_EQ(lines->height(), plain->height() + 18);

  // A hundred CJK characters at 18 pixels: 1800 wide, cut to 500 (three lines
  // of the text's line height).
  auto wide = show(QString(100, QChar(0x7F51)), 0);
  // The height uses the font's own line height instead of the table's 20. The advance check pins
  // the width arithmetic: 1800 / 500 = 3 lines, and the window is 500 + 100 = 600 wide.
  const int lineHeight = QFontMetrics(wide->textField()->font()).height();
  EXPECT_EQ(QFontMetrics(wide->textField()->font()).horizontalAdvance(QString(100, QChar(0x7F51))),
            1800);
  EXPECT_EQ(wide->width(), 600);
  EXPECT_EQ(wide->height(), std::max(32, 3 * lineHeight) + 155);
}

TEST_F(MessageBoxTest, ButtonRowsOnScreen) {
  struct Case {
    int style;
    std::vector<int> row;
  };
  const Case cases[] = {
      {0, {211}},
      {33, {211, 212}},
      {2, {215, 216, 217}},
      {3, {213, 214, 212}},
      {36, {213, 214}},
      {5, {216, 212}},
      {7, {}},
  };
  for (const Case& c : cases) {
    // The box is scoped to one iteration, so each box is destroyed before the next style is shown.
    auto box = show(QStringLiteral("请确认"), c.style);
    // Shown in row order, bw + 4 apart, from the first button's x.
    std::vector<std::pair<int, int>> xs;
    // Sorting (x, id) pairs by x turns screen order into an id list, so the order is checked apart
    // from exact positions.
    for (int id : c.row) xs.emplace_back(box->button(id)->x(), id);
    std::sort(xs.begin(), xs.end());
    std::vector<int> leftToRight;
    for (const auto& p : xs) leftToRight.push_back(p.second);
    EXPECT_EQ(leftToRight, c.row) << c.style;
    EXPECT_EQ(visibleButtons(*box).size(), c.row.size()) << c.style;
    // Each later button is 84 to the right (80 wide plus a 4-pixel gap), and every top is 68 above
    // the bottom; for style 2 in a 300 box that gives 28, 112 and 196.
    int x = MessageBoxFirstButtonX(c.style, box->width(), 80);
    for (int id : c.row) {
      EXPECT_EQ(box->button(id)->pos(), QPoint(x, box->height() - 68)) << c.style << " " << id;
      x += 84;
    }
  }
}

TEST_F(MessageBoxTest, ButtonTextsAndGroups) {
  // The language is set before the box is shown. The English box shown afterwards labels 215 with
  // &Abort. All eight buttons get a text, visible or not.
  SetUiLanguage(UiLanguage::SimplifiedChinese);
  auto box = show(QStringLiteral("文件校验失败"), 2);
  EXPECT_EQ(box->button(211)->text(), QStringLiteral("确定"));
  EXPECT_EQ(box->button(212)->text(), QStringLiteral("取消"));
  EXPECT_EQ(box->button(213)->text(), QStringLiteral("是"));
  EXPECT_EQ(box->button(214)->text(), QStringLiteral("否"));
  EXPECT_EQ(box->button(215)->text(), QStringLiteral("跳出(&A)"));
  EXPECT_EQ(box->button(216)->text(), QStringLiteral("重试(&R)"));
  EXPECT_EQ(box->button(217)->text(), QStringLiteral("忽略(&I)"));
  EXPECT_EQ(box->button(218)->text(), QStringLiteral("继续(&C)"));
  // OK, Abort, Retry and Yes take the first look; Cancel, Ignore, Continue and No take the second.
  for (int id : {211, 215, 216, 213}) EXPECT_EQ(box->button(id)->look(), ButtonLook::First) << id;
  for (int id : {212, 217, 218, 214}) EXPECT_EQ(box->button(id)->look(), ButtonLook::Second) << id;

  SetUiLanguage(UiLanguage::English);
  auto english = show(QStringLiteral("x"), 2);
  EXPECT_EQ(english->button(215)->text(), QStringLiteral("&Abort"));
}

TEST_F(MessageBoxTest, EscapeAndFrameCloseResults) {
  struct Case {
    int style;
    int want;
  };
  // The wanted results are raw ids, matching the escape table: 1 OK, 2 Cancel, 3 Abort and 7 No.
  // Style 7, with no buttons, still closes with 2.
  const Case cases[] = {{0, 1}, {36, 7}, {33, 2}, {2, 3}, {3, 2}, {7, 2}};
  for (const Case& c : cases) {
    auto box = show(QStringLiteral("确定退出？"), c.style);
    QTest::keyClick(box.get(), Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible()) << c.style;
    EXPECT_EQ(box->result(), c.want) << c.style;

    auto framed = show(QStringLiteral("确定退出？"), c.style);
    // A click 10 in from the right edge at y 10 lands in the close caption slot (the rightmost 36
    // pixels of the band, y 1 to 31); closing through the frame gives the same result as Escape.
    QTest::mouseClick(framed.get(), Qt::LeftButton, {}, QPoint(framed->width() - 10, 10));
    EXPECT_FALSE(framed->isVisible()) << c.style;
    EXPECT_EQ(framed->result(), c.want) << c.style;
  }
}

TEST_F(MessageBoxTest, EnterPressesTheFocusedButton) {
  auto box = show(QStringLiteral("关闭客户端，您确定退出？"), 33);
  // The row's first button takes focus on show, so Return alone would press OK; the focus is moved
  // to Cancel first.
  EXPECT_TRUE(box->button(211)->hasFocus());  // the row's first button starts with it
  box->button(212)->setFocus();
  QTest::keyClick(box->button(212), Qt::Key_Return);
  EXPECT_FALSE(box->isVisible());
  EXPECT_EQ(box->result(), kIdCancel);

  auto yes = show(QStringLiteral("重新认证？"), 36);
  // Key_Enter from the keypad presses the focused button just as Key_Return does.
  QTest::keyClick(yes->button(213), Qt::Key_Enter);
  EXPECT_EQ(yes->result(), kIdYes);

  // Enter with the focus off every button does nothing.
  auto options = show(QStringLiteral("发现新版本"), 1, QStringLiteral("不再提示"));
  // Style 1 with one option: the focused check box ignores Return, and the box stays open with
  // kIdNone, the result before any button closes it.
  options->optionBox(kMbOptionFirst)->setFocus();
  QTest::keyClick(options->optionBox(kMbOptionFirst), Qt::Key_Return);
  EXPECT_TRUE(options->isVisible());
  EXPECT_EQ(options->result(), kIdNone);
}

TEST_F(MessageBoxTest, OptionsAreShownAndReadBackOnAButtonPress) {
  // Style 4 is Yes/No; one option adds 18 to the 187 minimum. The check box takes the text field's
  // 200 width and sits between the text and the row.
  auto box = show(QStringLiteral("发现新版本，是否升级？"), 4, QStringLiteral("不再提示"));
  EXPECT_EQ(box->height(), 187 + 18);
  QCheckBox* first = box->optionBox(kMbOptionFirst);
  EXPECT_TRUE(first->isVisible());
  EXPECT_FALSE(box->optionBox(kMbOptionSecond)->isVisible());
  EXPECT_EQ(first->width(), 200);
  // Between the text and the buttons.
  EXPECT_GE(first->y(), box->textField()->geometry().bottom());
  EXPECT_LT(first->geometry().bottom(), box->button(213)->y());
  QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(6, first->height() / 2));
  EXPECT_TRUE(first->isChecked());
  // Pressing No closes the box and reads the check boxes into answer(): the first was ticked, and
  // the hidden second stays false.
  QTest::mouseClick(box->button(214), Qt::LeftButton);
  EXPECT_EQ(box->answer().result, kIdNo);
  EXPECT_TRUE(box->answer().optionFirst);
  EXPECT_FALSE(box->answer().optionSecond);

  // Escape does not read them back.
  auto escaped =
      show(QStringLiteral("发现新版本"), 4, QStringLiteral("不再提示"), QStringLiteral("后台升级"));
  // Two options add 36. Escape returns the style's escape result, No, but leaves both option flags
  // false even though the first box is ticked.
  EXPECT_EQ(escaped->height(), 187 + 36);
  escaped->optionBox(kMbOptionFirst)->setChecked(true);
  QTest::keyClick(escaped.get(), Qt::Key_Escape);
  EXPECT_EQ(escaped->answer().result, kIdNo);
  EXPECT_FALSE(escaped->answer().optionFirst);
}

TEST_F(MessageBoxTest, OptionsMoveDownBelowATallText) {
  // Four newlines make the text taller; the option must still fall below it and above the buttons,
  // so its y follows the text height.
  auto box = show(QStringLiteral("一\n二\n三\n四\n五"), 4, QStringLiteral("不再提示"));
  QCheckBox* first = box->optionBox(kMbOptionFirst);
  EXPECT_GE(first->y(), box->textField()->geometry().bottom());
  EXPECT_LT(first->geometry().bottom(), box->button(213)->y());
}

// The icon drawn at the icon field is the platform's standard icon.
bool ShowsIcon(CRMessageBox& box, QStyle::StandardPixmap kind) {
  // iconRect is in client coordinates; shifting it by the client rect's corner gives window
  // coordinates for grab. The expected image is the style's standard icon at the same size over
  // white, so the check holds only when that icon is drawn on a white background.
  const QRect r = CRMessageBox::iconRect().translated(box.clientRect().topLeft());
  const QImage shown = box.grab(r).toImage().convertToFormat(QImage::Format_RGB32);
  QImage expected(r.size(), QImage::Format_RGB32);
  expected.fill(Qt::white);
  {
    QPainter painter(&expected);
    painter.drawPixmap(QPoint(0, 0),
                       box.style()->standardIcon(kind, nullptr, &box).pixmap(r.size()));
  }
  // Exact equality after both images are converted to RGB32; one differing pixel makes it false,
  // which lets the question box fail the information check.
  return shown == expected;
}

TEST_F(MessageBoxTest, IconsByStyle) {
  // Style 36 is 32 (question) plus 4 (Yes/No).
  auto question = show(QStringLiteral("是否重新认证？"), 36);
  EXPECT_EQ(question->icon(), MessageBoxIcon::Question);
  EXPECT_EQ(visibleButtons(*question), (std::vector<int>{213, 214}));
  EXPECT_TRUE(ShowsIcon(*question, QStyle::SP_MessageBoxQuestion));
  EXPECT_FALSE(ShowsIcon(*question, QStyle::SP_MessageBoxInformation));

  auto plain = show(QStringLiteral("认证成功"), 0);
  EXPECT_EQ(plain->icon(), MessageBoxIcon::Information);
  EXPECT_EQ(visibleButtons(*plain), std::vector<int>{211});
  EXPECT_TRUE(ShowsIcon(*plain, QStyle::SP_MessageBoxInformation));
}

// ---- Asking ----

TEST_F(MessageBoxTest, QueuedAnswersStandInForTheBox) {
  // Answers are taken in queue order. The bare id answers ShowRMessageBox, and the full answer,
  // with the first option ticked, answers RunRMessageBox; neither shows a box.
  QueueMessageBoxAnswer(kIdYes);
  QueueMessageBoxAnswer(MessageBoxAnswer{kIdOk, true, false});
  EXPECT_EQ(ShowRMessageBox(QStringLiteral("是否重新认证？"), 36), kIdYes);
  MessageBoxRequest request;
  request.caption = QStringLiteral("自动升级");
  request.text = QStringLiteral("发现新版本");
  request.style = 1;
  request.optionFirst = QStringLiteral("不再提示");
  const MessageBoxAnswer answer = RunRMessageBox(request);
  EXPECT_EQ(answer.result, kIdOk);
  EXPECT_TRUE(answer.optionFirst);

  // Each answered request is recorded, and ShowRMessageBox fills in the default caption. Taking
  // the record empties it, so a second call returns nothing.
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].caption, QStringLiteral("温馨提示"));
  EXPECT_EQ(asked[0].text, QStringLiteral("是否重新认证？"));
  EXPECT_EQ(asked[0].style, 36);
  EXPECT_EQ(asked[1].caption, QStringLiteral("自动升级"));
  EXPECT_TRUE(TakeAnsweredQuestions().empty());
}

TEST_F(MessageBoxTest, WorkerAsksWithoutWaiting) {
  QueueMessageBoxAnswer(kIdYes);
  std::atomic<int> result{-1};
  std::atomic<bool> onUiThread{false};
  std::thread worker([&] {
    // The std::string form is called from the worker; the callback records whether it runs on the
    // application's thread.
    AskRMessageBox(std::string("您的账号在其他设备登录，是否重新认证？"), 36, [&](int r) {
      onUiThread = QThread::currentThread() == qApp->thread();
      result = r;
    });
  });
  // The main thread was blocked in join, so the callback has not run yet; it runs only once
  // qWaitFor processes events.
  worker.join();  // asking returned at once; the answer comes later
  EXPECT_EQ(result.load(), -1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }));
  EXPECT_EQ(result.load(), kIdYes);
  EXPECT_TRUE(onUiThread.load());
  const auto asked = TakeAnsweredQuestions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, QStringLiteral("您的账号在其他设备登录，是否重新认证？"));
}

TEST_F(MessageBoxTest, WorkerQuestionShowsABoxOnTheUiThread) {
  std::atomic<int> result{-1};
  // No answer is queued, so the question becomes a real modal box on the UI thread, found among
  // the visible top-level widgets.
  std::thread worker(
      [&] { AskRMessageBox(std::string("余额不足，是否充值？"), 33, [&](int r) { result = r; }); });
  worker.join();
  CRMessageBox* box = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* candidate = qobject_cast<CRMessageBox*>(w);
      if (candidate != nullptr && candidate->isVisible()) box = candidate;
    }
    return box != nullptr;
  }));
  EXPECT_EQ(box->textField()->text(), QStringLiteral("余额不足，是否充值？"));
  EXPECT_TRUE(box->isModal());
  // Clicking Cancel closes the box, and the callback receives kIdCancel once events are processed.
  QTest::mouseClick(box->button(212), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&] { return result.load() != -1; }));
  EXPECT_EQ(result.load(), kIdCancel);
}

TEST_F(MessageBoxTest, BlockingBoxRefusedOffTheUiThread) {
  int result = -1;
  // Called off the UI thread, the blocking form returns kIdNone, and the loop confirms that no
  // CRMessageBox is visible.
  std::thread worker([&] { result = ShowRMessageBox(QStringLiteral("不应显示"), 0); });
  worker.join();
  EXPECT_EQ(result, kIdNone);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(qobject_cast<CRMessageBox*>(w) != nullptr && w->isVisible());
  }
}

}  // namespace
}  // namespace tarvox
