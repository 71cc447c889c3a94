#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reportflow.h"
#include "reporteroptions.h"
#include "upload.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tarvox {

// The crash reporter's window: tells the user that the client stopped, takes
// an optional description and e-mail address, and sends the dump to the crash
// report server on an upload thread.
class CCrashReporterDlg : public QDialog, private ReportWindow {
  Q_OBJECT

 public:
  enum Control {
    kSend = 1,
    kEmail = 361,
    kProgress = 362,
    kStage = 363,
    kDescription = 364,
    kCancel = 365,
    kMore = 366,
    kShortEdge = 367,
    kFullEdge = 368,
    kDetails = 369,
    kRestart = 370,
  };
  using State = ReportState;
  static constexpr int kDescriptionLimit = kReportDescriptionLimit;
  static constexpr int kEmailLimit = kReportEmailLimit;

  using Options = ReporterOptions;

  explicit CCrashReporterDlg(Options options, QWidget* parent = nullptr);
  ~CCrashReporterDlg() override;
  // The window menu: "关于(&A)" (command 16), which only is there.
  static constexpr int kSysAbout = 16;
  QMenu* systemMenu() const { return m_systemMenu; }

  State state() const { return m_flow->state(); }
  bool fullLayout() const { return m_full; }
  bool autoCloseArmed() const;
  bool autoClosed() const { return m_autoClosed; }
  bool restartChecked() const;
  QWidget* control(int id) const;
  // The window that shows what a send would upload; null until the user
  // asks for it.
  QDialog* detailsView() const { return m_detailsView; }

  // Standard message boxes (OK, or Yes/No when asked); true for OK or Yes.
  // Tests answer them in advance.
  using MessageBoxHandler = std::function<bool(QWidget* parent, const QString& text, bool yesNo)>;
  static void SetMessageBoxHandler(MessageBoxHandler handler);

  // A stage code from the upload thread, on the window's thread.
  void OnStage(uint32_t code, int64_t value);
  // The auto-close timer's end.
  void OnAutoCloseTimer();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QMenu* m_systemMenu = nullptr;
  void OnToggleMore();
  void OnShowDetails();
  void ApplyLayout();
  // What the report flow has the window do.
  void EnterState(ReportState state) override;
  void ShowProgress(int percent) override;
  void ShowStage(const char* text) override;
  bool Ask(const char* text, bool yesNo) override;
  void End(bool sent) override;
  void StopAutoClose();
  void CheckLimit(int id);
  bool Ask(const QString& text, bool yesNo);

  Options m_opt;
  bool m_full = false;
  bool m_autoClosed = false;
  bool m_closing = false;
  std::unique_ptr<CReportFlow> m_flow;

  QLabel* m_intro = nullptr;
  QCheckBox* m_restart = nullptr;
  QProgressBar* m_progress = nullptr;
  QLabel* m_stage = nullptr;
  QPushButton* m_send = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_more = nullptr;
  QPushButton* m_details = nullptr;
  QDialog* m_detailsView = nullptr;
  QFrame* m_shortEdge = nullptr;
  QFrame* m_fullEdge = nullptr;
  QGroupBox* m_group = nullptr;
  QPlainTextEdit* m_description = nullptr;
  QLineEdit* m_email = nullptr;
  QTimer* m_autoClose = nullptr;
};

// Width of a text as a narrow-character edit counts it: one per ASCII
// character, two per other character.
int TextWidth(const QString& text);
// The longest start of text within that width.
QString CutToWidth(const QString& text, int width);
// Bytes as a reader sees them: UTF-8 text as it is with CR LF as one line
// break, every other control character, stray byte and backslash as a
// backslash escape, so nothing in them is hidden or faked.
QString ReadableBytes(const std::string& bytes);

}  // namespace tarvox
