/*
 * Gives frameless dialogs a drawn frame: a title band built from tiled images, with the icon, the
 * caption and up to four caption buttons, plus side and bottom borders. A child ClientArea covers
 * the rest of the window and paints the skin background. The caption-button images load on the
 * first show. From then on, CaptionButtons tracks pointer state: the mouse handlers send presses
 * on the frame to it, move the window by the band and run a button's command on release. The
 * dialog also holds two lists of control ids that decide how each CRButton on it is painted.
 */
#include "frontend/qt/kit/rdialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>

#include "frontend/qt/kit/imageex.h"

namespace tarvox {

// The client area: paints the skin background, then whatever the dialog adds.
// Pointer events it does not use travel on to the dialog.
class CRDialog::ClientArea : public QWidget {
 public:
  // The dialog is the Qt parent and so deletes the area; m_owner serves only to call back for
  // painting.
  explicit ClientArea(CRDialog* owner) : QWidget(owner), m_owner(owner) {}

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    m_owner->paintClientBackground(painter, rect());
    // The background goes first, so whatever a subclass paints in paintClientArea lies on top.
    m_owner->paintClientArea(painter);
  }

 private:
  CRDialog* m_owner;
};

namespace {

constexpr int kCaptionTextLeft = 9;
constexpr int kCaptionTextLeftWithIcon = 25;
constexpr int kCaptionTextTop = 5;
constexpr int kCaptionTextBottom = 35;
constexpr int kCaptionFontHeight = 20;
constexpr QPoint kIconPos{5, 5};
constexpr QSize kIconSize{16, 15};

// Caption-button image of each slot and the mask bit that asks for it.
struct SlotImage {
  KitImage image;
  unsigned maskBit;
};
// Ordered by CaptionSlot, so index i holds the image and mask bit of slot i.
constexpr std::array<SlotImage, kCaptionSlotCount> kSlotImages = {{
    {KitImage::BtClose, kCaptionClose},
    {KitImage::BtMin, kCaptionMinimize},
    {KitImage::BtMax, kCaptionMenu},
    {KitImage::BtRestore, kCaptionRefresh},
}};

}  // namespace

// Frameless, so the window system draws no title bar and this class draws its own.
CRDialog::CRDialog(int dialogId, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_dialogId(dialogId),
      m_client(new ClientArea(this)) {
  setFont(KitDialogFont());
  setMouseTracking(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(kSkinBackground));
  pal.setColor(QPalette::Base, Qt::white);
  setPalette(pal);
  // Laid out once for the initial width; resizeEvent repeats this on every resize.
  m_caption.layout(width());
  layoutClientArea();
}

CRDialog::~CRDialog() = default;

void CRDialog::setTitleBandEnabled(bool on) {
  m_bandEnabled = on;
  layoutClientArea();
}

QRect CRDialog::clientRect() const {
  // Without the band, the client area is the whole window.
  if (!m_bandEnabled) return rect();
  // std::max keeps the size non-negative when the window is smaller than the band plus the
  // borders.
  return QRect(kBorderWidth, kTitleBandHeight, std::max(0, width() - 2 * kBorderWidth),
               std::max(0, height() - kTitleBandHeight - kBorderWidth));
}

void CRDialog::layoutClientArea() { m_client->setGeometry(clientRect()); }

bool CRDialog::setButtonGroup(ButtonLook group, std::span<const int> ids) {
  // Empty lists, lists longer than kMaxGroupIds and looks other than First or Second are refused
  // and change nothing.
  if (ids.empty() || ids.size() > kMaxGroupIds) return false;
  if (group == ButtonLook::First) {
    m_firstGroup.assign(ids.begin(), ids.end());
  } else if (group == ButtonLook::Second) {
    m_secondGroup.assign(ids.begin(), ids.end());
  } else {
    return false;
  }
  update();
  return true;
}

ButtonLook CRDialog::lookOfControl(int controlId) const {
  // First is searched first, so an id found in both lists gets the First look.
  if (std::find(m_firstGroup.begin(), m_firstGroup.end(), controlId) != m_firstGroup.end()) {
    return ButtonLook::First;
  }
  if (std::find(m_secondGroup.begin(), m_secondGroup.end(), controlId) != m_secondGroup.end()) {
    return ButtonLook::Second;
  }
  return ButtonLook::None;
}

void CRDialog::openFrame() {
  // Runs once per dialog; later shows keep the images already loaded.
  if (m_opened) return;
  m_opened = true;
  if (m_bandEnabled) {
    m_titleL = LoadKitImage(KitImage::TitleL);
    m_titleM = LoadKitImage(KitImage::TitleM);
    m_titleMSpe = LoadKitImage(KitImage::TitleMSpe);
    m_titleR = LoadKitImage(KitImage::TitleR);
  }
  std::array<bool, kCaptionSlotCount> loaded{};
  for (size_t i = 0; i < kSlotImages.size(); ++i) {
    // Slots the mask does not ask for keep a null image and stay out of pointer handling.
    if ((m_mask & kSlotImages[i].maskBit) == 0) continue;
    m_buttonImages[i] = LoadKitImage(kSlotImages[i].image);
    // Four slices side by side: normal, hover, pressed, unused.
    m_sliceWidth[i] = m_buttonImages[i].width() / 4;
    // An image narrower than four pixels gives a zero slice width and counts as missing.
    loaded[i] = !m_buttonImages[i].isNull() && m_sliceWidth[i] > 0;
  }
  m_caption.open(loaded);
  m_caption.layout(width());
}

void CRDialog::showEvent(QShowEvent* event) {
  // Runs before the base show handling, so the images are in place for the first paint.
  openFrame();
  QDialog::showEvent(event);
}

void CRDialog::resizeEvent(QResizeEvent* event) {
  m_caption.layout(width());
  layoutClientArea();
  QDialog::resizeEvent(event);
}

void CRDialog::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  paintFrame(painter);
}

