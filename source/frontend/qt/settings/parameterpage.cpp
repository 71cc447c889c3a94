/*
 * Builds the parameter page: check boxes, a log-level list and four numeric fields, placed at
 * fixed coordinates and each tagged with its control id as the object name. The constructor loads
 * values from the ini file into m_values, adding the live auto-run state when an auto-run effect
 * is given, and copies them into the controls through PushValues. Save reads the controls into a
 * copy of m_values and passes the raw field texts to SubmitParameterValues. It shows any warning,
 * focuses the field that was rejected, and keeps the new values only when a result comes back.
 * Escape only emits cancelled, so the enclosing frame decides what closes.
 */
#include "frontend/qt/settings/parameterpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "frontend/qt/controls.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/uitext.h"
#include "platform/shell.h"

namespace tarvox {
namespace {

// Layout of the page (its own coordinates).
constexpr int kLeft = 14;
constexpr int kRowHeight = 24;
constexpr int kLabelWidth = 200;
// Fields start right after the label column: 14 + 200 = 214.
constexpr int kFieldLeft = kLeft + kLabelWidth;
constexpr int kFieldWidth = 56;
// Trailing unit labels sit 6 px past a field's right edge: 214 + 56 + 6 = 276.
constexpr int kAfterLeft = kFieldLeft + kFieldWidth + 6;
constexpr int kPageWidth = 370;
constexpr int kPageHeight = 244;

// The id becomes the object name as decimal text, and checkBox() finds boxes by comparing against
// that same string, so ids must stay distinct among the boxes.
QCheckBox* MakeCheckBox(int id, const char* text, QRect geometry, QWidget* parent) {
  auto* box = new QCheckBox(UiText(text), parent);
  box->setObjectName(QString::number(id));
  box->setGeometry(geometry);
  return box;
}

// Every field sits in the shared field column with the standard width and row height; only its top
// changes from row to row.
QLineEdit* MakeField(int id, int top, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::number(id));
  field->setGeometry(kFieldLeft, top, kFieldWidth, kRowHeight);
  return field;
}

}  // namespace

// ---- The page ----------------------------------------------------------------------------

CParameterPage::CParameterPage(std::string configIni, ParameterEffects effects, QWidget* parent)
    : CRDialog(IDD, parent), m_config(std::move(configIni)), m_effects(std::move(effects)) {
  // No caption buttons and no title band, because the frame around the page supplies them.
  setCaptionButtonMask(0);
  setTitleBandEnabled(false);
  // The page lives inside the frame, never as a window of its own.
  if (parent != nullptr) setWindowFlags(Qt::Widget);
  QWidget* client = clientArea();

  // top walks down the page one row at a time; gaps of 30 to 34 px on a 24 px row give the
  // spacing.
  int top = 12;
  m_autoRun = MakeCheckBox(kAutoRun, TARVOX_TEXT("TarvoxAssist", "开机后自动运行"),
                           QRect(kLeft, top, 160, kRowHeight), client);
  m_autoCert = MakeCheckBox(kAutoCert, TARVOX_TEXT("TarvoxAssist", "运行后自动认证"),
                            QRect(190, top, 160, kRowHeight), client);
  // The box is still loaded by PushValues and read by Save, so its stored value round-trips even
  // though the user never sees it.
  m_autoCert->hide();
  top += 30;
  m_autoMin = MakeCheckBox(kAutoMin, TARVOX_TEXT("TarvoxAssist", "认证成功最小化"),
                           QRect(kLeft, top, 160, kRowHeight), client);
  m_portalAuth = MakeCheckBox(kPortalAuth, TARVOX_TEXT("TarvoxAssist", "进入本地认证"),
                              QRect(190, top, 160, kRowHeight), client);
  // Hidden like the auto-authenticate box, but portalAuth still round-trips through Save.
  m_portalAuth->hide();
  top += 34;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "打印级别："), QRect(kLeft, top, kLabelWidth, kRowHeight),
            client);
  m_debugLevel = new QComboBox(client);
  m_debugLevel->setObjectName(QString::number(kDebugLevel));
  m_debugLevel->setGeometry(kFieldLeft, top, 110, kRowHeight);
  // The stored debugLevel is the item index, so PushValues and Save depend on the order of
  // kLogLevelLines matching the level numbers.
  for (const char* line : kLogLevelLines) m_debugLevel->addItem(QString::fromLatin1(line));
  top += 32;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "保留日志天数："),
            QRect(kLeft, top, kLabelWidth, kRowHeight), client);
  m_logDays = MakeField(kLogDays, top, client);
  top += 32;
  // The switch uses the label column for its own text, so its value field shares the row.
  m_lowThresholdSwitch =
      MakeCheckBox(kLowThresholdSwitch, TARVOX_TEXT("TarvoxAssist", "最优检测信号强度门限开关"),
                   QRect(kLeft, top, kLabelWidth, kRowHeight), client);
  m_lowThresholdValue = MakeField(kLowThresholdValue, top, client);
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "dBm，负值"), QRect(kAfterLeft, top, 90, kRowHeight),
            client);
  top += 32;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "最优检测信号差值："),
            QRect(kLeft, top, kLabelWidth, kRowHeight), client);
  m_signalCap = MakeField(kSignalCap, top, client);
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "(正值)"), QRect(kAfterLeft, top, 90, kRowHeight), client);
  top += 32;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "2G/5G信号换算差值："),
            QRect(kLeft, top, kLabelWidth, kRowHeight), client);
  m_signal25Diff = MakeField(kSignal25Diff, top, client);
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "(正值)"), QRect(kAfterLeft, top, 90, kRowHeight), client);

  // This is the page's own size; CConfigDlg later overrides the geometry to fit its tab area.
  resize(kPageWidth, kPageHeight);

  // autoRunNow stays empty when no auto-run effect is given; otherwise it carries the platform's
  // current auto-run state into LoadParameterValues.
  std::optional<bool> autoRunNow;
  if (m_effects.autoRun != nullptr) autoRunNow = m_effects.autoRun->AutoRunEnabled();
  m_values = LoadParameterValues(m_config, autoRunNow);
  // Must run after every control exists, because PushValues dereferences all of them.
  PushValues();
}

