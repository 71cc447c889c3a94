#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/inistore.h"
#include "frontend/qt/kit/rdialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace tarvox {

class Shell;

// ---- Rules of the settings page, free of any widget ---------------------------------

// The lines of the log-level list; a line's index is the level.
inline constexpr std::array<const char*, 8> kLogLevelLines = {
    "0:EMERG", "1:ALERT", "2:CRIT", "3:ERROR", "4:WARN", "5:NOTICE", "6:INFO", "7:DEBUG"};
constexpr int kNoLogLevel = -1;  // the list has no line selected

// What the page shows and saves.
struct ParameterValues {
  CertFlags cert;           // all ten values; position 0 is start with the system
  std::string packagePath;  // carried unchanged
  int debugLevel = 0;       // kNoLogLevel when the file's value has no line
  int logDays = 10;
  bool lowThresholdSwitch = true;
  int lowThresholdValue = -70;
  int signalCap = 10;
  int signal25Diff = 10;
  bool portalAuth = false;
};

constexpr size_t kPackagePathSize = 260;

// Reads the page's keys with the page's own defaults. Where the system can
// tell whether the session starts the program (autoRunNow), the first check
// box shows that instead of the stored digit, so a confirmation of untouched
// values never changes it.
ParameterValues LoadParameterValues(const IniFile& config, std::optional<bool> autoRunNow);

// The text of the first check the values fail, or nullptr when they pass.
const char* FirstInvalidParameter(const ParameterValues& values);

// The integer in a numeric field: optional blanks around an optional sign
// and decimal digits that fit an int; anything else is not an integer.
std::optional<int> ParseIntegerField(std::string_view text);

// The running client's side of a save.
struct ParameterEffects {
  Shell* autoRun = nullptr;              // SetAutoRun; nullptr: left alone
  std::function<void(bool)> portalAuth;  // the PortalAuth flag
};

enum class ParameterSave {
  Saved,
  WriteFailed,    // a key could not be written; the keys after it were not
  AutoRunFailed,  // every key saved, but the session start did not follow
};

// Writes the values key by key, each followed at once by its effect on the
// running client (log level and retention, signal rules, PortalAuth), then
// sets the start with the system. Stops at the first key it cannot write.
// Without a selected log level the previous level and key stay as they are.
ParameterSave SaveParameterValues(IniFile& config, const ParameterValues& values,
                                  const ParameterEffects& effects);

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
  static constexpr char kNotAnInteger[] = TARVOX_TEXT("TarvoxAssist", "请输入一个整数。");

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
  bool ReadControls();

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
