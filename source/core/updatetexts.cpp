/*
 * Holds the updater's texts in three languages and the process-wide choice of language that
 * selects among them. Start-up maps a Windows language id or a POSIX locale name to a UiLanguage
 * and stores it with SetUiLanguage. UpdateText then finds the row in the table and returns the
 * column indexed by that language's number.
 */
#include "core/updatetexts.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace tarvox {

namespace {

// The column order of text must match the UiLanguage numbers (0 simplified, 1 traditional, 2
// English), because UpdateText indexes by them.
struct TextRow {
  UpdateTextRow row;
  std::array<const char*, 3> text;  // by UiLanguage
};

// clang-format off
constexpr TextRow kRows[] = {
  {UpdateTextRow::Title, {"自动升级", "自動升級", "Auto Update"}},
  {UpdateTextRow::Ready, {"升级准备就绪。", "升級準備就緒。",
      "Update is ready. Please press \"Start update\" button to update."}},
  {UpdateTextRow::ConfigFail, {"打开升级配置文件失败，无法执行升级！", "打開升級配置檔案失敗，無法執行升級！",
      "Fail to open update config file. Update is canceled."}},
  {UpdateTextRow::Downloading, {"正在下载文件 %s", "正在下載檔案 %s", "Downloading file %s"}},
  {UpdateTextRow::Total, {"升级总进度 %d / %d", "升級總進度 %d / %d", "Total progress %d / %d"}},
  {UpdateTextRow::DownloadFail, {"下载文件 %s 失败！", "下載檔案 %s 失敗！", "Fail in downloading file %s!"}},
  {UpdateTextRow::VerifyFail, {"校验文件 %s 失败！", "校驗檔案 %s 失敗！", "Fail in verifying file %s!"}},
  {UpdateTextRow::UpdateFail, {"更新文件 %s 失败！", "更新檔案 %s 失敗！", "Fail in updating file %s!"}},
  {UpdateTextRow::Finished, {"下载完毕启动更新程序！", "升級完畢！", "Update finished!"}},
  {UpdateTextRow::Start, {"开始升级", "開始升級", "Start update"}},
  {UpdateTextRow::Cancel, {"取消升级", "取消升級", "Cancel"}},
  {UpdateTextRow::Abort, {"跳出(&A)", "跳出(&A)", "&Abort"}},
  {UpdateTextRow::Ignore, {"忽略(&I)", "忽略(&I)", "&Ignore"}},
  {UpdateTextRow::Retry, {"重试(&R)", "重試(&R)", "&Retry"}},
  {UpdateTextRow::Continue, {"继续(&C)", "繼續(&C)", "&Continue"}},
};
// clang-format on

std::atomic<UiLanguage> g_uiLanguage{UiLanguage::English};

}  // namespace

UiLanguage UiLanguageFromLangId(int langId) {
  switch (langId) {
    case 1028:  // Taiwan
    case 3076:  // Hong Kong
    case 5124:  // Macao
      return UiLanguage::TraditionalChinese;
    case 2052:  // PRC
    case 4100:  // Singapore
      return UiLanguage::SimplifiedChinese;
    default:
      return UiLanguage::English;
  }
}

UiLanguage UiLanguageFromLocaleName(std::string_view locale) {
  // Only language and territory count: "zh_TW.UTF-8@x" -> "zh_TW".
  const size_t end = locale.find_first_of(".@");
  // When neither '.' nor '@' occurs, end is npos and substr keeps the whole name. A bare "zh"
  // matches no entry and gives English.
  const std::string_view name = locale.substr(0, end);
  struct Entry {
    std::string_view name;
    int langId;
  };
  // Each locale becomes its Windows id so both lookups share one mapping, e.g. "zh_SG" gives 4100,
  // which gives SimplifiedChinese.
  constexpr Entry kTerritories[] = {
      {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_MO", 5124}, {"zh_CN", 2052}, {"zh_SG", 4100},
  };
  for (const Entry& e : kTerritories) {
    if (name == e.name) return UiLanguageFromLangId(e.langId);
  }
  return UiLanguage::English;
}

// The choice is atomic, so threads that read texts while start-up sets it see either the old or
// the new value.
void SetUiLanguage(UiLanguage language) { g_uiLanguage.store(language); }

UiLanguage GetUiLanguage() { return g_uiLanguage.load(); }

const char* UpdateText(UpdateTextRow row, UiLanguage language) {
  const auto column = static_cast<size_t>(language);
  // The first matching row wins. An unknown row, or a language number beyond the three columns,
  // falls through to an empty text.
  for (const TextRow& r : kRows) {
    if (r.row == row && column < r.text.size()) return r.text[column];
  }
  return "";
}

const char* UpdateText(UpdateTextRow row) { return UpdateText(row, GetUiLanguage()); }

}  // namespace tarvox
