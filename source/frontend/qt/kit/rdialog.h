#pragma once

#include <QDialog>
#include <QPixmap>
#include <array>
#include <span>
#include <vector>

#include "frontend/qt/kit/captionbuttons.h"
#include "frontend/qt/kit/skin.h"

class QPainter;

namespace tarvox {

// Which caption buttons a kit window shows (the main window 31, every other
// window the close button alone).
enum CaptionMask : unsigned {
  kCaptionClose = 1,
  kCaptionMenu = 2,
  kCaptionRefresh = 4,
  kCaptionMinimize = 8,
  kCaptionIcon = 16,  // the window icon in the band
};

// The frame of a kit window: a title band on top, thin borders elsewhere.
constexpr int kTitleBandHeight = 33;
constexpr int kBorderWidth = 5;
// A button group holds at most this many control ids.
constexpr size_t kMaxGroupIds = 5;

// The commands of the minimize, menu and refresh caption buttons.
enum class SystemCommand { Minimize, KeyMenu, TaskList };

// A frameless dialog that paints the client's own frame: the yellow title band
// with the caption in white and image caption buttons, yellow borders, and a
// white client area. Controls go into clientArea(), whose coordinates are the
// dialog's client coordinates. Created and used on the UI thread only.
class CRDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CRDialog(int dialogId, QWidget* parent = nullptr);
  ~CRDialog() override;

  int dialogId() const { return m_dialogId; }

  // Only before the window opens.
  void setCaptionButtonMask(unsigned mask) { m_mask = mask; }
  unsigned captionButtonMask() const { return m_mask; }
  void setTitleBandEnabled(bool on);
  bool titleBandEnabled() const { return m_bandEnabled; }

  // The area inside the frame, a child that holds the dialog's controls.
  QWidget* clientArea() const { return m_client; }
  // The client area in window coordinates.
  QRect clientRect() const;

  // Owner-drawn buttons whose ids are in a group are drawn in its colours
  // (First orange, Second blue). A list of no ids or more than five leaves the
  // group as it was and returns false.
  bool setButtonGroup(ButtonLook group, std::span<const int> ids);
  bool setButtonGroup(ButtonLook group, std::initializer_list<int> ids) {
    return setButtonGroup(group, std::span<const int>(ids.begin(), ids.size()));
  }
  ButtonLook lookOfControl(int controlId) const;

  // The kit's open step: loads the frame images for the band and the caption
  // buttons in the mask and resets the caption buttons. Runs once, at the
  // latest when the window is first shown.
  void openFrame();
  bool frameOpened() const { return m_opened; }
  const CaptionButtons& captionButtons() const { return m_caption; }

 protected:
  // Minimize minimizes the window; the others are left to the main window.
  virtual void onSystemCommand(SystemCommand command, QPoint globalPos);
  // Paints over the client area's background (client coordinates).
  virtual void paintClientArea(QPainter& painter);

  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class ClientArea;
  friend class ClientArea;

  bool isFrameEvent(QPoint pos) const;
  void layoutClientArea();
  void runCaptionCommand(int slot, QPoint globalPos);
  void paintFrame(QPainter& painter);
  void paintClientBackground(QPainter& painter, const QRect& rect);

  int m_dialogId;
  unsigned m_mask = kCaptionClose;
  bool m_bandEnabled = true;
  bool m_opened = false;
  QWidget* m_client;  // a ClientArea, owned by Qt as our child
  std::vector<int> m_firstGroup;
  std::vector<int> m_secondGroup;
  CaptionButtons m_caption;

  // Frame images; null when missing.
  QPixmap m_titleL, m_titleM, m_titleMSpe, m_titleR;
  std::array<QPixmap, kCaptionSlotCount> m_buttonImages;
  std::array<int, kCaptionSlotCount> m_sliceWidth{};

  // Drag by the band where the window system cannot move the window itself.
  bool m_dragging = false;
  QPoint m_dragOffset;
};

}  // namespace tarvox
