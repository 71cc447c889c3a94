/*
 * Builds the crash reporter's dialog and ties it to a CReportFlow that does the sending. Clicks
 * and edits first stop the auto-close timer and then call the flow. The flow reports stages
 * through a queued callback and drives the window back through ShowProgress, ShowStage, Ask and
 * End. The window switches between a short layout and a full one with the description and e-mail
 * fields, and the report view shows the form a send would upload, made printable by ReadableBytes.
 * Closes the code did not start itself are handed to the flow instead of being accepted.
 */
#include "crashreporterdlg.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>

#include "autoclose.h"
#include "core/catalogue.h"
#include "core/log.h"
#include "reportertexts.h"
#include "textwidth.h"

namespace tarvox {
namespace {

// Process-wide handler set by SetMessageBoxHandler; while it is non-empty, Ask calls it instead of
// showing a QMessageBox.
CCrashReporterDlg::MessageBoxHandler& MessageBoxHook() {
  static CCrashReporterDlg::MessageBoxHandler hook;
  return hook;
}

// The window's texts; a line break of the dialog template shows as one.
// Each is marked TARVOX_TEXT("CrashReporter", ...) and shown in the user's
// language.
QString Text(const char* text) {
  return QCoreApplication::translate("CrashReporter", text)
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}



// Window width. The two edge tops below are also the window heights of the short and full layouts,
// as ApplyLayout uses them.
constexpr int kWidth = 430;
constexpr int kShortEdgeTop = 176;
constexpr int kFullEdgeTop = 400;

}  // namespace

namespace {
// A view into the QString's own UTF-16 buffer, valid only while that QString lives unchanged.
std::u16string_view Utf16(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}
}  // namespace

int TextWidth(const QString& text) { return TextWidthOf(Utf16(text)); }

// Printable ASCII, newline and tab pass through, a backslash is doubled so no escape can be faked,
// and CRLF becomes a plain newline. Other single bytes become \xNN, and well-formed UTF-8 is
// decoded unless it would hide text.
QString ReadableBytes(const std::string& bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  const auto escape = [&out](unsigned value, const char* prefix, int digits) {
    out += QLatin1String(prefix);
    out += QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0'));
    if (prefix[1] == 'u') out += QLatin1Char('}');
  };
  const size_t n = bytes.size();
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      if (b == '\\') {
        out += QLatin1String("\\\\");
      } else if (b == '\n' || b == '\t' || (b >= 0x20 && b != 0x7f)) {
        out += QLatin1Char(static_cast<char>(b));
      } else if (b == '\r' && i + 1 < n && bytes[i + 1] == '\n') {
        // The form's line ending reads as the line break it is.
      } else {
        // A lone '\r', DEL or other control byte lands here, e.g. 0x01 shows as "\x01".
        escape(b, "\\x", 2);
      }
      ++i;
      continue;
    }
    // A UTF-8 sequence: shortest form, no surrogate, at most U+10FFFF.
    const size_t len = b >= 0xf8 ? 0 : b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 0;
    char32_t cp = len == 4 ? b & 0x07u : len == 3 ? b & 0x0fu : b & 0x1fu;
    bool valid = len != 0 && i + len <= n;
    for (size_t k = 1; valid && k < len; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      valid = (c & 0xc0) == 0x80;
      cp = (cp << 6) | (c & 0x3fu);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms by the least code point for each length. C0 80 decodes to 0, which is
    // below 0x80, so C0 shows as "\xc0" and the stray 80 as "\x80" on the next turn. A sequence
    // cut off at the end fails the same way, one escaped byte at a time.
    valid = valid && cp >= kLeast[len] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
    if (!valid) {
      escape(b, "\\x", 2);
      ++i;
      continue;
    }
    // Controls and the marks that reorder a line would hide or fake text.
    const bool hiding = cp < 0xa0 || (cp >= 0x200b && cp <= 0x200f) ||
                        (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069) ||
                        cp == 0xfeff;
    if (hiding) {
      escape(static_cast<unsigned>(cp), "\\u{", 4);
    } else {
      out += QString::fromUcs4(&cp, 1);
    }
    i += len;
  }
  return out;
}

QString CutToWidth(const QString& text, int width) {
  // Cuts at the longest prefix, counted in UTF-16 units, whose measured width fits `width`.
  return text.left(static_cast<qsizetype>(PrefixWithinWidth(Utf16(text), width)));
}

