/*
 * Opens links through a replaceable opener function kept in a mutex-guarded slot as a shared
 * pointer. OpenLinkUrl accepts only http or https addresses with a host, or the built-in page
 * link, which it first turns into a local file URL by writing the bundled page into the data
 * folder.
 */
#include "frontend/qt/kit/urlopener.h"

#include <QFile>
#include <QSaveFile>
#include <QUrl>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "core/paths.h"
#include "frontend/qt/kit/imageex.h"

namespace tarvox {

namespace {

struct OpenerSlot {
  std::mutex mutex;
  std::shared_ptr<const UrlOpener> opener;
};

OpenerSlot& openerSlot() {
  static OpenerSlot slot;
  return slot;
}

// The pointer is copied under the lock and called outside it, so a SetUrlOpener during the call
// cannot destroy the function in use, and an opener may itself call SetUrlOpener without deadlock.
bool callOpener(const std::string& url) {
  std::shared_ptr<const UrlOpener> opener;
  {
    OpenerSlot& slot = openerSlot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    opener = slot.opener;
  }
  if (!opener || !*opener) {
    WriteLog(0, kLogWarn, "OpenLinkUrl: no way to open a browser here, not opened: %s",
             url.c_str());
    return false;
  }
  return (*opener)(url);
}

}  // namespace

void SetUrlOpener(UrlOpener opener) {
  OpenerSlot& slot = openerSlot();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // An empty function is stored as null, so callOpener logs and returns false rather than calling
  // it.
  slot.opener = opener ? std::make_shared<const UrlOpener>(std::move(opener)) : nullptr;
}

bool IsWebUrl(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !parsed.host().isEmpty();
}

QString BuiltInPageUrl() {
  const std::string dir = GetAppPaths().dataDir;
  if (dir.empty()) {
    WriteLog(0, kLogError, "BuiltInPageUrl: no data folder");
    return {};
  }
  InitKitResources();
  QFile source(QStringLiteral(":/404.html"));
  if (!source.open(QIODevice::ReadOnly)) {
    WriteLog(0, kLogError, "BuiltInPageUrl: page missing");
    return {};
  }
  const QByteArray page = source.readAll();
  // No separator is added, so the folder path is joined to the file name as given.
  const QString path = QString::fromStdString(dir) + QStringLiteral("404.html");

  // Rewritten whenever it differs, so the file always shows this build's page.
  QFile current(path);
  // A missing or unreadable file counts as different and is written; QSaveFile replaces the old
  // file only when commit succeeds.
  const bool same = current.open(QIODevice::ReadOnly) && current.readAll() == page;
  current.close();
  if (!same) {
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit()) {
      WriteLog(0, kLogError, "BuiltInPageUrl: cannot write %s", path.toUtf8().constData());
      return {};
    }
  }
  return QUrl::fromLocalFile(path).toString();
}

bool OpenLinkUrl(const QString& url) {
  if (url.isEmpty()) return false;
  // Matched exactly before the web address check, which it would not pass.
  if (url == QLatin1String(kBuiltInPageLink)) {
    const QString page = BuiltInPageUrl();
    return !page.isEmpty() && callOpener(page.toStdString());
  }
  if (!IsWebUrl(url)) {
    WriteLog(0, kLogWarn, "OpenLinkUrl: refused, not an http(s) address: %s",
             url.toUtf8().constData());
    return false;
  }
  return callOpener(url.toStdString());
}

}  // namespace tarvox
