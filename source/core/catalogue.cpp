/*
 * Chooses the interface language from the locale and looks texts up in per-language translation
 * tables. The chosen language is a process-wide atomic, so any thread may set or read it. A lookup
 * binary-searches the sorted table for the context and source pair, and falls back to the given
 * text when no usable translation is found.
 */
#include "core/catalogue.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/encoding.h"

namespace tarvox {
namespace {

std::atomic<UiLanguage> g_catalogLanguage{UiLanguage::SimplifiedChinese};

// Orders entries by context, then source, bytewise as strcmp compares; the search depends on this
// matching the order the table is sorted in.
bool Before(const CatalogEntry& e, const char* context, const char* text) {
  const int c = std::strcmp(e.context, context);
  return c < 0 || (c == 0 && std::strcmp(e.source, text) < 0);
}

}  // namespace

UiLanguage UiLanguageForLocale(std::string_view locale) {
  // The codeset and modifier are cut off first, so "C.UTF-8" counts as the C locale.
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return UiLanguage::SimplifiedChinese;
  return UiLanguageFromLocaleName(locale);
}

UiLanguage UiLanguageFromLocaleEnvironment() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    // An empty variable is skipped like an unset one; the first non-empty one decides.
    if (value && *value) return UiLanguageForLocale(value);
  }
  // Windows keeps the language apart from the environment.
  if (const int id = SystemUiLanguageId(); id != 0) return UiLanguageFromLangId(id);
  return UiLanguage::SimplifiedChinese;
}

void SetCatalogLanguage(UiLanguage language) { g_catalogLanguage.store(language); }

UiLanguage GetCatalogLanguage() { return g_catalogLanguage.load(); }

const char* CatalogText(const char* context, const char* text) {
  return CatalogText(context, text, GetCatalogLanguage());
}

const char* CatalogText(const char* context, const char* text, UiLanguage language) {
  // Simplified Chinese is the language the texts are written in, so it needs no table; a null
  // context or text is also returned as it is.
  if (!context || !text || language == UiLanguage::SimplifiedChinese) return text;
  const CatalogLanguageTable table = CatalogTableFor(language);
  const CatalogEntry* end = table.entries + table.count;
  // lower_bound with a comparator that ignores its value argument finds the first entry not
  // ordered before the pair; the checks below confirm an exact match with a non-empty translation.
  const CatalogEntry* it = std::lower_bound(
      table.entries, end, 0, [&](const CatalogEntry& e, int) { return Before(e, context, text); });
  if (it == end || std::strcmp(it->context, context) != 0 || std::strcmp(it->source, text) != 0 ||
      *it->translation == '\0')
    return text;
  return it->translation;
}

}  // namespace tarvox
