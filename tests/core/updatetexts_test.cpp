/*
 * Checks that a numeric language id and a locale name pick the same UI language. It also checks
 * that update texts follow the language last set, unless a call names its own.
 */
#include "core/updatetexts.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvox {
namespace {

TEST(UiLanguage, ChosenFromLanguageIdAndLocale) {
  struct Case {
    int langId;
    const char* locale;
    UiLanguage want;
  };
  // Each id is paired with a locale of the same row; the territory decides, and the codeset or
  // modifier after it does not. Anything unmatched, including 0 and the empty name, gives English.
  const Case cases[] = {
      {1028, "zh_TW.UTF-8", UiLanguage::TraditionalChinese},
      {3076, "zh_HK", UiLanguage::TraditionalChinese},
      {5124, "zh_MO.UTF-8@x", UiLanguage::TraditionalChinese},
      {2052, "zh_CN.UTF-8", UiLanguage::SimplifiedChinese},
      {4100, "zh_SG.GBK", UiLanguage::SimplifiedChinese},
      {1033, "en_US.UTF-8", UiLanguage::English},
      {0, "", UiLanguage::English},
      {1041, "zh", UiLanguage::English},  // no territory: not one of the five
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UiLanguageFromLangId(c.langId), c.want) << c.langId;
    EXPECT_EQ(UiLanguageFromLocaleName(c.locale), c.want) << c.locale;
  }
}

TEST(UpdateTexts, MessageBoxRowsFollowTheCurrentLanguage) {
  // The current language is process-wide state, so each check depends on the SetUiLanguage call
  // before it.
  SetUiLanguage(UiLanguage::SimplifiedChinese);
  EXPECT_STREQ(UpdateText(UpdateTextRow::Abort), "跳出(&A)");
  EXPECT_STREQ(UpdateText(UpdateTextRow::Retry), "重试(&R)");
  SetUiLanguage(UiLanguage::TraditionalChinese);
  EXPECT_STREQ(UpdateText(UpdateTextRow::Retry), "重試(&R)");
  EXPECT_STREQ(UpdateText(UpdateTextRow::Continue), "繼續(&C)");
  SetUiLanguage(UiLanguage::English);
  EXPECT_STREQ(UpdateText(UpdateTextRow::Ignore), "&Ignore");
  EXPECT_STREQ(UpdateText(UpdateTextRow::Title), "Auto Update");
  // A language passed explicitly wins over the current one.
  EXPECT_STREQ(UpdateText(UpdateTextRow::Finished, UiLanguage::SimplifiedChinese),
               "下载完毕启动更新程序！");
}

}  // namespace
}  // namespace tarvox
