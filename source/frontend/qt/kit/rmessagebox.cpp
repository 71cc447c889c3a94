/*
 * Builds and runs the kit's message box, a CRDialog whose label, two option check boxes and full
 * set of buttons are made hidden in the constructor, then filled, sized and placed by openBox and
 * layoutBox when the box is first shown. The window size comes from ComputeMessageBoxExtent, and
 * the visible buttons from MessageBoxButtonRow for the request's style. A button click, Escape or
 * the frame's close button records an answer and ends the dialog through done(). RunRMessageBox
 * runs the box modally on the UI thread, and AskRMessageBox posts it to the application's thread
 * and reports through a callback. While the process-wide answer queue holds answers, any request
 * takes the oldest one instead of showing a box, and the request is recorded.
 */
#include "frontend/qt/kit/rmessagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <deque>
#include <mutex>
#include <optional>

#include "core/log.h"
#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/uitext.h"

namespace tarvox {

namespace {

// Rules of the layout.
constexpr int kMinTextHeight = kMessageBoxMinTextHeight;
// The button row's top sits this far above the window's bottom edge, and kButtonGap is the space
// between neighbouring buttons. The label is moved up by kTextRaise and made taller by twice that
// amount, so it reaches past the computed text height both above and below.
constexpr int kButtonRowFromBottom = 68;
constexpr int kButtonGap = 4;
constexpr int kTextRaise = 20;

// Places of the box's controls before layout, in client coordinates.
constexpr QRect kIconRect{18, 22, 32, 32};
constexpr QRect kTextRect{64, 44, 200, 20};
constexpr QRect kOptionFirstRect{64, 98, 200, 16};
constexpr QRect kOptionSecondRect{64, 116, 200, 16};

// The specs give the order of m_buttons, so button() finds a button at the same index as its spec.
constexpr const auto& kButtonSpecs = kMessageBoxButtons;
constexpr const auto& kFirstGroup = kMessageBoxFirstGroup;
constexpr const auto& kSecondGroup = kMessageBoxSecondGroup;

// First four labels go through Qt's translator in the client's context, the others come as UTF-8
// from the update text table; an unknown id gives an empty label.
QString buttonText(int id) {
  switch (id) {
    case kMbButtonOk:
      return UiText("TarvoxAssist", "确定");
    case kMbButtonCancel:
      return UiText("TarvoxAssist", "取消");
    case kMbButtonYes:
      return UiText("TarvoxAssist", "是");
    case kMbButtonNo:
      return UiText("TarvoxAssist", "否");
    case kMbButtonAbort:
      return QString::fromUtf8(UpdateText(UpdateTextRow::Abort));
    case kMbButtonRetry:
      return QString::fromUtf8(UpdateText(UpdateTextRow::Retry));
    case kMbButtonIgnore:
      return QString::fromUtf8(UpdateText(UpdateTextRow::Ignore));
    case kMbButtonContinue:
      return QString::fromUtf8(UpdateText(UpdateTextRow::Continue));
    default:
      return {};
  }
}

// False when there is no application object yet, so the box is never built before Qt is up.
bool onUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

QString defaultCaption() { return QString::fromUtf8(LoadStringById(StringId::CaptionTip)); }

// ---- Test hook state ----

struct AnswerQueue {
  // Answers may be queued from any thread, so one mutex guards both the pending answers and the
  // record of answered questions.
  std::mutex mutex;
  std::deque<MessageBoxAnswer> answers;
  std::vector<MessageBoxRequest> answered;
};

AnswerQueue& answerQueue() {
  static AnswerQueue queue;
  return queue;
}

// Takes the oldest answer and records the request only when an answer was given, so
// TakeAnsweredQuestions lists exactly the questions the queue answered.
std::optional<MessageBoxAnswer> takeQueuedAnswer(const MessageBoxRequest& request) {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (q.answers.empty()) return std::nullopt;
  MessageBoxAnswer answer = q.answers.front();
  q.answers.pop_front();
  q.answered.push_back(request);
  return answer;
}

// Works on a copy, so the caller's request is unchanged; the recorded question carries the
// filled-in caption.
MessageBoxRequest withDefaultCaption(MessageBoxRequest request) {
  if (request.caption.isEmpty()) request.caption = defaultCaption();
  return request;
}

}  // namespace

// ---- Layout rules ----

MessageBoxSize ComputeMessageBoxSize(QSize textExtent, int newlineCount, int optionCount) {
  const MessageBoxExtent e = ComputeMessageBoxExtent(textExtent.width(), textExtent.height(),
                                                     newlineCount, optionCount);
  return {e.textWidth, e.textHeight, QSize(e.width, e.height)};
}

// ---- The box ----

CRMessageBox::CRMessageBox(QWidget* parent)
    : CRDialog(IDD, parent),
      m_text(new QLabel(clientArea())),
      m_optionFirst(new QCheckBox(clientArea())),
      m_optionSecond(new QCheckBox(clientArea())) {
  m_text->setObjectName(QStringLiteral("text227"));
  m_text->setGeometry(kTextRect);
  // Plain text, so any markup in a request's text is shown as written.
  m_text->setTextFormat(Qt::PlainText);
  m_text->setWordWrap(true);
  m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_optionFirst->setGeometry(kOptionFirstRect);
  m_optionSecond->setGeometry(kOptionSecondRect);
  m_optionFirst->hide();
  m_optionSecond->hide();
  // Every button starts hidden at the origin; layoutBox later places and shows only the row of the
  // current style. The id is captured by value for each lambda.
  for (size_t i = 0; i < kButtonSpecs.size(); ++i) {
    const int id = kButtonSpecs[i].id;
    m_buttons[i] = new CRButton(id, QString(), clientArea());
    m_buttons[i]->setGeometry(QRect(QPoint(0, 0), kButtonSize));
    m_buttons[i]->hide();
    connect(m_buttons[i], &QPushButton::clicked, this, [this, id] { onButton(id); });
  }
}

CRMessageBox::~CRMessageBox() = default;

CRButton* CRMessageBox::button(int controlId) const {
  for (size_t i = 0; i < kButtonSpecs.size(); ++i) {
    if (kButtonSpecs[i].id == controlId) return m_buttons[i];
  }
  return nullptr;
}

QCheckBox* CRMessageBox::optionBox(int controlId) const {
  if (controlId == kMbOptionFirst) return m_optionFirst;
  if (controlId == kMbOptionSecond) return m_optionSecond;
  return nullptr;
}

QRect CRMessageBox::iconRect() { return kIconRect; }

// The guard keeps a second show from resetting the answer or laying the box out again; resetting
// m_answer makes an unanswered box report the default result.
void CRMessageBox::openBox() {
  if (m_boxOpened) return;
  m_boxOpened = true;
  m_answer = {};

  setButtonGroup(ButtonLook::First, kFirstGroup);
  setButtonGroup(ButtonLook::Second, kSecondGroup);
  openFrame();
  // Covers a request set directly through setRequest without the caption fallback.
  setWindowTitle(m_request.caption.isEmpty() ? defaultCaption() : m_request.caption);

  for (size_t i = 0; i < kButtonSpecs.size(); ++i)
    m_buttons[i]->setText(buttonText(kButtonSpecs[i].id));

  m_optionFirst->setText(m_request.optionFirst);
  m_optionSecond->setText(m_request.optionSecond);
  // An option is shown only when it has a text, but its checked state is set either way and is
  // read back by onButton.
  m_optionFirst->setVisible(!m_request.optionFirst.isEmpty());
  m_optionSecond->setVisible(!m_request.optionSecond.isEmpty());
  m_optionFirst->setChecked(m_request.optionFirstChecked);
  m_optionSecond->setChecked(m_request.optionSecondChecked);

  // The text is measured in the font it is shown in, so the room the layout
  // gives it is the room it needs.
  m_text->setFont(KitFont(kTextFontHeight, QFont::Medium));
  layoutBox();
}

// CRLF becomes LF so each break counts once: "a\r\nb" gives one newline. The extent is the whole
// text on one line, width by one line height, and the rules turn that into a wrapped text size and
// window size.
void CRMessageBox::layoutBox() {
  QString text = m_request.text;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  const QFontMetrics metrics(m_text->font());
  const QSize extent(metrics.horizontalAdvance(text), metrics.height());
  const int options =
      (m_request.optionFirst.isEmpty() ? 0 : 1) + (m_request.optionSecond.isEmpty() ? 0 : 1);
  const MessageBoxSize size =
      ComputeMessageBoxSize(extent, static_cast<int>(text.count(QLatin1Char('\n'))), options);
  const int w = size.window.width();
  const int h = size.window.height();
  setFixedSize(size.window);

  // Centres on the parent's screen, else its own: for an available area of 0,0,1920x1040 and a
  // 400x200 window, the top-left is (760, 420).
  const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
  if (screen != nullptr) {
    const QRect work = screen->availableGeometry();
    move(work.x() + (work.width() - w) / 2, work.y() + (work.height() - h) / 2);
  }

  m_text->setGeometry(kTextRect.left(), kTextRect.top() - kTextRaise, size.textWidth,
                      size.textHeight + 2 * kTextRaise);
  m_text->setText(text);

  // The option boxes keep their places below a text of the least height and
  // move down with a taller one, so the text never runs over them.
  const int shift = size.textHeight - kMinTextHeight;
  m_optionFirst->setGeometry(kOptionFirstRect.left(), kOptionFirstRect.top() + shift,
                             size.textWidth, kOptionFirstRect.height());
  m_optionSecond->setGeometry(kOptionSecondRect.left(), kOptionSecondRect.top() + shift,
                              size.textWidth, kOptionSecondRect.height());

  // Hiding every button first keeps buttons from an earlier layout out of the new row.
  for (CRButton* b : m_buttons) b->hide();
  const int bw = kButtonSize.width();
  // Each next button sits 84 pixels further right (80 wide plus a 4 gap): a first x of 100 gives
  // 100, 184 and 268.
  int x = MessageBoxFirstButtonX(m_request.style, w, bw);
  CRButton* first = nullptr;
  for (int id : MessageBoxButtonRow(m_request.style)) {
    CRButton* b = button(id);
    b->setGeometry(QRect(QPoint(x, h - kButtonRowFromBottom), kButtonSize));
    b->show();
    if (first == nullptr) first = b;
    x += bw + kButtonGap;
  }
  // The row's first button takes the focus, so Enter presses it.
  if (first != nullptr) first->setFocus(Qt::OtherFocusReason);
}

// Texts, layout and focus are in place before the base class handles the show.
void CRMessageBox::showEvent(QShowEvent* event) {
  openBox();
  CRDialog::showEvent(event);
}

// The result is derived from the button id, and the option states are read at the moment of the
// click; done() ends exec() or emits finished.
void CRMessageBox::onButton(int controlId) {
  m_answer.result = MessageBoxButtonResult(controlId);
  m_answer.optionFirst = m_optionFirst->isChecked();
  m_answer.optionSecond = m_optionSecond->isChecked();
  done(m_answer.result);
}

void CRMessageBox::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // A press of the focused button; nothing when no button has the focus.
      auto* focused = qobject_cast<CRButton*>(focusWidget());
      // A hidden or disabled button that still has the focus is not pressed.
      if (focused != nullptr && focused->isVisible() && focused->isEnabled()) focused->click();
      event->accept();
      return;
    }
    case Qt::Key_Escape:
      event->accept();
      reject();
      return;
    default:
      CRDialog::keyPressEvent(event);
  }
}

