#pragma once

#include <QColor>
#include <QCursor>
#include <QLabel>
#include <optional>

#include "frontend/shared/linkrules.h"

namespace tarvox {

// Process-wide defaults of the link colours; windows may set their own.
struct LinkColors {
  QColor link{0, 0, 255};
  QColor active{0, 128, 128};
  QColor visited{128, 0, 128};
  QColor hover{255, 0, 0};
};
void SetLinkColors(const LinkColors& colors);
LinkColors GetLinkColors();

// The cursor links show (the main window sets its own when it opens). Until
// one is set, links show the pointing hand.
void SetLinkCursor(const QCursor& cursor);
QCursor GetLinkCursor();

// A static text that looks and acts like a link and reports clicks to its
// window through clicked(). It opens nothing itself.
class CButtonLink : public QLabel {
  Q_OBJECT

 public:
  static constexpr unsigned kDefaultStyle = kButtonLinkStyle;

  CButtonLink(const QString& text, QWidget* parent, unsigned style = kDefaultStyle);

  unsigned linkStyle() const { return m_style; }

  // Places the control as its dialog laid it out; with kLinkSizeToText it is
  // then sized to its text about that place.
  void setStaticGeometry(const QRect& rect);
  // Changes the text; sized again with kLinkSizeToText.
  void setLinkText(const QString& text);
  // The link hides, takes a copy of the font (underlined by the style), sizes
  // itself again with kLinkSizeToText and shows again.
  void setLinkFont(const QFont& font);
  void setToolTipText(const QString& text) { setToolTip(text); }

  // A colour the window chooses for the link; without one the link picks
  // hover, active, visited or link colour from its state.
  void setTextColorOverride(std::optional<QColor> color);
  QColor currentColor() const;

  bool isHovering() const { return m_hover; }
  bool isActive() const { return m_active; }
  bool isVisited() const { return m_visited; }

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

  void setActive(bool on);
  void setVisited(bool on);

 private:
  void applyFont(const QFont& base);
  void sizeToText();
  void setHover(bool on);
  void hoverUnderline();

  unsigned m_style;
  bool m_hover = false;
  bool m_active = false;
  bool m_visited = false;
  std::optional<QColor> m_colorOverride;
};

// A link with a URL that it opens itself: http and https addresses in the
// browser, "http://404.html" as the client's built-in error page.
class CHyperLink : public CButtonLink {
  Q_OBJECT

 public:
  static constexpr unsigned kDefaultStyle = kHyperLinkStyle;

  // An empty text shows the URL.
  CHyperLink(const QString& text, const QString& url, QWidget* parent,
             unsigned style = kDefaultStyle);

  void setUrl(const QString& url) { m_url = url; }
  QString url() const { return m_url; }

  // Opens the URL: on success the link turns visited, on failure the warning
  // beep sounds. An empty URL does nothing. Returns whether it opened.
  bool open();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString m_url;
};

}  // namespace tarvox
