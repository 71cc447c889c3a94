#pragma once

#include <windows.h>

#include <array>
#include <span>

namespace tarvox::win32 {

// The two groups of rounded buttons (orange, blue), and the main window's
// flat look.
enum class KitButtonLook { None, First, Second, Flat };

// The look of a control of a kit window: from the window's groups.
KitButtonLook KitButtonLookOf(int dialogId, int controlId);

// A dialog's own groups in place of the built-in ones (at most five ids
// each); false, and nothing changed, for an empty list or more than five.
bool SetKitButtonGroup(int dialogId, KitButtonLook group, std::span<const int> ids);

// The face colour of a look in a state; pressed wins over disabled.
COLORREF KitButtonFill(KitButtonLook look, bool pressed, bool enabled);

// Paints an owner-drawn button of a look (WM_DRAWITEM): the rounded face
// with a white outline (a flat fill for the flat look) and its text in white,
// moved by (2, 2) while pressed, embossed while disabled. None paints
// nothing and returns false.
bool DrawKitButton(const DRAWITEMSTRUCT& item, KitButtonLook look);

}  // namespace tarvox::win32
