#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <QtTest/QTest>

namespace tarvox::test {

// The colour the widget shows at pos (widget coordinates), as rendered now.
inline QColor PixelAt(QWidget* widget, QPoint pos) {
  return QColor(widget->grab().toImage().pixel(pos));
}

inline bool ShowAndWait(QWidget* widget) {
  widget->show();
  return QTest::qWaitForWindowExposed(widget);
}

}  // namespace tarvox::test