void CCrashReporterDlg::contextMenuEvent(QContextMenuEvent* event) {
  // A right click outside the controls offers the window menu.
  m_systemMenu->popup(event->globalPos());
  event->accept();
}

void CCrashReporterDlg::SetMessageBoxHandler(MessageBoxHandler handler) {
  MessageBoxHook() = std::move(handler);
}

CCrashReporterDlg::CCrashReporterDlg(Options options, QWidget* parent)
    : QDialog(parent), m_opt(std::move(options)) {
  setObjectName(QStringLiteral("dialog360"));
  setWindowTitle(Text(TARVOX_TEXT("CrashReporter", "发送错误报告")));
  // The client's own icon: the report is about it.
  setWindowIcon(QIcon(QStringLiteral(":/window/icon_100.png")));
  m_systemMenu = new QMenu(this);
  m_systemMenu->addSeparator();
  m_systemMenu->addAction(QCoreApplication::translate("StringTable", "关于(&A)"))
      ->setData(kSysAbout);

  m_intro = new QLabel(Text(kIntro), this);
  m_intro->setGeometry(16, 12, kWidth - 32, 60);
  m_restart = new QCheckBox(Text(TARVOX_TEXT("CrashReporter", "自动重启TarvoxAssist")), this);
  m_restart->setGeometry(16, 76, 240, 22);
  m_restart->setChecked(true);
  m_progress = new QProgressBar(this);
  m_progress->setGeometry(16, 104, kWidth - 32, 14);
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_stage = new QLabel(this);
  m_stage->setGeometry(16, 120, kWidth - 32, 18);
  m_stage->setAlignment(Qt::AlignCenter);
  m_more = new QPushButton(Text(TARVOX_TEXT("CrashReporter", "提供更多信息")), this);
  m_more->setGeometry(16, 142, 136, 26);
  m_details = new QPushButton(Text(TARVOX_TEXT("CrashReporter", "查看报告内容")), this);
  m_details->setGeometry(kWidth - 126, 74, 110, 26);
  m_send = new QPushButton(Text(TARVOX_TEXT("CrashReporter", "发送错误报告")), this);
  m_send->setGeometry(kWidth - 252, 142, 136, 26);
  m_send->setDefault(true);
  m_cancel = new QPushButton(Text(TARVOX_TEXT("CrashReporter", "不发送")), this);
  m_cancel->setGeometry(kWidth - 106, 142, 90, 26);
  m_shortEdge = new QFrame(this);
  m_shortEdge->setFrameShape(QFrame::HLine);
  m_shortEdge->setGeometry(0, kShortEdgeTop, kWidth, 2);
  m_group = new QGroupBox(Text(TARVOX_TEXT("CrashReporter", "提供更多信息")), this);
  m_group->setGeometry(16, 184, kWidth - 32, 208);
  auto* descriptionNote = new QLabel(Text(kDescriptionNote), m_group);
  descriptionNote->setGeometry(10, 20, kWidth - 52, 36);
  m_description = new QPlainTextEdit(m_group);
  m_description->setGeometry(10, 58, kWidth - 52, 70);
  auto* emailNote = new QLabel(Text(kEmailNote), m_group);
  emailNote->setGeometry(10, 132, kWidth - 52, 36);
  m_email = new QLineEdit(m_group);
  m_email->setGeometry(10, 170, kWidth - 52, 24);
  m_fullEdge = new QFrame(this);
  m_fullEdge->setFrameShape(QFrame::HLine);
  m_fullEdge->setGeometry(0, kFullEdgeTop, kWidth, 2);

  // Single shot: it fires once, kDelayMs after construction starts it, unless a user command stops
  // it first.
  m_autoClose = new QTimer(this);
  m_autoClose->setSingleShot(true);
  connect(m_autoClose, &QTimer::timeout, this, &CCrashReporterDlg::OnAutoCloseTimer);

  // Any command of the user stops the auto-close first.
  connect(m_send, &QPushButton::clicked, this, [this] {
    StopAutoClose();
    m_flow->Send(m_email->text().toStdString(), m_description->toPlainText().toStdString());
  });
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    StopAutoClose();
    m_flow->CancelOrClose();
  });
  connect(m_more, &QPushButton::clicked, this, [this] {
    StopAutoClose();
    OnToggleMore();
  });
  connect(m_details, &QPushButton::clicked, this, [this] {
    StopAutoClose();
    OnShowDetails();
  });
  connect(m_restart, &QCheckBox::clicked, this, [this] { StopAutoClose(); });
  connect(m_description, &QPlainTextEdit::textChanged, this, [this] {
    StopAutoClose();
    CheckLimit(kDescription);
  });
  connect(m_email, &QLineEdit::textEdited, this, [this] {
    StopAutoClose();
    CheckLimit(kEmail);
  });

  // Created after every widget it touches. The stage callback posts a queued call, so OnStage runs
  // later from the dialog's event loop even when the flow calls back from another thread.
  m_flow = std::make_unique<CReportFlow>(
      m_opt, static_cast<ReportWindow&>(*this), [this](uint32_t code, int64_t value) {
        QMetaObject::invokeMethod(
            this, [this, code, value] { OnStage(code, value); }, Qt::QueuedConnection);
      });
  // Sets size and field enablement from m_full before the first show.
  ApplyLayout();
  EnterState(State::Idle);
  // Auto-close is armed only when an INI path is given and the book still allows a close at the
  // reporter's current time.
  if (!m_opt.autoCloseIni.empty()) {
    const std::time_t now = ReporterNow(m_opt);
    if (AutoCloseBook(m_opt.autoCloseIni).Allowed(now)) m_autoClose->start(AutoCloseBook::kDelayMs);
  }
}