void CRDialog::paintClientBackground(QPainter& painter, const QRect& rect) {
  // Hidden or minimized windows skip the fill.
  if (!isVisible() || isMinimized()) return;
  painter.fillRect(rect, SkinBackgroundBrush());
}

void CRDialog::paintClientArea(QPainter& /*painter*/) {}

void CRDialog::paintFrame(QPainter& painter) {
  // Nothing of the frame is drawn without its left end piece.
  if (!m_bandEnabled || m_titleL.isNull()) return;
  const int w = width();
  const int h = height();

  // Title band. The right end piece sits three pixels further right than the
  // edge, so the band shows one colour to the last column.
  painter.drawPixmap(0, 0, m_titleL);
  if (!m_titleM.isNull() && m_titleM.width() > 0) {
    // Tiles from the end of the left piece to the right edge; the window clips the last tile.
    for (int x = m_titleL.width(); x < w; x += m_titleM.width()) painter.drawPixmap(x, 0, m_titleM);
  }
  // E.g. with w = 400 and a 100-wide centre piece, it is drawn at x = 150, over the tiles.
  if (!m_titleMSpe.isNull()) painter.drawPixmap((w - m_titleMSpe.width()) / 2, 0, m_titleMSpe);
  // E.g. with w = 400 and a 20-wide right piece, it is drawn at x = 383, and its last three
  // columns fall outside the window.
  if (!m_titleR.isNull()) painter.drawPixmap(w - m_titleR.width() + 3, 0, m_titleR);

  const bool drawIcon = (m_mask & kCaptionIcon) != 0 && !windowIcon().isNull();
  if (drawIcon) {
    painter.drawPixmap(QRect(kIconPos, kIconSize), windowIcon().pixmap(kIconSize));
  }

  painter.setFont(KitFont(kCaptionFontHeight, QFont::Bold));
  painter.setPen(QColor(kTitleTextColor));
  const int textLeft = drawIcon ? kCaptionTextLeftWithIcon : kCaptionTextLeft;
  // The caption box runs from textLeft to the right edge and from y 5 to 34; the caption buttons
  // are painted afterwards, over any text that reaches them.
  painter.drawText(QRect(QPoint(textLeft, kCaptionTextTop), QPoint(w - 1, kCaptionTextBottom - 1)),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, windowTitle());

  const QColor band(kBandColor);
  const int sideHeight = std::max(0, h - kTitleBandHeight);
  painter.fillRect(QRect(0, kTitleBandHeight, kBorderWidth, sideHeight), band);
  // The bottom border depends on the middle piece and the right border on the right piece,
  // following which images loaded.
  if (!m_titleM.isNull()) painter.fillRect(QRect(0, h - kBorderWidth, w, kBorderWidth), band);
  if (!m_titleR.isNull()) {
    painter.fillRect(QRect(w - kBorderWidth, kTitleBandHeight, kBorderWidth, sideHeight), band);
  }

  for (size_t i = 0; i < m_buttonImages.size(); ++i) {
    const int slot = static_cast<int>(i);
    if (!m_caption.takesPart(slot)) continue;
    const QRect target = m_caption.rect(slot);
    // The slice is chosen by state: hover (1) with 36-pixel slices reads x 36 to 71 of the image.
    const QRect source(m_caption.state(slot) * m_sliceWidth[i], 0, m_sliceWidth[i],
                       m_buttonImages[i].height());
    painter.drawPixmap(target, m_buttonImages[i], source);
  }
}

