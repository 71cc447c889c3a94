/*
 * Provides link-looking labels and their process-wide colours and cursor. CButtonLink draws its
 * own text in a colour chosen from its hover, focus and visited state, and emits clicked on a left
 * release inside it. CHyperLink opens its URL on a left press or release, depending on its style,
 * or on Space. Style bits decide the underline, sizing to the text, the hand cursor and which
 * state colours apply; each label keeps its own copy of the style and may gain the underline bit
 * on first hover.
 */
#include "frontend/qt/kit/hyperlink.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "frontend/qt/kit/urlopener.h"

namespace tarvox {

namespace {

// Set on the UI thread at start-up, read by links afterwards.
struct LinkSettings {
  LinkColors colors;
  std::optional<QCursor> cursor;
};

// A function-local static, so the settings exist on first use whatever the initialisation order
// across files.
LinkSettings& linkSettings() {
  static LinkSettings settings;
  return settings;
}

}  // namespace

void SetLinkColors(const LinkColors& colors) { linkSettings().colors = colors; }

LinkColors GetLinkColors() { return linkSettings().colors; }

void SetLinkCursor(const QCursor& cursor) { linkSettings().cursor = cursor; }

QCursor GetLinkCursor() {
  const std::optional<QCursor>& cursor = linkSettings().cursor;
  return cursor ? *cursor : QCursor(Qt::PointingHandCursor);
}

// ---- CButtonLink ----

CButtonLink::CButtonLink(const QString& text, QWidget* parent, unsigned style)
    : QLabel(text, parent), m_style(style) {
  // Plain text, so any markup in the link text is shown as it stands.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setAutoFillBackground(false);
  // Tracking delivers moves with no button held, which the hover state needs.
  setMouseTracking(true);
  applyFont(font());
  if ((m_style & kLinkSizeToText) != 0) sizeToText();
  // Set once here; setHover sets it again on each entry, so a cursor passed to SetLinkCursor later
  // is picked up.
  if ((m_style & kLinkNoHandCursor) == 0) setCursor(GetLinkCursor());
}

void CButtonLink::setStaticGeometry(const QRect& rect) {
  setGeometry(rect);
  if ((m_style & kLinkSizeToText) != 0) sizeToText();
}

void CButtonLink::setLinkText(const QString& text) {
  setText(text);
  if ((m_style & kLinkSizeToText) != 0) sizeToText();
  update();
}

void CButtonLink::setLinkFont(const QFont& font) {
  // Hidden while it changes; a link whose window is not open yet keeps the
  // visibility it was given.
  const bool wasShown = !isHidden();
  // Hiding and showing again lets the new font and size appear as one change.
  hide();
  applyFont(font);
  if ((m_style & kLinkSizeToText) != 0) sizeToText();
  if (wasShown) show();
}

void CButtonLink::applyFont(const QFont& base) {
  QFont linkFont(base);
  linkFont.setUnderline((m_style & kLinkUnderline) != 0);
  setFont(linkFont);
}

// Worked example: text 60 x 14 with no frame gives 60 x 14. With AlignHCenter in an old rect at
// left 10 and width 100, the new left is 10 + (100 - 60) / 2 = 30. The constructor sets AlignLeft
// | AlignTop, so by default the top-left corner stays put.
void CButtonLink::sizeToText() {
  const QSize extent = QFontMetrics(font()).size(Qt::TextSingleLine, text());
  const QRect inner = contentsRect();
  const QSize frame(width() - inner.width(), height() - inner.height());
  const QSize size = extent + frame;
  const QRect old = geometry();

  int left = old.left();
  const Qt::Alignment align = alignment();
  if ((align & Qt::AlignHCenter) != 0) {
    left = old.left() + (old.width() - size.width()) / 2;
  } else if ((align & Qt::AlignRight) != 0) {
    left = old.left() + old.width() - size.width();
  }
  int top = old.top();
  if ((align & Qt::AlignVCenter) != 0) top = old.top() + (old.height() - size.height()) / 2;
  setGeometry(left, top, size.width(), size.height());
}

void CButtonLink::setTextColorOverride(std::optional<QColor> color) {
  m_colorOverride = std::move(color);
  update();
}

QColor CButtonLink::currentColor() const {
  // The override comes first. After it: hover (only with kLinkHoverColor), active (unless
  // kLinkNoActiveColor), visited, then the plain link colour.
  if (m_colorOverride) return *m_colorOverride;
  const LinkColors colors = GetLinkColors();
  if (m_hover && (m_style & kLinkHoverColor) != 0) return colors.hover;
  if (m_active && (m_style & kLinkNoActiveColor) == 0) return colors.active;
  if (m_visited) return colors.visited;
  return colors.link;
}

void CButtonLink::paintEvent(QPaintEvent* /*event*/) {
  // Drawn here instead of by QLabel, so the pen is the state colour rather than the palette's.
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(currentColor());
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, text());
}

