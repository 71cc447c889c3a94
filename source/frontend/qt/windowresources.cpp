#include "frontend/qt/windowresources.h"

#include <QPixmapCache>

#include <mutex>

#include "core/log.h"
#include "engine/login/traylook.h"

// Outside any namespace, as the resource macro requires.
static void initWindowResourcesOnce() { Q_INIT_RESOURCE(window); }

namespace tarvox {
namespace {

constexpr QPoint kLinkCursorHotSpot{12, 2};

// Decoded once and kept by Qt's pixmap cache: every window and each change
// of the tray's look asks for the same few images again.
QPixmap LoadPixmap(const char* path) {
  InitWindowResources();
  const QString key = QString::fromLatin1(path);
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  if (!pixmap.load(key)) {
    WriteLog(0, kLogWarn, "LoadPixmap: %s missing", path);
    return pixmap;
  }
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

}  // namespace

void InitWindowResources() {
  static std::once_flag once;
  std::call_once(once, initWindowResourcesOnce);
}

QIcon WindowIcon(int iconId) {
  switch (iconId) {
    case kIconMain:
      return QIcon(LoadPixmap(":/window/icon_100.png"));
    case kIconBusy:
      return QIcon(LoadPixmap(":/window/icon_129.png"));
    case kIconOffline:
      return QIcon(LoadPixmap(":/window/icon_130.png"));
    default:
      return {};
  }
}

QPixmap BannerPixmap() { return LoadPixmap(":/window/banner_131.png"); }

QCursor LinkCursorResource() {
  const QPixmap pixmap = LoadPixmap(":/window/cursor_135.png");
  if (pixmap.isNull()) return QCursor(Qt::PointingHandCursor);
  return QCursor(pixmap, kLinkCursorHotSpot.x(), kLinkCursorHotSpot.y());
}

}  // namespace tarvox
