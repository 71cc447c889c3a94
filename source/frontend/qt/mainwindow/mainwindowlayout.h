#pragma once

// The main window's layout and the small helpers its source files share.
#include <QRect>
#include <QString>
#include <QWidget>

#include "core/stringtable.h"

namespace tarvox::mainwindow {


// Layout of dialog 102 in client coordinates.
inline constexpr int kClientWidth = 370;
inline constexpr int kClientHeight = 582;
inline constexpr QRect kBannerRect{0, 0, kClientWidth, 100};
inline constexpr int kLabelX = 24;
inline constexpr int kFieldX = 78;
inline constexpr int kFieldWidth = 190;
inline constexpr int kLinkX = 280;
inline constexpr int kRowHeight = 28;
inline constexpr int kRow1 = 112;
inline constexpr int kRowStep = 38;
inline constexpr QRect kSavePwdRect{kFieldX, 264, 120, 24};
inline constexpr QRect kAuthButtonRect{kFieldX, 296, kFieldWidth, 36};
// While the game line's button is shown the two share the row.
inline constexpr QRect kAuthButtonGameRect{kLabelX, 296, 120, 36};
inline constexpr QRect kGameButtonRect{kLabelX + 126, 296, 118, 36};
inline constexpr int kStatusX = 40;
inline constexpr int kStatusValueX = 150;
inline constexpr QRect kStatusLineRect{10, 342, 350, 22};
inline constexpr int kOutputButtonsY = 368;
inline constexpr QRect kOutputRect{10, 402, 350, 170};
// The right-button double-click square that shows or hides the console.
inline constexpr QRect kConsoleSquare{QPoint(32, 195), QPoint(52, 215)};
inline constexpr int kMenuBelowCursor = 5;

// Font heights of the window (cell heights, as the face's line takes them),
// all of the kit's face; the face's letters take three quarters of a cell.
inline constexpr int kFontLarge = 22;
inline constexpr int kFontSmall = 18;
constexpr int CellToPixels(int cellHeight) { return cellHeight * 3 / 4; }

// Control colours.
inline constexpr QRgb kLinkTextColor = qRgb(85, 4, 0);
inline constexpr QRgb kForgotLinkColor = qRgb(255, 167, 15);
inline constexpr QRgb kInnerScopeColor = qRgb(255, 0, 0);

inline QString Text(StringId id) { return QString::fromStdString(LoadStringById(id)); }

inline QRect Row(int x, int row, int width) { return QRect(x, kRow1 + row * kRowStep, width, kRowHeight); }

template <class W>
inline W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}


}  // namespace tarvox::mainwindow