void CButtonLink::hoverUnderline() {
  // Only ever adds the underline; it stays once the pointer has been over.
  if ((m_style & kLinkHoverUnderline) != 0 && (m_style & kLinkUnderline) == 0) {
    // The bit is added to m_style itself, so the underline survives later setLinkFont calls.
    m_style |= kLinkUnderline;
    applyFont(font());
  }
}

void CButtonLink::setHover(bool on) {
  // Returning on no change keeps each pointer move from scheduling a repaint.
  if (m_hover == on) return;
  m_hover = on;
  if (on && (m_style & kLinkNoHandCursor) == 0) setCursor(GetLinkCursor());
  hoverUnderline();
  update();
}

void CButtonLink::setActive(bool on) {
  m_active = on;
  update();
}

void CButtonLink::setVisited(bool on) {
  m_visited = on;
  update();
}

void CButtonLink::mouseMoveEvent(QMouseEvent* event) {
  // The hover state follows whether the point lies inside the widget's own rect.
  setHover(rect().contains(event->position().toPoint()));
  event->accept();
}

void CButtonLink::leaveEvent(QEvent* event) {
  setHover(false);
  QLabel::leaveEvent(event);
}

// Accepting keeps the press from reaching the parent; nothing else happens until the release.
void CButtonLink::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CButtonLink::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // A click counts only for the left button released inside the link, so dragging off it cancels
  // the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
}

void CButtonLink::focusInEvent(QFocusEvent* event) {
  setActive(true);
  QLabel::focusInEvent(event);
}

void CButtonLink::focusOutEvent(QFocusEvent* event) {
  // Cleared directly rather than through setHover, which would also run hoverUnderline.
  m_active = false;
  m_hover = false;
  update();
  QLabel::focusOutEvent(event);
}

// ---- CHyperLink ----

CHyperLink::CHyperLink(const QString& text, const QString& url, QWidget* parent, unsigned style)
    : CButtonLink(text.isEmpty() ? url : text, parent, style), m_url(url) {}

bool CHyperLink::open() {
  // An empty URL fails without the beep.
  if (m_url.isEmpty()) return false;
  if (!OpenLinkUrl(m_url)) {
    QApplication::beep();
    return false;
  }
  // Visited only after a successful open, so the visited colour marks links that did open.
  setVisited(true);
  return true;
}

void CHyperLink::mousePressEvent(QMouseEvent* event) {
  event->accept();
  // Non-left presses are swallowed without any other effect.
  if (event->button() != Qt::LeftButton) return;
  if ((linkStyle() & kLinkTakeFocus) != 0) setFocus(Qt::MouseFocusReason);
  if ((linkStyle() & kLinkOpenOnPress) != 0) open();
  // Marking the link active is what lets the matching release open the URL when opening on press
  // is off.
  setActive(true);
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  // Opens on a left release while active, even outside the link; the base call then emits clicked
  // only for a release inside it.
  if (event->button() == Qt::LeftButton && isActive() && (linkStyle() & kLinkOpenOnPress) == 0) {
    open();
  }
  CButtonLink::mouseReleaseEvent(event);
}

void CHyperLink::keyPressEvent(QKeyEvent* event) {
  // Space opens the URL without emitting clicked.
  if (event->key() == Qt::Key_Space) {
    open();
    event->accept();
    return;
  }
  CButtonLink::keyPressEvent(event);
}

}  // namespace tarvox
