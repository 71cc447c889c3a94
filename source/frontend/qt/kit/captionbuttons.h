#pragma once

#include <QPoint>
#include <QRect>
#include <array>

namespace tarvox {

// The caption-button slots of a kit window's title band, in their fixed order.
enum CaptionSlot : int { kSlotClose = 0, kSlotMinimize = 1, kSlotMenu = 2, kSlotRefresh = 3 };
constexpr int kCaptionSlotCount = 4;
constexpr int kNoHotSlot = 255;

// Looks of a slot; each is one slice of the slot's image.
enum CaptionState : int { kCaptionNormal = 0, kCaptionHover = 1, kCaptionPressed = 2 };

// Presence flags: 0 before the window opens, 3 once it has opened, 4 once its
// image was found missing. A slot is hit only with bit 1 set and bit 4 clear.
constexpr unsigned kPresenceOpened = 3;
constexpr unsigned kPresenceMissing = 4;

// The pointer state machine of the caption buttons, free of any window so it
// can be driven directly. Positions are relative to the window's top-left.
class CaptionButtons {
 public:
  struct Outcome {
    bool handled = false;  // the window system must not see the event
    bool repaint = false;  // the buttons need repainting
    int command = -1;      // a slot whose command runs now
  };

  // Places the slots for a window of this width (all from y 1 to y 32).
  void layout(int windowWidth);
  // Marks every slot opened; slots without an image become absent.
  void open(const std::array<bool, kCaptionSlotCount>& imageLoaded);
  void markMissing(int slot);

  Outcome pointerMove(QPoint pos);
  Outcome pointerPress(QPoint pos);
  Outcome pointerRelease(QPoint pos);

  // The slot under pos that takes part in pointer handling, or -1.
  int hitTest(QPoint pos) const;
  int hotSlot() const { return m_hot; }
  int state(int slot) const;
  QRect rect(int slot) const;
  unsigned presence(int slot) const;
  bool takesPart(int slot) const;

 private:
  struct Slot {
    QRect rect;
    int state = kCaptionNormal;
    unsigned presence = 0;
  };

  static bool validSlot(int slot) { return slot >= 0 && slot < kCaptionSlotCount; }
  void resetAll();
  void makeHot(int slot, int state);

  std::array<Slot, kCaptionSlotCount> m_slots{};
  int m_hot = kNoHotSlot;
};

}  // namespace tarvox
