/*
 * Tests how the UI language is chosen from locale names and from LC_ALL, LC_MESSAGES and LANG,
 * that LoadStringById and FormatString follow SetCatalogLanguage while LoadStringForLog keeps the
 * Simplified Chinese text, and that the English and Traditional Chinese tables are sorted, cover
 * the whole string table and keep printf directives and menu shortcuts.
 */
#include "core/catalogue.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stringtable.h"

namespace tarvox {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  // The catalogue language is process-wide, so each test ends by setting it back to Simplified
  // Chinese for the tests after it.
  void TearDown() override { SetCatalogLanguage(UiLanguage::SimplifiedChinese); }
};

TEST_F(CatalogueTest, LanguageFollowsTheLocale) {
  struct Case {
    const char* locale;
    UiLanguage want;
  };
  // Empty, C and POSIX locales and zh locales other than TW, HK and MO give Simplified Chinese;
  // zh_TW, zh_HK and zh_MO give Traditional; every other language gives English, whatever its
  // codeset or modifier.
  const Case cases[] = {
      {"", UiLanguage::SimplifiedChinese},
      {"C", UiLanguage::SimplifiedChinese},
      {"C.UTF-8", UiLanguage::SimplifiedChinese},
      {"POSIX", UiLanguage::SimplifiedChinese},
      {"zh_CN.UTF-8", UiLanguage::SimplifiedChinese},
      {"zh_SG.GBK", UiLanguage::SimplifiedChinese},
      {"zh_TW.UTF-8", UiLanguage::TraditionalChinese},
      {"zh_HK", UiLanguage::TraditionalChinese},
      {"zh_MO.UTF-8@x", UiLanguage::TraditionalChinese},
      {"en_US.UTF-8", UiLanguage::English},
      {"en_GB", UiLanguage::English},
      {"de_DE.UTF-8", UiLanguage::English},
      {"fr_FR@euro", UiLanguage::English},
  };
  for (const Case& c : cases) EXPECT_EQ(UiLanguageForLocale(c.locale), c.want) << c.locale;
}

TEST_F(CatalogueTest, FirstSetLocaleVariableDecides) {
  struct Case {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    UiLanguage want;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, UiLanguage::SimplifiedChinese},
      {nullptr, nullptr, "en_US.UTF-8", UiLanguage::English},
      {nullptr, "zh_TW.UTF-8", "en_US.UTF-8", UiLanguage::TraditionalChinese},
      {"C", "zh_TW.UTF-8", "en_US.UTF-8", UiLanguage::SimplifiedChinese},
      {"", "", "de_DE.UTF-8", UiLanguage::English},  // empty counts as unset
  };
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  // Saved so the environment can be restored after the cases; had tells an unset variable from one
  // set to an empty value.
  std::vector<std::string> saved;
  std::vector<bool> had;
  for (const char* n : names) {
    const char* v = ::getenv(n);
    had.push_back(v != nullptr);
    saved.emplace_back(v ? v : "");
  }
  for (const Case& c : cases) {
    const char* values[] = {c.lcAll, c.lcMessages, c.lang};
    for (int i = 0; i < 3; ++i) {
      if (values[i])
        ::setenv(names[i], values[i], 1);
      else
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(UiLanguageFromLocaleEnvironment(), c.want)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  // Restores each variable, unsetting the ones that were unset before.
  for (int i = 0; i < 3; ++i) {
    if (had[static_cast<size_t>(i)])
      ::setenv(names[i], saved[static_cast<size_t>(i)].c_str(), 1);
    else
      ::unsetenv(names[i]);
  }
}

TEST_F(CatalogueTest, TextsFollowTheLanguageAndLogTextsDoNot) {
  EXPECT_EQ(LoadStringById(StringId::Login), "认证上网");
  SetCatalogLanguage(UiLanguage::English);
  EXPECT_EQ(LoadStringById(StringId::Login), "Log in");
  // The four numbers fill the address parts: 10, 0, 0 and 7 print as 10.0.0.7.
  EXPECT_EQ(FormatString(StringId::LineIp, 10, 0, 0, 7), "** IP:         10.0.0.7");
  EXPECT_EQ(LoadStringForLog(StringId::NoAddress), "获取网络地址失败，请检查网络连接重新接入！");
  SetCatalogLanguage(UiLanguage::TraditionalChinese);
  EXPECT_EQ(LoadStringById(StringId::Login), "認證上網");
  EXPECT_EQ(LoadStringForLog(StringId::Login), "认证上网");
  // Numbers that name no text stay empty in every language.
  EXPECT_EQ(LoadStringById(99999), "");
}

TEST_F(CatalogueTest, MissingTranslationFallsBackToTheTextAsWritten) {
  for (UiLanguage l : {UiLanguage::English, UiLanguage::TraditionalChinese}) {
    EXPECT_STREQ(CatalogText("StringTable", "没有这段文字", l), "没有这段文字");
    EXPECT_STREQ(CatalogText("NoSuchContext", "认证上网", l), "认证上网");
    EXPECT_STREQ(CatalogText("StringTable", "", l), "");
  }
}

// The printf directives (and Qt's %1 placeholders) of a translated format,
// in order: a translation that drops, adds or reorders one would print
// garbage or read past the arguments.
std::string Directives(const char* text) {
  // Example: "%-5d items %1 of %%" gives "%-5d %1 %% ". Flags, width, precision and length letters
  // are skipped, then a letter or '%' ends the directive. For Qt's "%1" the following space is no
  // conversion, so it is left out and p steps back so the loop does not skip it.
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') continue;
    const char* start = p++;
    const auto skip = [&p](const char* set) {
      while (*p && std::strchr(set, *p)) ++p;
    };
    skip("-+ #0");
    skip("0123456789");
    if (*p == '.') {
      ++p;
      skip("0123456789");
    }
    skip("hlLqjzt");
    // "%1" of a Qt text ends before a byte that is no conversion.
    const bool conversion = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '%';
    out.append(start, static_cast<size_t>(p - start + (conversion ? 1 : 0)));
    out += ' ';
    if (!conversion) --p;
  }
  return out;
}

