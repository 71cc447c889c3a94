#pragma once

#include <string>
#include <string_view>

namespace tarvox {

// The language of the updater's texts and of the message box's extra buttons,
// chosen once at start-up from the system's default language.
enum class UiLanguage : int { SimplifiedChinese = 0, TraditionalChinese = 1, English = 2 };

// From a Windows language id: 1028, 3076 and 5124 are traditional Chinese;
// 2052 and 4100 simplified Chinese; everything else English.
UiLanguage UiLanguageFromLangId(int langId);
// From a POSIX locale name ("zh_TW.UTF-8", "zh_CN", "en_US@euro"), mapped
// through the same table; an empty or unknown name gives English.
UiLanguage UiLanguageFromLocaleName(std::string_view locale);

// Process-wide choice; English until start-up sets it.
void SetUiLanguage(UiLanguage language);
UiLanguage GetUiLanguage();

enum class UpdateTextRow : int {
  Title,
  Ready,
  ConfigFail,
  Downloading,
  Total,
  DownloadFail,
  VerifyFail,
  UpdateFail,
  Finished,
  Start,
  Cancel,
  Abort,
  Ignore,
  Retry,
  Continue,
};

// One row of the update texts (UTF-8) in the given or the current language.
// Rows with a %s or %d are printf formats.
const char* UpdateText(UpdateTextRow row, UiLanguage language);
const char* UpdateText(UpdateTextRow row);

}  // namespace tarvox