// Replaces QDialog's own rejected result with the style's escape result; the option states are not
// read here and stay as openBox reset them.
void CRMessageBox::reject() {
  // Escape and the frame's close button.
  m_answer.result = MessageBoxEscapeResult(m_request.style);
  done(m_answer.result);
}

void CRMessageBox::paintClientArea(QPainter& painter) {
  // Starts as the information icon, so a style's icon maps to a standard style pixmap drawn into
  // the icon rectangle.
  QStyle::StandardPixmap kind = QStyle::SP_MessageBoxInformation;
  switch (icon()) {
    case MessageBoxIcon::Error:
      kind = QStyle::SP_MessageBoxCritical;
      break;
    case MessageBoxIcon::Question:
      kind = QStyle::SP_MessageBoxQuestion;
      break;
    case MessageBoxIcon::Warning:
      kind = QStyle::SP_MessageBoxWarning;
      break;
    case MessageBoxIcon::Information:
      kind = QStyle::SP_MessageBoxInformation;
      break;
  }
  const QIcon standard = style()->standardIcon(kind, nullptr, this);
  painter.drawPixmap(kIconRect, standard.pixmap(kIconRect.size()));
}

// ---- Asking the user ----

MessageBoxAnswer RunRMessageBox(const MessageBoxRequest& request, QWidget* parent) {
  // Off the UI thread no box is built; the default answer is returned after logging the text.
  if (!onUiThread()) {
    WriteLog(0, kLogError, "RunRMessageBox: not on the UI thread, box not shown: %s",
             request.text.toUtf8().constData());
    return {};
  }
  const MessageBoxRequest full = withDefaultCaption(request);
  // A queued answer ends the call without creating a box.
  if (std::optional<MessageBoxAnswer> queued = takeQueuedAnswer(full)) return *queued;
  // The box lives on the stack, so its answer is read after exec() returns and before it is
  // destroyed.
  CRMessageBox box(parent);
  box.setRequest(full);
  box.exec();
  return box.answer();
}

