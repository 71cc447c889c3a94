/*
 * Loads, checks and saves the settings page's keys in the kParameters section.
 * SubmitParameterValues drives the flow: it parses the four numeric fields with ParseIntegerField,
 * checks them with FirstInvalidParameter, then SaveParameterValues writes each key and at once
 * applies it to the running client. A parse failure or a refused check writes nothing and leaves
 * the caller's values untouched.
 */
#include "frontend/shared/parametersettings.h"

#include <charconv>

#include "core/log.h"
#include "core/signalrules.h"
#include "core/stringtable.h"
#include "platform/shell.h"

namespace tarvox {
namespace {

// The size passed to GetString when reading CertFlag.
constexpr size_t kCertFlagSize = 16;
// Inclusive bounds for lowThresholdValue: −50 and −100 pass, −49 and −101 are refused.
constexpr int kLowThresholdHighest = -50;
constexpr int kLowThresholdLowest = -100;

std::string PageText(const char* text) { return CatalogText("TarvoxAssist", text); }

}  // namespace

ParameterValues LoadParameterValues(const IniFile& config, std::optional<bool> autoRunNow) {
  // Every key is read from one snapshot, so they all reflect the same state of the file.
  const IniView ini = config.Snapshot();
  ParameterValues v;
  v.cert =
      ParseCertFlag(ini.GetString(kParameters, "CertFlag", kCertFlagPageDefault, kCertFlagSize));
  // When the system can tell, its answer replaces the stored autoStart digit; nullopt keeps the
  // file's value.
  if (autoRunNow) v.cert.autoStart = *autoRunNow ? 1 : 0;
  v.packagePath = ini.GetString(kParameters, "PackagePath", "", kPackagePathSize);
  v.debugLevel = ini.GetInt(kParameters, "DebugLevel", 0);
  // Any level outside 0 to 7, such as 9 or −1, leaves the list unselected, and the save then skips
  // DebugLevel.
  if (v.debugLevel < 0 || v.debugLevel >= static_cast<int>(kLogLevelLines.size())) {
    v.debugLevel = kNoLogLevel;
  }
  v.logDays = ini.GetInt(kParameters, "LogDays", 10);
  v.lowThresholdSwitch = ini.GetInt(kParameters, "LowThresholdSwitch", 1) != 0;
  v.lowThresholdValue = ini.GetInt(kParameters, "LowThresholdValue", -70);
  v.signalCap = ini.GetInt(kParameters, "SignalCap", 10);
  v.signal25Diff = ini.GetInt(kParameters, "Signal25Diff", 10);
  // Any positive value turns PortalAuth on; zero or a negative value leaves it off.
  v.portalAuth = ini.GetInt(kParameters, "PortalAuth", 0) > 0;
  return v;
}

const char* FirstInvalidParameter(const ParameterValues& v) {
  // The checks run in a fixed order and only the first failure is reported. SubmitParameterValues
  // passes the returned text through PageText.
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
  // Only spaces and tabs are trimmed, at both ends.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // from_chars takes no '+', so one leading '+' is dropped here; a second one, as in "++5", is
  // refused.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12a" is refused, and so is a value too large for int.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ParameterSave SaveParameterValues(IniFile& config, const ParameterValues& v,
                                  const ParameterEffects& effects) {
  // CertFlag is written first; if it fails, no other key is written.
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
    // Each key is written first and only then applied, so the running client never takes a value
    // the file does not hold.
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
  // The PortalAuth effect is optional and runs only after its key is written.
  if (effects.portalAuth) effects.portalAuth(v.portalAuth);

  // Session start comes after every key. A null autoRun leaves it alone, and a failed "off" still
  // reports Saved.
  if (effects.autoRun != nullptr && !effects.autoRun->SetAutoRun(v.cert.autoStart != 0)) {
    WriteLog(0, kLogError, "%s: SetAutoRun(%d) fail.", "CParameterPage::Save", v.cert.autoStart);
    // Only a failed "on" is the user's to know; an entry that stays behind
    // is in the log, and the box shows the truth when the page opens again.
    if (v.cert.autoStart != 0) return ParameterSave::AutoRunFailed;
  }
  return ParameterSave::Saved;
}

ParameterSubmission SubmitParameterValues(IniFile& config, ParameterValues& values,
                                          const ParameterFieldTexts& fields,
                                          const ParameterEffects& effects) {
  // Works on a copy, so a refusal leaves the caller's values as they were.
  ParameterValues v = values;
  // The pointers follow the order of ParameterField, so the index i is the field to give the
  // focus.
  const std::array<int*, 4> numbers = {&v.logDays, &v.lowThresholdValue, &v.signalCap,
                                       &v.signal25Diff};
  ParameterSubmission out;
  for (size_t i = 0; i < numbers.size(); ++i) {
    // Example: "abc" in fields[1] stops here with badField 1, the low-threshold field.
    const std::optional<int> number = ParseIntegerField(fields[i]);
    if (!number) {
      out.warning = PageText(kNotAnIntegerText);
      out.badField = static_cast<int>(i);
      return out;
    }
    *numbers[i] = *number;
  }
  // A refused check leaves badField at −1 and result unset.
  if (const char* refusal = FirstInvalidParameter(v)) {
    out.warning = PageText(refusal);
    return out;
  }
  // values takes the parsed numbers before the save, whatever the save's result.
  values = v;
  out.result = SaveParameterValues(config, values, effects);
  // result is always set once the save runs; Saved leaves warning empty.
  if (*out.result == ParameterSave::WriteFailed) out.warning = LoadStringById(StringId::SaveFailed);
  if (*out.result == ParameterSave::AutoRunFailed) {
    out.warning = LoadStringById(StringId::AutorunFailed);
  }
  return out;
}

}  // namespace tarvox
