#pragma once

#include <QString>
#include <functional>
#include <string>

#include "core/builtinpage.h"

namespace tarvox {

// Opens a URL in the user's browser (the platform's open operation). Returns
// whether it was handed over.
using UrlOpener = std::function<bool(const std::string& url)>;

// Installs the platform's open operation; an empty function restores the
// default, which refuses every URL and logs it. Set once at start-up.
void SetUrlOpener(UrlOpener opener);

// Opens a link: the built-in page for "http://404.html", any other http or
// https URL as it is; every other scheme is refused. Returns whether the opener
// took it. An empty URL opens nothing and returns false.
bool OpenLinkUrl(const QString& url);

// Whether the URL is an http or https URL with a host.
bool IsWebUrl(const QString& url);

// The built-in error page, written into the data folder on first use, as a
// file:// URL; empty when it cannot be written.
QString BuiltInPageUrl();

}  // namespace tarvox
