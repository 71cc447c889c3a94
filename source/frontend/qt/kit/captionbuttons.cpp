/*
 * Keeps each caption button's geometry, presence and look, plus which slot is hot, and turns
 * pointer moves, presses and releases into an Outcome. The Outcome tells the window whether to
 * swallow the event, repaint, or run a slot's command. The window calls layout on every width
 * change and open once its images are loaded. Until open runs, no slot takes part, so every hit
 * test misses. At most one slot is out of the normal state at a time: the one named by m_hot.
 */
#include "frontend/qt/kit/captionbuttons.h"

namespace tarvox {

namespace {

constexpr int kSlotTop = 1;
constexpr int kSlotBottom = 32;

// Covers x from left to right - 1 and y from 1 to 31; e.g. span(364, 400) is 36 wide, the close
// slice width.
QRect span(int left, int right) {
  return QRect(QPoint(left, kSlotTop), QSize(right - left, kSlotBottom - kSlotTop));
}

}  // namespace

// Slots are packed right to left from the right edge: for w = 400, close spans 364 to 400,
// minimize 335 to 364, menu 306 to 335 and refresh 277 to 306.
void CaptionButtons::layout(int w) {
  m_slots[kSlotClose].rect = span(w - 36, w);
  m_slots[kSlotMinimize].rect = span(w - 65, w - 36);
  m_slots[kSlotMenu].rect = span(w - 94, w - 65);
  m_slots[kSlotRefresh].rect = span(w - 123, w - 94);
}

void CaptionButtons::open(const std::array<bool, kCaptionSlotCount>& imageLoaded) {
  for (size_t i = 0; i < m_slots.size(); ++i) {
    // Presence 3 has bit 1 set and bit 4 clear, so the slot takes part; 4 lacks bit 1, so that
    // slot never does.
    m_slots[i].presence = imageLoaded[i] ? kPresenceOpened : kPresenceMissing;
    m_slots[i].state = kCaptionNormal;
  }
  m_hot = kNoHotSlot;
}

void CaptionButtons::markMissing(int slot) {
  if (!validSlot(slot)) return;
  m_slots[static_cast<size_t>(slot)].presence = kPresenceMissing;
  // A slot that goes missing while hot must not keep a hover or pressed look.
  if (m_hot == slot) resetAll();
}

int CaptionButtons::hitTest(QPoint pos) const {
  for (int i = 0; i < kCaptionSlotCount; ++i) {
    if (takesPart(i) && m_slots[static_cast<size_t>(i)].rect.contains(pos)) return i;
  }
  return -1;
}

int CaptionButtons::state(int slot) const {
  return validSlot(slot) ? m_slots[static_cast<size_t>(slot)].state : kCaptionNormal;
}

QRect CaptionButtons::rect(int slot) const {
  return validSlot(slot) ? m_slots[static_cast<size_t>(slot)].rect : QRect();
}

unsigned CaptionButtons::presence(int slot) const {
  return validSlot(slot) ? m_slots[static_cast<size_t>(slot)].presence : 0;
}

bool CaptionButtons::takesPart(int slot) const {
  const unsigned p = presence(slot);
  return (p & 1u) != 0 && (p & kPresenceMissing) == 0;
}

void CaptionButtons::resetAll() {
  for (Slot& s : m_slots) s.state = kCaptionNormal;
  m_hot = kNoHotSlot;
}

void CaptionButtons::makeHot(int slot, int state) {
  // Clearing the old hot slot first keeps at most one slot out of the normal state; the callers
  // pass only slots that hitTest returned.
  if (validSlot(m_hot)) m_slots[static_cast<size_t>(m_hot)].state = kCaptionNormal;
  m_hot = slot;
  m_slots[static_cast<size_t>(slot)].state = state;
}

CaptionButtons::Outcome CaptionButtons::pointerMove(QPoint pos) {
  const int slot = hitTest(pos);
  if (slot >= 0) {
    // Still over the hot slot, nothing changes, so a pressed slot stays pressed while the pointer
    // moves on it.
    if (slot == m_hot) return {true, false, -1};
    makeHot(slot, kCaptionHover);
    return {true, true, -1};
  }
  // With no hot slot, leaving the slots needs neither handling nor a repaint.
  if (m_hot == kNoHotSlot) return {};
  resetAll();
  // Leaving the slots returns handled false, so the window treats the move as its own, but asks
  // for a repaint to clear the old look.
  return {false, true, -1};
}

CaptionButtons::Outcome CaptionButtons::pointerPress(QPoint pos) {
  const int slot = hitTest(pos);
  if (slot >= 0) {
    makeHot(slot, kCaptionPressed);
    return {true, true, -1};
  }
  // Elsewhere: the window system takes the press (a drag by the band).
  const bool wasHot = m_hot != kNoHotSlot;
  resetAll();
  return {false, wasHot, -1};
}

CaptionButtons::Outcome CaptionButtons::pointerRelease(QPoint pos) {
  const int slot = hitTest(pos);
  // The command is the slot under the release, and all looks return to normal.
  if (slot < 0) return {};
  resetAll();
  return {true, true, slot};
}

}  // namespace tarvox
