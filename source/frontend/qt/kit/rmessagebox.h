#pragma once

#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "frontend/qt/kit/rdialog.h"
#include "frontend/shared/messageboxrules.h"

class QCheckBox;
class QLabel;

namespace tarvox {

class CRButton;

// What a message box asks. An empty caption means "温馨提示".
struct MessageBoxRequest {
  QString caption;
  QString text;
  int style = kMbOk;
  QString optionFirst;   // check box 220, shown when not empty
  QString optionSecond;  // check box 219, shown when not empty
  bool optionFirstChecked = false;
  bool optionSecondChecked = false;
};

// How it was answered: the result and the option states read back when a
// button closed the box.
struct MessageBoxAnswer {
  int result = kIdNone;
  bool optionFirst = false;
  bool optionSecond = false;
};

// ---- Layout rules, free of any window ------------------------------------

struct MessageBoxSize {
  int textWidth;   // tw
  int textHeight;  // th
  QSize window;    // the whole window, frame included
};

// From the one-line extent of the text, the number of "\n" in it and the
// number of option texts shown.
MessageBoxSize ComputeMessageBoxSize(QSize textExtent, int newlineCount, int optionCount);
// ---- The box ----------------------------------------------------------------

// The kit's message box (dialog 202). Fill in the request, then run it with
// exec() on the UI thread; result() and answer() tell how it closed. Most
// callers use ShowRMessageBox or AskRMessageBox instead.
class CRMessageBox : public CRDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 202;
  // The button all row buttons take their size from.
  static constexpr QSize kButtonSize{80, 26};
  // The text's font height; the layout measures the text in it.
  static constexpr int kTextFontHeight = 18;

  explicit CRMessageBox(QWidget* parent = nullptr);
  ~CRMessageBox() override;

  void setRequest(const MessageBoxRequest& request) { m_request = request; }
  const MessageBoxRequest& request() const { return m_request; }

  int result() const { return m_answer.result; }
  MessageBoxAnswer answer() const { return m_answer; }

  // The opening steps: texts, options, layout, focus. Runs once, at the latest
  // when the box is first shown.
  void openBox();

  CRButton* button(int controlId) const;
  QLabel* textField() const { return m_text; }
  QCheckBox* optionBox(int controlId) const;
  MessageBoxIcon icon() const { return MessageBoxIconForStyle(m_request.style); }
  // Where the icon is drawn, in client coordinates.
  static QRect iconRect();

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  void paintClientArea(QPainter& painter) override;

 private:
  void layoutBox();
  void onButton(int controlId);

  MessageBoxRequest m_request;
  MessageBoxAnswer m_answer;
  bool m_boxOpened = false;
  QLabel* m_text;
  QCheckBox* m_optionFirst;
  QCheckBox* m_optionSecond;
  std::array<CRButton*, 8> m_buttons{};
};

// ---- Asking the user ----------------------------------------------------------

// Shows the box modally and returns how it was answered. UI thread only; from
// any other thread it shows nothing, logs and returns a result of 0.
MessageBoxAnswer RunRMessageBox(const MessageBoxRequest& request, QWidget* parent = nullptr);

// The client's message box: caption "温馨提示", the text and style; returns the
// result. UI thread only (as RunRMessageBox).
int ShowRMessageBox(const QString& text, int style, QWidget* parent = nullptr);

// From any thread, without waiting: the question is queued onto the UI thread,
// shown there as an application-modal box, and onAnswer runs on the UI thread
// once it is answered. The caller never blocks; onAnswer must not block either
// (hand the answer to your own queue). Without an application object the
// answer is a result of 0 at once, on the calling thread.
void AskRMessageBox(MessageBoxRequest request, std::function<void(MessageBoxAnswer)> onAnswer);
// Same, with caption "温馨提示" and a UTF-8 text.
void AskRMessageBox(const std::string& text, int style, std::function<void(int)> onResult);

// ---- Test hook ------------------------------------------------------------------

// Answers handed out in place of showing a box, oldest first, to every one of
// the functions above. Thread-safe.
void QueueMessageBoxAnswer(const MessageBoxAnswer& answer);
void QueueMessageBoxAnswer(int result);
void ClearMessageBoxAnswers();
// The questions answered from the queue so far, oldest first; taking them
// clears the record.
std::vector<MessageBoxRequest> TakeAnsweredQuestions();

}  // namespace tarvox
