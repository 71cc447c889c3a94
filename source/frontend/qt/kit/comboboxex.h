#pragma once

#include <QComboBox>

namespace tarvox {

// An editable drop-down combo box that completes what the user types with the
// first list entry beginning with it (letter case ignored); the completed part
// stays selected, so typing on replaces it. Delete and Backspace never
// complete, so erasing the completion does not bring it back.
class CAutoComplete : public QComboBox {
  Q_OBJECT

 public:
  explicit CAutoComplete(QWidget* parent = nullptr);

  bool completionFlag() const { return m_complete; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void noteKey(int key);
  void onTextEdited(const QString& text);

  bool m_complete = true;
};

}  // namespace tarvox
