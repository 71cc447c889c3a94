#include "frontend/qt/kit/rdialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <vector>

#include "frontend/qt/kit_test_util.h"

namespace tarvox {
namespace {

constexpr std::array<bool, kCaptionSlotCount> kAllImages{true, true, true, true};

TEST(CaptionButtons, RectanglesFollowTheWindowWidth) {
  CaptionButtons buttons;
  buttons.layout(400);
  struct Case {
    int slot;
    QRect want;  // from x1 to x2 (exclusive), y 1 to 32
  };
  const Case cases[] = {
      {kSlotClose, QRect(QPoint(364, 1), QSize(36, 31))},
      {kSlotMinimize, QRect(QPoint(335, 1), QSize(29, 31))},
      {kSlotMenu, QRect(QPoint(306, 1), QSize(29, 31))},
      {kSlotRefresh, QRect(QPoint(277, 1), QSize(29, 31))},
  };
  for (const Case& c : cases) EXPECT_EQ(buttons.rect(c.slot), c.want) << c.slot;

  buttons.layout(300);
  EXPECT_EQ(buttons.rect(kSlotClose), QRect(QPoint(264, 1), QSize(36, 31)));
}

TEST(CaptionButtons, PointerStateMachine) {
  CaptionButtons b;
  b.layout(400);
  // Nothing takes part before the window has opened.
  EXPECT_EQ(b.presence(kSlotClose), 0u);
  EXPECT_EQ(b.hitTest({380, 10}), -1);
  b.open(kAllImages);
  EXPECT_EQ(b.presence(kSlotClose), kPresenceOpened);
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);

  // Hover over close: handled, repainted, state 1.
  auto out = b.pointerMove({380, 10});
  EXPECT_TRUE(out.handled);
  EXPECT_TRUE(out.repaint);
  EXPECT_EQ(b.hotSlot(), kSlotClose);
  EXPECT_EQ(b.state(kSlotClose), kCaptionHover);

  // Again over the hot slot: nothing more.
  out = b.pointerMove({390, 20});
  EXPECT_TRUE(out.handled);
  EXPECT_FALSE(out.repaint);

  // Over minimize: close returns to normal, minimize hovers.
  out = b.pointerMove({340, 10});
  EXPECT_TRUE(out.repaint);
  EXPECT_EQ(b.state(kSlotClose), kCaptionNormal);
  EXPECT_EQ(b.state(kSlotMinimize), kCaptionHover);

  // Off every slot: all normal, the window system sees the move.
  out = b.pointerMove({100, 10});
  EXPECT_FALSE(out.handled);
  EXPECT_TRUE(out.repaint);
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);
  EXPECT_EQ(b.state(kSlotMinimize), kCaptionNormal);

  // Press on menu: state 2, the window system never sees it.
  out = b.pointerPress({320, 30});
  EXPECT_TRUE(out.handled);
  EXPECT_EQ(b.hotSlot(), kSlotMenu);
  EXPECT_EQ(b.state(kSlotMenu), kCaptionPressed);

  // Release over it: its command, then everything back to normal.
  out = b.pointerRelease({320, 30});
  EXPECT_TRUE(out.handled);
  EXPECT_EQ(out.command, kSlotMenu);
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);
  EXPECT_EQ(b.state(kSlotMenu), kCaptionNormal);

  // Press elsewhere resets and goes to the window system (band drag).
  b.pointerMove({380, 10});
  out = b.pointerPress({50, 10});
  EXPECT_FALSE(out.handled);
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);
  EXPECT_EQ(b.state(kSlotClose), kCaptionNormal);

  // Release elsewhere is the window system's.
  out = b.pointerRelease({50, 10});
  EXPECT_FALSE(out.handled);
  EXPECT_EQ(out.command, -1);

  // Below the band nothing is hit.
  EXPECT_EQ(b.hitTest({380, 32}), -1);
  EXPECT_EQ(b.hitTest({380, 0}), -1);
}

TEST(CaptionButtons, SlotsWithoutImageAreNeverHit) {
  CaptionButtons b;
  b.layout(400);
  b.open({true, false, false, false});  // a window showing the close button alone
  EXPECT_EQ(b.presence(kSlotMinimize), kPresenceMissing);
  EXPECT_FALSE(b.takesPart(kSlotMinimize));
  const auto out = b.pointerPress({340, 10});
  EXPECT_FALSE(out.handled);
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);

  b.pointerMove({380, 10});
  b.markMissing(kSlotClose);
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);
  EXPECT_EQ(b.hitTest({380, 10}), -1);
}

