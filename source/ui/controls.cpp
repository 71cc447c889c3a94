/*
 * Two helpers that create a child label or CRButton with UTF-8 text at a fixed geometry; the
 * button also gets its id as object name, so lookups by name find it.
 */
#include "ui/controls.h"

#include <QLabel>

#include "ui/kit/rbutton.h"

namespace tarvox {

QLabel* MakeLabel(const char* text, QRect geometry, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setGeometry(geometry);
  return label;
}

CRButton* MakeButton(int id, const char* text, QRect geometry, QWidget* parent) {
  auto* b = new CRButton(id, QString::fromUtf8(text), parent);
  b->setObjectName(QString::number(id));
  b->setGeometry(geometry);
  return b;
}

}  // namespace tarvox