bool CRDialog::isFrameEvent(QPoint pos) const {
  // Outside the client area: the band, the borders, or beyond the window while
  // a press on the frame holds the pointer.
  return m_bandEnabled && !clientRect().contains(pos);
}

void CRDialog::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // This is the fallback drag started in mousePressEvent; the window goes to the global position
  // minus the press offset.
  if (m_dragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - m_dragOffset);
    event->accept();
    return;
  }
  if (isFrameEvent(pos)) {
    const CaptionButtons::Outcome out = m_caption.pointerMove(pos);
    // Only the title band strip, where the buttons live, is repainted.
    if (out.repaint) update(QRect(0, 0, width(), kTitleBandHeight));
    if (out.handled) {
      event->accept();
      return;
    }
  }
  // Unhandled frame moves and all client-area moves reach QDialog.
  QDialog::mouseMoveEvent(event);
}

void CRDialog::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Client-area presses and non-left buttons go to QDialog untouched.
  if (!isFrameEvent(pos) || event->button() != Qt::LeftButton) {
    QDialog::mousePressEvent(event);
    return;
  }
  const CaptionButtons::Outcome out = m_caption.pointerPress(pos);
  if (out.repaint) update(QRect(0, 0, width(), kTitleBandHeight));
  if (out.handled) {
    event->accept();
    return;
  }
  if (pos.y() < kTitleBandHeight) {
    // The band moves the window; the window system does it where it can.
    QWindow* handle = windowHandle();
    // startSystemMove returns false where the platform cannot move the window itself; the dialog
    // then tracks the drag on its own.
    if (handle == nullptr || !handle->startSystemMove()) {
      m_dragging = true;
      // The offset is taken from the frame's top-left, the point move() positions, so the grab
      // point stays under the pointer.
      m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    event->accept();
    return;
  }
  QDialog::mousePressEvent(event);
}

void CRDialog::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Ends a fallback drag wherever the release lands.
  if (m_dragging && event->button() == Qt::LeftButton) {
    m_dragging = false;
    event->accept();
    return;
  }
  if (isFrameEvent(pos) && event->button() == Qt::LeftButton) {
    const int slot = m_caption.hitTest(pos);
    if (slot >= 0) {
      // The command first (it may close the window), then the reset.
      runCaptionCommand(slot, event->globalPosition().toPoint());
      m_caption.pointerRelease(pos);
      update(QRect(0, 0, width(), kTitleBandHeight));
      event->accept();
      return;
    }
  }
  QDialog::mouseReleaseEvent(event);
}

void CRDialog::runCaptionCommand(int slot, QPoint globalPos) {
  // Close closes the dialog directly; the other three slots go through onSystemCommand with the
  // pointer's global position.
  switch (slot) {
    case kSlotClose:
      close();
      break;
    case kSlotMinimize:
      onSystemCommand(SystemCommand::Minimize, globalPos);
      break;
    case kSlotMenu:
      onSystemCommand(SystemCommand::KeyMenu, globalPos);
      break;
    case kSlotRefresh:
      onSystemCommand(SystemCommand::TaskList, globalPos);
      break;
    default:
      break;
  }
}

void CRDialog::onSystemCommand(SystemCommand command, QPoint /*globalPos*/) {
  // Here only Minimize acts; KeyMenu and TaskList are ignored.
  if (command == SystemCommand::Minimize) showMinimized();
}

}  // namespace tarvox
