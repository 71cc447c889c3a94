#include "frontend/qt/settings/parameterpage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <charconv>

#include "core/log.h"
#include "core/signalrules.h"
#include "core/stringtable.h"
#include "frontend/qt/controls.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/uitext.h"
#include "platform/shell.h"

namespace tarvox {
namespace {

constexpr size_t kCertFlagSize = 16;
constexpr int kLowThresholdHighest = -50;
constexpr int kLowThresholdLowest = -100;

constexpr int kStringSaveFailed = 121;
constexpr int kStringAutoRunFailed = 122;

// Layout of the page (its own coordinates).
constexpr int kLeft = 14;
constexpr int kRowHeight = 24;
constexpr int kLabelWidth = 200;
constexpr int kFieldLeft = kLeft + kLabelWidth;
constexpr int kFieldWidth = 56;
constexpr int kAfterLeft = kFieldLeft + kFieldWidth + 6;
constexpr int kPageWidth = 370;
constexpr int kPageHeight = 244;

QCheckBox* MakeCheckBox(int id, const char* text, QRect geometry, QWidget* parent) {
  auto* box = new QCheckBox(UiText(text), parent);
  box->setObjectName(QString::number(id));
  box->setGeometry(geometry);
  return box;
}

QLineEdit* MakeField(int id, int top, QWidget* parent) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::number(id));
  field->setGeometry(kFieldLeft, top, kFieldWidth, kRowHeight);
  return field;
}

void Warn(const char* text, QWidget* parent) {
  ShowRMessageBox(UiText(text), kMbIconWarning, parent);
}

void Warn(int stringId, QWidget* parent) {
  ShowRMessageBox(QString::fromStdString(LoadStringById(stringId)), kMbIconWarning, parent);
}

}  // namespace

// ---- Rules ------------------------------------------------------------------------

ParameterValues LoadParameterValues(const IniFile& config, std::optional<bool> autoRunNow) {
  const IniView ini = config.Snapshot();
  ParameterValues v;
  v.cert =
      ParseCertFlag(ini.GetString(kParameters, "CertFlag", kCertFlagPageDefault, kCertFlagSize));
  if (autoRunNow) v.cert.autoStart = *autoRunNow ? 1 : 0;
  v.packagePath = ini.GetString(kParameters, "PackagePath", "", kPackagePathSize);
  v.debugLevel = ini.GetInt(kParameters, "DebugLevel", 0);
  if (v.debugLevel < 0 || v.debugLevel >= static_cast<int>(kLogLevelLines.size())) {
    v.debugLevel = kNoLogLevel;
  }
  v.logDays = ini.GetInt(kParameters, "LogDays", 10);
  v.lowThresholdSwitch = ini.GetInt(kParameters, "LowThresholdSwitch", 1) != 0;
  v.lowThresholdValue = ini.GetInt(kParameters, "LowThresholdValue", -70);
  v.signalCap = ini.GetInt(kParameters, "SignalCap", 10);
  v.signal25Diff = ini.GetInt(kParameters, "Signal25Diff", 10);
  v.portalAuth = ini.GetInt(kParameters, "PortalAuth", 0) > 0;
  return v;
}

const char* FirstInvalidParameter(const ParameterValues& v) {
  if (v.logDays <= 0) return TARVOX_TEXT("TarvoxAssist", "日志保留天数必须是大于0的整数。");
  if (v.lowThresholdValue > kLowThresholdHighest || v.lowThresholdValue < kLowThresholdLowest) {
    return TARVOX_TEXT("TarvoxAssist", "最优检测信号强度门限必须是[-100,-50]的负数。");
  }
  if (v.signalCap <= 0) return TARVOX_TEXT("TarvoxAssist", "最优信号检测差值必须是大于0的整数。");
  if (v.signal25Diff <= 0)
    return TARVOX_TEXT("TarvoxAssist", "2G/5G信号换算差值必须是大于0的整数。");
  return nullptr;
}

