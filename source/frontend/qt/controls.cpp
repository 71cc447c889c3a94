/*
 * Creates a label or a CRButton with translated text at a fixed geometry on the given parent,
 * which owns it; a button's object name is its id.
 */
#include "frontend/qt/controls.h"

#include <QLabel>

#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/uitext.h"

namespace tarvox {

QLabel* MakeLabel(const char* text, QRect geometry, QWidget* parent) {
  auto* label = new QLabel(UiText(text), parent);
  label->setGeometry(geometry);
  return label;
}

CRButton* MakeButton(int id, const char* text, QRect geometry, QWidget* parent) {
  auto* b = new CRButton(id, UiText(text), parent);
  b->setObjectName(QString::number(id));
  b->setGeometry(geometry);
  return b;
}

}  // namespace tarvox
