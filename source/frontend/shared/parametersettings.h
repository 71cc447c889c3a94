#pragma once

// The rules of the settings page that every front end shares: what it loads,
// how it checks the user's values and how it saves them. Free of any window.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/catalogue.h"
#include "core/config.h"
#include "core/inistore.h"

namespace tarvox {

class Shell;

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

// What the user typed into the page's four numeric fields, in this order.
enum ParameterField : int { kFieldLogDays, kFieldLowThreshold, kFieldSignalCap, kFieldSignal25Diff };
using ParameterFieldTexts = std::array<std::string, 4>;

// How a confirmation of the page went.
struct ParameterSubmission {
  std::optional<ParameterSave> result;  // nullopt: refused, nothing written
  // The box to show the user (UTF-8, in the UI language); empty for none.
  std::string warning;
  int badField = -1;  // the ParameterField to give the focus, or -1
};

// A user's confirmation: `values` holds the check boxes and the list, the
// fields their texts. Parses the fields, checks the values, then saves them.
// On success `values` holds what was saved.
ParameterSubmission SubmitParameterValues(IniFile& config, ParameterValues& values,
                                          const ParameterFieldTexts& fields,
                                          const ParameterEffects& effects);

// The refusal shown when a numeric field holds no integer.
inline constexpr char kNotAnIntegerText[] = TARVOX_TEXT("TarvoxAssist", "请输入一个整数。");

}  // namespace tarvox