CCrashReporterDlg::~CCrashReporterDlg() = default;

bool CCrashReporterDlg::autoCloseArmed() const { return m_autoClose->isActive(); }
bool CCrashReporterDlg::restartChecked() const { return m_restart->isChecked(); }

// Maps control ids to widgets; any other id gives nullptr.
QWidget* CCrashReporterDlg::control(int id) const {
  switch (id) {
    case kSend:
      return m_send;
    case kEmail:
      return m_email;
    case kProgress:
      return m_progress;
    case kStage:
      return m_stage;
    case kDescription:
      return m_description;
    case kCancel:
      return m_cancel;
    case kMore:
      return m_more;
    case kDetails:
      return m_details;
    case kShortEdge:
      return m_shortEdge;
    case kFullEdge:
      return m_fullEdge;
    case kRestart:
      return m_restart;
    default:
      return nullptr;
  }
}

bool CCrashReporterDlg::Ask(const QString& text, bool yesNo) {
  // A set hook alone decides the answer. Otherwise a yes/no question returns whether Yes was
  // chosen, and a plain notice always returns true.
  if (const auto& hook = MessageBoxHook()) return hook(this, text, yesNo);
  if (yesNo) {
    return QMessageBox::question(this, windowTitle(), text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  }
  QMessageBox::information(this, windowTitle(), text);
  return true;
}

void CCrashReporterDlg::ApplyLayout() {
  // The group box starts at 184, below the short height of 176, so the short layout leaves it
  // outside the window. Its fields are disabled there as well.
  const int height = m_full ? kFullEdgeTop : kShortEdgeTop;
  m_description->setEnabled(m_full);
  m_email->setEnabled(m_full);
  setFixedSize(kWidth, height);
}

void CCrashReporterDlg::OnToggleMore() {
  m_full = !m_full;
  ApplyLayout();
}

void CCrashReporterDlg::OnShowDetails() {
  // Works only while idle, the same rule under which EnterState enables the details button.
  if (state() != State::Idle) return;
  // The view is built once and kept as a child; later calls only refresh its text.
  if (m_detailsView == nullptr) {
    constexpr int kViewWidth = 600;
    constexpr int kViewHeight = 440;
    m_detailsView = new QDialog(this);
    m_detailsView->setObjectName(QStringLiteral("reportDetails"));
    m_detailsView->setWindowTitle(Text(TARVOX_TEXT("CrashReporter", "错误报告内容")));
    m_detailsView->setWindowModality(Qt::WindowModal);
    m_detailsView->setFixedSize(kViewWidth, kViewHeight);
    auto* note = new QLabel(Text(kDetailsNote), m_detailsView);
    note->setGeometry(12, 10, kViewWidth - 24, 20);
    auto* text = new QPlainTextEdit(m_detailsView);
    text->setObjectName(QStringLiteral("reportText"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setGeometry(12, 34, kViewWidth - 24, kViewHeight - 80);
    auto* close = new QPushButton(Text(TARVOX_TEXT("CrashReporter", "关闭")), m_detailsView);
    close->setGeometry(kViewWidth - 102, kViewHeight - 36, 90, 26);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, m_detailsView, &QDialog::accept);
  }
  // What a send would upload now: the form around the dump as read once.
  auto* text = m_detailsView->findChild<QPlainTextEdit*>(QStringLiteral("reportText"));
  // Shows the form built from the current e-mail and description around the dump. With no dump,
  // the view shows the open-file failure text instead.
  if (const std::optional<std::string>& dump = m_flow->Dump()) {
    const MultipartForm form = m_flow->FormFor(m_email->text().toStdString(),
                                               m_description->toPlainText().toStdString());
    text->setPlainText(ReadableBytes(form.preamble + *dump + form.epilogue));
  } else {
    text->setPlainText(Text(UploadStageText(kUploadOpenFileFailed)));
  }
  // open() shows the window-modal view and returns at once, leaving the dialog's event loop
  // running.
  m_detailsView->open();
}

void CCrashReporterDlg::EnterState(ReportState state) {
  m_details->setEnabled(state == State::Idle);
  switch (state) {
    case State::Idle:
      m_stage->clear();
      m_stage->hide();
      m_progress->setValue(0);
      m_send->setEnabled(true);
      m_cancel->setText(Text(TARVOX_TEXT("CrashReporter", "不发送")));
      break;
    case State::Sending:
      m_stage->show();
      m_send->setEnabled(false);
      m_cancel->setText(Text(TARVOX_TEXT("CrashReporter", "取消")));
      break;
    case State::Done:
      m_stage->show();
      m_send->setEnabled(false);
      m_cancel->setText(Text(TARVOX_TEXT("CrashReporter", "关闭")));
      break;
  }
}

void CCrashReporterDlg::StopAutoClose() { m_autoClose->stop(); }

void CCrashReporterDlg::OnAutoCloseTimer() {
  m_autoClose->stop();
  m_autoClosed = true;
  // Counts this close in the book, so later windows see one fewer close allowed in the period.
  AutoCloseBook(m_opt.autoCloseIni).NoteClose(ReporterNow(m_opt));
  // Lets closeEvent accept a close that follows done() instead of passing it to the flow.
  m_closing = true;
  done(QDialog::Rejected);
}

void CCrashReporterDlg::OnStage(uint32_t code, int64_t value) { m_flow->OnStage(code, value); }

void CCrashReporterDlg::ShowProgress(int percent) { m_progress->setValue(percent); }

void CCrashReporterDlg::ShowStage(const char* text) { m_stage->setText(Text(text)); }

bool CCrashReporterDlg::Ask(const char* text, bool yesNo) { return Ask(Text(text), yesNo); }

void CCrashReporterDlg::End(bool sent) {
  // Set before done() so that closeEvent accepts the close rather than handing it back to the
  // flow.
  m_closing = true;
  done(sent ? QDialog::Accepted : QDialog::Rejected);
}

void CCrashReporterDlg::CheckLimit(int id) {
  const int limit = id == kDescription ? kDescriptionLimit : kEmailLimit;
  const QString text = id == kDescription ? m_description->toPlainText() : m_email->text();
  // Width is measured by TextWidthOf, not by character count; text within the limit is left as it
  // is.
  if (TextWidth(text) <= limit) return;
  const QString cut = CutToWidth(text, limit);
  if (id == kDescription) {
    // Blocks textChanged while the cut text is set, so this edit does not call CheckLimit again.
    // QLineEdit::setText emits no textEdited, so the e-mail field needs no blocker.
    const QSignalBlocker block(m_description);
    m_description->setPlainText(cut);
    m_description->moveCursor(QTextCursor::End);
  } else {
    m_email->setText(cut);
  }
  // The note gets the limit and half of it, e.g. 200 and 100.
  Ask(Text(kLimitNote).arg(limit).arg(limit / 2), false);
}

void CCrashReporterDlg::keyPressEvent(QKeyEvent* event) {
  // Escape is swallowed so QDialog's default reject cannot end the dialog without the flow.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CCrashReporterDlg::closeEvent(QCloseEvent* event) {
  if (m_closing) {
    event->accept();
    return;
  }
  // A close not started by End or the auto-close timer is refused and becomes the same
  // cancel-or-close that the cancel button sends.
  event->ignore();
  StopAutoClose();
  m_flow->CancelOrClose();
}

}  // namespace tarvox