// After a tab comes the shortcut the menu shows; it is no text to translate.
std::string Shortcut(const char* text) {
  const char* tab = std::strchr(text, '\t');
  // Returns the text from the tab to the end, or empty when there is no tab.
  return tab ? tab : "";
}

TEST_F(CatalogueTest, TranslationsKeepFormatsAndShortcuts) {
  for (UiLanguage l : {UiLanguage::English, UiLanguage::TraditionalChinese}) {
    const CatalogLanguageTable table = CatalogTableFor(l);
    ASSERT_GT(table.count, 0u);
    for (unsigned long i = 0; i < table.count; ++i) {
      const CatalogEntry& e = table.entries[i];
      SCOPED_TRACE(std::string(e.context) + ": " + e.source);
      // Every entry needs a non-empty translation.
      EXPECT_NE(*e.translation, '\0');
      EXPECT_EQ(Directives(e.translation), Directives(e.source));
      EXPECT_EQ(Shortcut(e.translation), Shortcut(e.source));
      if (i > 0) {
        const CatalogEntry& prev = table.entries[i - 1];
        const int c = std::strcmp(prev.context, e.context);
        // Entries must be in strictly ascending strcmp order by context, then source, which also
        // rules out two entries for the same pair.
        EXPECT_TRUE(c < 0 || (c == 0 && std::strcmp(prev.source, e.source) < 0));
      }
    }
  }
}

// Every text of the string table is translated: an English window with a
// Chinese line in it is what users would notice.
TEST_F(CatalogueTest, EveryStringTableTextIsTranslated) {
  for (UiLanguage l : {UiLanguage::English, UiLanguage::TraditionalChinese}) {
    const CatalogLanguageTable table = CatalogTableFor(l);
    // Scans ids 0 to 9999; an id whose log text is empty names no text and is skipped, and
    // HomePage is exempt from the check.
    for (int id = 0; id < 10000; ++id) {
      if (id == static_cast<int>(StringId::HomePage)) continue;
      const std::string text = LoadStringForLog(static_cast<StringId>(id));
      if (text.empty()) continue;
      bool found = false;
      // Only entries of the StringTable context count; the same text under another context does
      // not.
      for (unsigned long i = 0; i < table.count && !found; ++i) {
        found = std::strcmp(table.entries[i].context, "StringTable") == 0 &&
                text == table.entries[i].source;
      }
      EXPECT_TRUE(found) << id << " " << text << " (run the tarvox_update_translations target "
                         << "and translate it in res/translations/)";
    }
  }
}

}  // namespace
}  // namespace tarvox
