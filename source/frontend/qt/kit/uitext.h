#pragma once

#include <QCoreApplication>
#include <QString>

#include "core/catalogue.h"

namespace tarvox {

// The translation context of the client's own windows.
inline constexpr char kUiContext[] = "TarvoxAssist";

// A window's text in the user's language through Qt's translator; the text as
// written when there is no translation.
inline QString UiText(const char* context, const char* text) {
  return QCoreApplication::translate(context, text);
}
// A text marked TARVOX_TEXT(kUiContext, ...) where it was written down.
inline QString UiText(const char* text) { return UiText(kUiContext, text); }

// Installs the translator of the catalogue's current language; false when the
// texts stay as written (Simplified Chinese) or none was found.
bool InstallUiTranslator();

}  // namespace tarvox
