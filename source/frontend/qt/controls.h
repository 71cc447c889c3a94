#pragma once

#include <QRect>

class QLabel;
class QWidget;

namespace tarvox {

class CRButton;

// Controls a window places by hand on its client area. A button is named by
// its control id, so its window and tests find it by that number. The text is
// one marked TARVOX_TEXT(kUiContext, ...); it is shown in the user's language.
QLabel* MakeLabel(const char* text, QRect geometry, QWidget* parent);
CRButton* MakeButton(int id, const char* text, QRect geometry, QWidget* parent);

}  // namespace tarvox
