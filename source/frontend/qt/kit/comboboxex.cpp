/*
 * Gives an editable combo box type-ahead completion. Key presses set a flag saying whether the
 * next user edit may complete, whether they reach the line edit or the box itself. Each edit then
 * fills in the first matching entry and restores the caret or selection the user had.
 */
#include "frontend/qt/kit/comboboxex.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tarvox {

CAutoComplete::CAutoComplete(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  // Our own completion replaces Qt's inline completer.
  setCompleter(nullptr);
  setInsertPolicy(QComboBox::NoInsert);
  // Keys typed into the text go to the line edit rather than the box, so this filter is where they
  // are seen.
  lineEdit()->installEventFilter(this);
  connect(lineEdit(), &QLineEdit::textEdited, this, &CAutoComplete::onTextEdited);
}

void CAutoComplete::noteKey(int key) {
  // Any key other than these two turns completion back on.
  m_complete = key != Qt::Key_Delete && key != Qt::Key_Backspace;
}

bool CAutoComplete::eventFilter(QObject* watched, QEvent* event) {
  if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
    noteKey(static_cast<QKeyEvent*>(event)->key());
  }
  return QComboBox::eventFilter(watched, event);
}

void CAutoComplete::keyPressEvent(QKeyEvent* event) {
  noteKey(event->key());
  QComboBox::keyPressEvent(event);
}

void CAutoComplete::onTextEdited(const QString& text) {
  // textEdited fires only for user edits, so the setText calls below do not re-enter here.
  if (!m_complete) return;
  QLineEdit* edit = lineEdit();
  const int n = static_cast<int>(text.size());
  const bool hadSelection = edit->hasSelectedText();
  // Read before setText, which moves the caret to the end and drops the selection.
  const int selStart = hadSelection ? edit->selectionStart() : edit->cursorPosition();
  const int selEnd = hadSelection ? edit->selectionEnd() : edit->cursorPosition();

  int match = -1;
  for (int i = 0; i < count(); ++i) {
    if (itemText(i).startsWith(text, Qt::CaseInsensitive)) {
      match = i;
      break;
    }
  }
  if (match >= 0) {
    setCurrentIndex(match);
    edit->setText(itemText(match));
  } else {
    edit->setText(text);
  }

  // E.g. with entries "Alpha" and "Beta", typing "al" with the caret at 2 gives the text "Alpha"
  // (in the entry's case) with "pha" selected from 2, length 3.
  if (selEnd >= n) {
    // The completed part stays highlighted, so typing on replaces it.
    edit->setSelection(n, static_cast<int>(edit->text().size()) - n);
  } else if (selStart == selEnd) {
    // Editing in the middle puts the caret back where it was instead of at the end.
    edit->setCursorPosition(selEnd);
  } else {
    edit->setSelection(selStart, selEnd - selStart);
  }
}

}  // namespace tarvox
