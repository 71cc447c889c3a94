#pragma once

#include <string>
#include <string_view>

#include "core/updatetexts.h"

// Marks a text for the translation catalogue (res/translations/*.ts) where the
// text is looked up later, by whatever shows it. The text itself stays here,
// in the client's own language.
#define TARVOX_TEXT(context, text) text

namespace tarvox {

// The client's texts are written in Simplified Chinese. A translation exists
// for English and Traditional Chinese; every lookup falls back to the text as
// written when a language has no (or an empty) translation for it.
//
// The language of the user's locale: the first of LC_ALL, LC_MESSAGES and LANG
// that is set. zh_CN and zh_SG keep the texts as written, and so do the C and
// POSIX locales and an unset one, so scripts see what they always saw;
// zh_TW, zh_HK and zh_MO get Traditional Chinese; every other named locale
// English.
UiLanguage UiLanguageFromLocaleEnvironment();
// Same, from one locale name ("de_DE.UTF-8", "C", "").
UiLanguage UiLanguageForLocale(std::string_view locale);

// The catalogue's language for the whole process; the texts as written until
// start-up sets it.
void SetCatalogLanguage(UiLanguage language);
UiLanguage GetCatalogLanguage();

// A text of the catalogue in the current (or the given) language. Never empty
// unless the text is; the pointer lives as long as the process or `text`.
const char* CatalogText(const char* context, const char* text);
const char* CatalogText(const char* context, const char* text, UiLanguage language);

// The catalogue's raw entries, generated at build time from the .ts files.
struct CatalogEntry {
  const char* context;
  const char* source;
  const char* translation;
};
struct CatalogLanguageTable {
  const CatalogEntry* entries;  // sorted by context, then source, bytewise
  unsigned long count;
};
CatalogLanguageTable CatalogTableFor(UiLanguage language);

}  // namespace tarvox
