/*
 * Paints the kit's owner-drawn push-button faces, with the fill colour taken from the look and the
 * button state. CRButton repaints itself through PaintButtonFace. It uses a look it holds itself,
 * or else the one it finds in the groups of the nearest CRDialog above it. With the look None the
 * button paints nothing.
 */
#include "frontend/qt/kit/rbutton.h"

#include <QPainter>

#include "frontend/qt/kit/rdialog.h"

namespace tarvox {

namespace {

// The platform's edge metrics the face is inset by.
constexpr int kEdgeWidth = 2;
constexpr int kEdgeHeight = 2;
// drawRoundedRect takes radii, so this is half of the 17-pixel ellipse.
constexpr qreal kCornerRadius = 17.0 / 2.0;  // corner ellipse 17 x 17
constexpr int kPressedShift = 2;
constexpr QRgb kEmbossLight = qRgb(255, 255, 255);
constexpr QRgb kEmbossShadow = qRgb(128, 128, 128);

}  // namespace

QColor ButtonFillColor(ButtonLook look, bool pressed, bool enabled) {
  const ButtonColors* colors = nullptr;
  switch (look) {
    case ButtonLook::First:
      colors = &kFirstGroupColors;
      break;
    case ButtonLook::Second:
      colors = &kSecondGroupColors;
      break;
    case ButtonLook::Flat:
      // The flat look has one fill whatever the state.
      return QColor(kFlatButtonFill);
    case ButtonLook::None:
      // An invalid colour; PaintButtonFace returns before it would use one.
      return {};
  }
  if (pressed) return QColor(colors->pressed);
  if (!enabled) return QColor(colors->disabled);
  return QColor(colors->normal);
}

void PaintButtonFace(QPainter& painter, const QRect& itemRect, ButtonLook look, bool pressed,
                     bool enabled, const QString& text, const QFont& font) {
  if (look == ButtonLook::None) return;
  // save and restore leave the caller's painter as it was.
  painter.save();
  // E.g. an item rect at (0, 0) sized 100 x 30 gives a face at (2, 2) sized 96 x 26.
  const QRect face = itemRect.adjusted(kEdgeWidth, kEdgeHeight, -kEdgeWidth, -kEdgeHeight);
  const QColor fill = ButtonFillColor(look, pressed, enabled);
  if (look == ButtonLook::Flat) {
    painter.fillRect(face, fill);
  } else {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, 1.0));
    painter.setBrush(fill);
    // Inset by half a pixel, so the 1-pixel outline falls on pixel centres and stays inside the
    // face.
    painter.drawRoundedRect(QRectF(face).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
    painter.setRenderHint(QPainter::Antialiasing, false);
  }

  if (!text.isEmpty()) {
    painter.setFont(font);
    const QRect textRect = pressed ? face.translated(kPressedShift, kPressedShift) : face;
    // TextShowMnemonic underlines the letter after an ampersand instead of showing the ampersand.
    constexpr int kFlags = Qt::AlignCenter | Qt::TextShowMnemonic | Qt::TextSingleLine;
    if (!enabled) {
      // Embossed, the way disabled text is drawn by the platform.
      painter.setPen(QColor(kEmbossLight));
      // The white copy, one pixel down and right, is drawn first so the grey copy lies over it.
      painter.drawText(textRect.translated(1, 1), kFlags, text);
      painter.setPen(QColor(kEmbossShadow));
      painter.drawText(textRect, kFlags, text);
    } else {
      painter.setPen(look == ButtonLook::Flat ? QColor(kFlatButtonText) : QColor(Qt::white));
      painter.drawText(textRect, kFlags, text);
    }
  }
  painter.restore();
}

CRButton::CRButton(int controlId, const QString& text, QWidget* parent)
    : QPushButton(text, parent), m_controlId(controlId) {
  // Neither default nor auto-default, so Enter in the dialog does not press it.
  setAutoDefault(false);
  setDefault(false);
  setFlat(true);
  // Without this attribute the widget gets no hover events.
  setAttribute(Qt::WA_Hover, true);
}

void CRButton::setLook(ButtonLook look) {
  m_look = look;
  update();
}

ButtonLook CRButton::look() const {
  // A look given to setLook wins over any group.
  if (m_look) return *m_look;
  // The nearest kit dialog holds the groups (a page inside another window
  // has its own).
  for (const QObject* p = parent(); p != nullptr; p = p->parent()) {
    if (const auto* dialog = qobject_cast<const CRDialog*>(p))
      return dialog->lookOfControl(m_controlId);
  }
  return ButtonLook::None;
}

void CRButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // isDown selects the pressed face while the button is held.
  PaintButtonFace(painter, rect(), look(), isDown(), isEnabled(), text(), font());
}

void CRButton::enterEvent(QEnterEvent* event) {
  m_hovered = true;
  update();
  QPushButton::enterEvent(event);
}

void CRButton::leaveEvent(QEvent* event) {
  m_hovered = false;
  update();
  QPushButton::leaveEvent(event);
}

}  // namespace tarvox