TEST(CRDialogGroups, RegistrationRules) {
  CRDialog dialog(301);
  EXPECT_TRUE(dialog.setButtonGroup(ButtonLook::First, {1, 1090, 1093}));
  EXPECT_TRUE(dialog.setButtonGroup(ButtonLook::Second, {1042, 1092}));
  EXPECT_EQ(dialog.lookOfControl(1090), ButtonLook::First);
  EXPECT_EQ(dialog.lookOfControl(1092), ButtonLook::Second);
  EXPECT_EQ(dialog.lookOfControl(7), ButtonLook::None);

  // Six ids, or none, leave the group as it was.
  EXPECT_FALSE(dialog.setButtonGroup(ButtonLook::First, {11, 12, 13, 14, 15, 16}));
  EXPECT_FALSE(dialog.setButtonGroup(ButtonLook::Second, std::span<const int>()));
  EXPECT_EQ(dialog.lookOfControl(1090), ButtonLook::First);
  EXPECT_EQ(dialog.lookOfControl(11), ButtonLook::None);
  EXPECT_EQ(dialog.lookOfControl(1042), ButtonLook::Second);

  // Five is the most a group holds.
  EXPECT_TRUE(dialog.setButtonGroup(ButtonLook::First, {21, 22, 23, 24, 25}));
  EXPECT_EQ(dialog.lookOfControl(25), ButtonLook::First);
  EXPECT_EQ(dialog.lookOfControl(1090), ButtonLook::None);
}

// Records the caption commands that reach the window.
class RecordingDialog : public CRDialog {
 public:
  RecordingDialog() : CRDialog(100) {}
  std::vector<SystemCommand> commands;

 protected:
  void onSystemCommand(SystemCommand command, QPoint /*globalPos*/) override {
    commands.push_back(command);
  }
};

TEST(CRDialogFrame, ClientAreaLiesInsideTheFrame) {
  CRDialog dialog(101);
  dialog.resize(400, 300);
  ASSERT_TRUE(test::ShowAndWait(&dialog));
  EXPECT_EQ(dialog.clientRect(), QRect(5, 33, 390, 262));
  EXPECT_EQ(dialog.clientArea()->geometry(), QRect(5, 33, 390, 262));
  dialog.setTitleBandEnabled(false);  // a page inside another window
  EXPECT_EQ(dialog.clientArea()->geometry(), QRect(0, 0, 400, 300));
}

TEST(CRDialogFrame, PointerOnTheCaptionButtons) {
  RecordingDialog dialog;
  dialog.setCaptionButtonMask(kCaptionClose | kCaptionMenu | kCaptionRefresh | kCaptionMinimize |
                              kCaptionIcon);
  dialog.resize(400, 300);
  ASSERT_TRUE(test::ShowAndWait(&dialog));
  const CaptionButtons& b = dialog.captionButtons();
  for (int slot = 0; slot < kCaptionSlotCount; ++slot) EXPECT_TRUE(b.takesPart(slot)) << slot;

  QTest::mouseMove(&dialog, QPoint(340, 10));
  EXPECT_EQ(b.hotSlot(), kSlotMinimize);
  EXPECT_EQ(b.state(kSlotMinimize), kCaptionHover);

  // Into the client area: the hover look stays (only frame events clear it).
  QTest::mouseMove(&dialog, QPoint(200, 150));
  EXPECT_EQ(b.hotSlot(), kSlotMinimize);

  QTest::mouseMove(&dialog, QPoint(100, 10));
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);

  QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(340, 10));
  EXPECT_EQ(b.state(kSlotMinimize), kCaptionPressed);
  QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(340, 10));
  EXPECT_EQ(b.hotSlot(), kNoHotSlot);

  QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(320, 10));
  QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(290, 10));
  ASSERT_EQ(dialog.commands.size(), 3u);
  EXPECT_EQ(dialog.commands[0], SystemCommand::Minimize);
  EXPECT_EQ(dialog.commands[1], SystemCommand::KeyMenu);
  EXPECT_EQ(dialog.commands[2], SystemCommand::TaskList);
  EXPECT_TRUE(dialog.isVisible());

  // The close button closes the window.
  QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(390, 10));
  EXPECT_FALSE(dialog.isVisible());
}

TEST(CRDialogFrame, OrdinaryWindowShowsTheCloseButtonAlone) {
  RecordingDialog dialog;
  dialog.resize(400, 300);
  ASSERT_TRUE(test::ShowAndWait(&dialog));
  const CaptionButtons& b = dialog.captionButtons();
  EXPECT_TRUE(b.takesPart(kSlotClose));
  EXPECT_FALSE(b.takesPart(kSlotMinimize));
  EXPECT_FALSE(b.takesPart(kSlotMenu));
  EXPECT_FALSE(b.takesPart(kSlotRefresh));

  // Where the minimize button would be is plain band: no command, no hover.
  QTest::mouseClick(&dialog, Qt::LeftButton, {}, QPoint(340, 10));
  EXPECT_TRUE(dialog.commands.empty());
  EXPECT_EQ(dialog.captionButtons().hotSlot(), kNoHotSlot);
  EXPECT_TRUE(dialog.isVisible());
}

TEST(CRDialogFrame, BandDragMovesTheWindow) {
  CRDialog dialog(101);
  dialog.resize(400, 300);
  dialog.move(100, 100);
  ASSERT_TRUE(test::ShowAndWait(&dialog));
  const QPoint before = dialog.pos();
  QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(60, 15));
  QTest::mouseMove(&dialog, QPoint(90, 35));
  QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(90, 35));
  EXPECT_EQ(dialog.pos(), before + QPoint(30, 20));
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
}  // namespace tarvox
