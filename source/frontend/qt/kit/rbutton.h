#pragma once

#include <QPushButton>
#include <optional>

#include "frontend/qt/kit/skin.h"

class QPainter;

namespace tarvox {

// Face colours of the button looks.
struct ButtonColors {
  QRgb normal;
  QRgb pressed;
  QRgb disabled;
};
constexpr ButtonColors kFirstGroupColors{qRgb(255, 167, 15), qRgb(230, 130, 0),
                                         qRgb(222, 184, 135)};
constexpr ButtonColors kSecondGroupColors{qRgb(102, 188, 255), qRgb(62, 152, 221),
                                          qRgb(173, 216, 230)};
constexpr QRgb kFlatButtonFill = qRgb(255, 243, 191);
constexpr QRgb kFlatButtonText = qRgb(102, 102, 102);

// The fill of a look in a state; pressed wins over disabled.
QColor ButtonFillColor(ButtonLook look, bool pressed, bool enabled);

// Paints one owner-drawn button face into itemRect: inset by the edge, a
// rounded rectangle in the group's colour with a white outline (a flat fill for
// the flat look), and the text centred in white, moved by (2, 2) while pressed
// and drawn embossed while disabled. ButtonLook::None paints nothing.
void PaintButtonFace(QPainter& painter, const QRect& itemRect, ButtonLook look, bool pressed,
                     bool enabled, const QString& text, const QFont& font);

// A push button with the kit's rounded face. Its look comes from the groups of
// the kit dialog it sits on (by its control id), unless set explicitly; a
// button in no group is not painted at all.
class CRButton : public QPushButton {
  Q_OBJECT

 public:
  CRButton(int controlId, const QString& text, QWidget* parent);

  int controlId() const { return m_controlId; }
  void setLook(ButtonLook look);
  ButtonLook look() const;
  bool isHovered() const { return m_hovered; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int m_controlId;
  std::optional<ButtonLook> m_look;
  bool m_hovered = false;
};

}  // namespace tarvox