std::optional<int> ParseIntegerField(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ParameterSave SaveParameterValues(IniFile& config, const ParameterValues& v,
                                  const ParameterEffects& effects) {
  if (!config.WriteString(kParameters, "CertFlag", FormatCertFlag(v.cert))) {
    return ParameterSave::WriteFailed;
  }
  // Each key takes effect as soon as it is in the file. A key that cannot be
  // written stops the save, so the user is never told of a change that the
  // next start would not see.
  const auto writeInt = [&config](const char* key, int value) {
    if (config.WriteInt(kParameters, key, value)) return true;
    WriteLog(0, kLogError, "%s: write '%s' fail.", "CParameterPage::Save", key);
    return false;
  };
  if (!config.WriteString(kParameters, "PackagePath", v.packagePath)) {
    return ParameterSave::WriteFailed;
  }
  // A level the list cannot show was left unselected: the level stays as it
  // was, in the file and in the log.
  if (v.debugLevel != kNoLogLevel) {
    if (!writeInt("DebugLevel", v.debugLevel)) return ParameterSave::WriteFailed;
    SetLogLevel(v.debugLevel);
  }
  if (!writeInt("LogDays", v.logDays)) return ParameterSave::WriteFailed;
  SetLogDays(v.logDays);
  if (!writeInt("LowThresholdSwitch", v.lowThresholdSwitch ? 1 : 0)) {
    return ParameterSave::WriteFailed;
  }
  SetLowThresholdSwitch(v.lowThresholdSwitch);
  if (!writeInt("LowThresholdValue", v.lowThresholdValue)) return ParameterSave::WriteFailed;
  SetLowThresholdValue(v.lowThresholdValue);
  if (!writeInt("SignalCap", v.signalCap)) return ParameterSave::WriteFailed;
  SetSignalCap(v.signalCap);
  if (!writeInt("Signal25Diff", v.signal25Diff)) return ParameterSave::WriteFailed;
  SetSignal25Diff(v.signal25Diff);
  if (!writeInt("PortalAuth", v.portalAuth ? 1 : 0)) return ParameterSave::WriteFailed;
  if (effects.portalAuth) effects.portalAuth(v.portalAuth);

  if (effects.autoRun != nullptr && !effects.autoRun->SetAutoRun(v.cert.autoStart != 0)) {
    WriteLog(0, kLogError, "%s: SetAutoRun(%d) fail.", "CParameterPage::Save", v.cert.autoStart);
    // Only a failed "on" is the user's to know; an entry that stays behind
    // is in the log, and the box shows the truth when the page opens again.
    if (v.cert.autoStart != 0) return ParameterSave::AutoRunFailed;
  }
  return ParameterSave::Saved;
}

// ---- The page ----------------------------------------------------------------------------

CParameterPage::CParameterPage(std::string configIni, ParameterEffects effects, QWidget* parent)
    : CRDialog(IDD, parent), m_config(std::move(configIni)), m_effects(std::move(effects)) {
  setCaptionButtonMask(0);
  setTitleBandEnabled(false);
  // The page lives inside the frame, never as a window of its own.
  if (parent != nullptr) setWindowFlags(Qt::Widget);
  QWidget* client = clientArea();

  int top = 12;
  m_autoRun = MakeCheckBox(kAutoRun, TARVOX_TEXT("TarvoxAssist", "开机后自动运行"),
                           QRect(kLeft, top, 160, kRowHeight), client);
  m_autoCert = MakeCheckBox(kAutoCert, TARVOX_TEXT("TarvoxAssist", "运行后自动认证"),
                            QRect(190, top, 160, kRowHeight), client);
  m_autoCert->hide();
  top += 30;
  m_autoMin = MakeCheckBox(kAutoMin, TARVOX_TEXT("TarvoxAssist", "认证成功最小化"),
                           QRect(kLeft, top, 160, kRowHeight), client);
  m_portalAuth = MakeCheckBox(kPortalAuth, TARVOX_TEXT("TarvoxAssist", "进入本地认证"),
                              QRect(190, top, 160, kRowHeight), client);
  m_portalAuth->hide();
  top += 34;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "打印级别："), QRect(kLeft, top, kLabelWidth, kRowHeight),
            client);
  m_debugLevel = new QComboBox(client);
  m_debugLevel->setObjectName(QString::number(kDebugLevel));
  m_debugLevel->setGeometry(kFieldLeft, top, 110, kRowHeight);
  for (const char* line : kLogLevelLines) m_debugLevel->addItem(QString::fromLatin1(line));
  top += 32;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "保留日志天数："),
            QRect(kLeft, top, kLabelWidth, kRowHeight), client);
  m_logDays = MakeField(kLogDays, top, client);
  top += 32;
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

  resize(kPageWidth, kPageHeight);

  std::optional<bool> autoRunNow;
  if (m_effects.autoRun != nullptr) autoRunNow = m_effects.autoRun->AutoRunEnabled();
  m_values = LoadParameterValues(m_config, autoRunNow);
  PushValues();
}

QCheckBox* CParameterPage::checkBox(int id) const {
  for (QCheckBox* box : {m_autoRun, m_autoCert, m_autoMin, m_portalAuth, m_lowThresholdSwitch}) {
    if (box->objectName() == QString::number(id)) return box;
  }
  return nullptr;
}

QLineEdit* CParameterPage::field(int id) const {
  for (QLineEdit* f : {m_logDays, m_lowThresholdValue, m_signalCap, m_signal25Diff}) {
    if (f->objectName() == QString::number(id)) return f;
  }
  return nullptr;
}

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

bool CParameterPage::ReadControls() {
  ParameterValues v = m_values;
  v.cert.autoStart = m_autoRun->isChecked() ? 1 : 0;
  v.cert.autoCert = m_autoCert->isChecked() ? 1 : 0;
  v.cert.autoMin = m_autoMin->isChecked() ? 1 : 0;
  v.portalAuth = m_portalAuth->isChecked();
  v.debugLevel = m_debugLevel->currentIndex();
  v.lowThresholdSwitch = m_lowThresholdSwitch->isChecked();
  const std::array<std::pair<QLineEdit*, int*>, 4> numbers = {
      {{m_logDays, &v.logDays},
       {m_lowThresholdValue, &v.lowThresholdValue},
       {m_signalCap, &v.signalCap},
       {m_signal25Diff, &v.signal25Diff}}};
  for (const auto& [edit, value] : numbers) {
    const std::optional<int> number = ParseIntegerField(edit->text().toStdString());
    if (!number) {
      Warn(kNotAnInteger, this);
      edit->setFocus();
      edit->selectAll();
      return false;
    }
    *value = *number;
  }
  m_values = v;
  return true;
}

std::optional<ParameterSave> CParameterPage::Save() {
  if (!ReadControls()) return std::nullopt;
  if (const char* refusal = FirstInvalidParameter(m_values)) {
    Warn(refusal, this);
    return std::nullopt;
  }
  const ParameterSave result = SaveParameterValues(m_config, m_values, m_effects);
  if (result == ParameterSave::WriteFailed) Warn(kStringSaveFailed, this);
  if (result == ParameterSave::AutoRunFailed) Warn(kStringAutoRunFailed, this);
  return result;
}

void CParameterPage::reject() { emit cancelled(); }

}  // namespace tarvox