int ShowRMessageBox(const QString& text, int style, QWidget* parent) {
  MessageBoxRequest request;
  request.text = text;
  request.style = style;
  return RunRMessageBox(request, parent).result;
}

void AskRMessageBox(MessageBoxRequest request, std::function<void(MessageBoxAnswer)> onAnswer) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    WriteLog(0, kLogError, "AskRMessageBox: no application, question dropped: %s",
             request.text.toUtf8().constData());
    if (onAnswer) onAnswer({});
    return;
  }
  // The queued call runs the lambda later in the application thread's event loop, even when the
  // caller is already on that thread. The lambda is mutable so onAnswer can be moved on into the
  // finished handler.
  QMetaObject::invokeMethod(
      app,
      [request = std::move(request), onAnswer = std::move(onAnswer)]() mutable {
        const MessageBoxRequest full = withDefaultCaption(request);
        if (std::optional<MessageBoxAnswer> queued = takeQueuedAnswer(full)) {
          if (onAnswer) onAnswer(*queued);
          return;
        }
        auto* box = new CRMessageBox();  // deletes itself once closed
        box->setAttribute(Qt::WA_DeleteOnClose);
        // show() does not block, and application modality still keeps input from the other windows
        // while the box is open.
        box->setWindowModality(Qt::ApplicationModal);
        box->setRequest(full);
        // The box is the context object, so the handler is tied to the box's life; it reads the
        // answer done() just stored.
        QObject::connect(box, &QDialog::finished, box, [box, onAnswer = std::move(onAnswer)](int) {
          if (onAnswer) onAnswer(box->answer());
        });
        box->show();
      },
      Qt::QueuedConnection);
}

void AskRMessageBox(const std::string& text, int style, std::function<void(int)> onResult) {
  MessageBoxRequest request;
  request.text = QString::fromStdString(text);
  request.style = style;
  AskRMessageBox(std::move(request), [onResult = std::move(onResult)](MessageBoxAnswer answer) {
    if (onResult) onResult(answer.result);
  });
}

// ---- Test hook ----

void QueueMessageBoxAnswer(const MessageBoxAnswer& answer) {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.answers.push_back(answer);
}

// The option states stay false.
void QueueMessageBoxAnswer(int result) {
  MessageBoxAnswer answer;
  answer.result = result;
  QueueMessageBoxAnswer(answer);
}

void ClearMessageBoxAnswers() {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  q.answers.clear();
  q.answered.clear();
}

// Swapping under the lock returns the record and leaves it empty in one step.
std::vector<MessageBoxRequest> TakeAnsweredQuestions() {
  AnswerQueue& q = answerQueue();
  std::lock_guard<std::mutex> lock(q.mutex);
  std::vector<MessageBoxRequest> taken;
  taken.swap(q.answered);
  return taken;
}

}  // namespace tarvox
