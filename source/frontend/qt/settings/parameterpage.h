#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/inistore.h"
#include "frontend/shared/parametersettings.h"
#include "frontend/qt/kit/rdialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tarvox {

// ---- The page ----------------------------------------------------------------------------

// The settings page (dialog 134) that the settings frame holds: no title
// band, no caption buttons. The Escape key in the page cancels the frame.
class CParameterPage : public CRDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 134;
  // Control ids.
  static constexpr int kAutoRun = 1019;
  static constexpr int kAutoCert = 1020;
  static constexpr int kAutoMin = 1021;
  static constexpr int kPortalAuth = 1094;
  static constexpr int kDebugLevel = 1044;
  static constexpr int kLogDays = 1045;
  static constexpr int kLowThresholdSwitch = 1089;
  static constexpr int kLowThresholdValue = 1048;
  static constexpr int kSignalCap = 1049;
  static constexpr int kSignal25Diff = 1050;
  // Shown when a numeric field holds no integer.
  static constexpr const char* kNotAnInteger = kNotAnIntegerText;

  // Loads the values from the file at configIni.
  CParameterPage(std::string configIni, ParameterEffects effects, QWidget* parent = nullptr);

  // Reads the controls, checks, writes and applies. Boxes tell the user what
  // failed. Saved and AutoRunFailed mean the settings are in the file.
  std::optional<ParameterSave> Save();

  const ParameterValues& values() const { return m_values; }
  QCheckBox* checkBox(int id) const;
  QComboBox* logLevelList() const { return m_debugLevel; }
  QLineEdit* field(int id) const;

 signals:
  void cancelled();

 protected:
  void reject() override;

 private:
  void PushValues();

  IniFile m_config;
  ParameterEffects m_effects;
  ParameterValues m_values;
  QCheckBox* m_autoRun;
  QCheckBox* m_autoCert;
  QCheckBox* m_autoMin;
  QCheckBox* m_portalAuth;
  QComboBox* m_debugLevel;
  QLineEdit* m_logDays;
  QCheckBox* m_lowThresholdSwitch;
  QLineEdit* m_lowThresholdValue;
  QLineEdit* m_signalCap;
  QLineEdit* m_signal25Diff;
};

}  // namespace tarvox