// Linear search over the five boxes; any id that is not a box id, such as kDebugLevel, gives
// nullptr.
QCheckBox* CParameterPage::checkBox(int id) const {
  for (QCheckBox* box : {m_autoRun, m_autoCert, m_autoMin, m_portalAuth, m_lowThresholdSwitch}) {
    if (box->objectName() == QString::number(id)) return box;
  }
  return nullptr;
}

// Same lookup over the four fields; a box id or an unknown id gives nullptr.
QLineEdit* CParameterPage::field(int id) const {
  for (QLineEdit* f : {m_logDays, m_lowThresholdValue, m_signalCap, m_signal25Diff}) {
    if (f->objectName() == QString::number(id)) return f;
  }
  return nullptr;
}

// The cert flags are ints, so any nonzero value shows as checked.
void CParameterPage::PushValues() {
  m_autoRun->setChecked(m_values.cert.autoStart != 0);
  m_autoCert->setChecked(m_values.cert.autoCert != 0);
  m_autoMin->setChecked(m_values.cert.autoMin != 0);
  m_portalAuth->setChecked(m_values.portalAuth);
  m_debugLevel->setCurrentIndex(m_values.debugLevel);
  m_logDays->setText(QString::number(m_values.logDays));
  m_lowThresholdSwitch->setChecked(m_values.lowThresholdSwitch);
  m_lowThresholdValue->setText(QString::number(m_values.lowThresholdValue));
  m_signalCap->setText(QString::number(m_values.signalCap));
  m_signal25Diff->setText(QString::number(m_values.signal25Diff));
}

// Starting from m_values keeps any values the page does not edit exactly as they were loaded.
std::optional<ParameterSave> CParameterPage::Save() {
  ParameterValues v = m_values;
  v.cert.autoStart = m_autoRun->isChecked() ? 1 : 0;
  v.cert.autoCert = m_autoCert->isChecked() ? 1 : 0;
  v.cert.autoMin = m_autoMin->isChecked() ? 1 : 0;
  v.portalAuth = m_portalAuth->isChecked();
  v.debugLevel = m_debugLevel->currentIndex();
  v.lowThresholdSwitch = m_lowThresholdSwitch->isChecked();
  // outcome.badField indexes this array, so its order must match ParameterFieldTexts: 0 log days,
  // 1 threshold value, 2 signal cap, 3 2G/5G difference.
  const std::array<QLineEdit*, 4> edits = {m_logDays, m_lowThresholdValue, m_signalCap,
                                           m_signal25Diff};
  ParameterFieldTexts texts;
  // Fields go over as raw text; parsing and range checks happen in SubmitParameterValues.
  for (size_t i = 0; i < edits.size(); ++i) texts[i] = edits[i]->text().toStdString();
  const ParameterSubmission outcome = SubmitParameterValues(m_config, v, texts, m_effects);
  if (!outcome.warning.empty()) {
    ShowRMessageBox(QString::fromStdString(outcome.warning), kMbIconWarning, this);
  }
  // A negative badField means no field was rejected; otherwise that field gets focus with its text
  // selected, ready to retype.
  if (outcome.badField >= 0) {
    QLineEdit* edit = edits[static_cast<size_t>(outcome.badField)];
    edit->setFocus();
    edit->selectAll();
  }
  // A refused page keeps what the user typed; a saved one shows what is in
  // the file.
  if (outcome.result) m_values = v;
  // An empty optional means the save was refused, and CConfigDlg::OnOK then keeps the window open.
  return outcome.result;
}

// The frame connects cancelled to its own reject, so Escape closes the whole settings window
// rather than only the embedded page.
void CParameterPage::reject() { emit cancelled(); }

}  // namespace tarvox
