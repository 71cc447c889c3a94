/*
 * Loads the kit's frame images from compiled-in Qt resources. The resources are registered once,
 * on first use, and any image that fails to decode is logged.
 */
#include "frontend/qt/kit/imageex.h"

#include <QImageReader>
#include <mutex>

#include "core/log.h"

// Outside any namespace, as the resource macro requires.
static void initKitResourcesOnce() { Q_INIT_RESOURCE(kit); }

namespace tarvox {

namespace {

// Maps each KitImage to its path in the kit resource bundle.
const char* resourcePath(KitImage image) {
  switch (image) {
    case KitImage::TitleL:
      return ":/kit/title_l.png";
    case KitImage::TitleM:
      return ":/kit/title_m.png";
    case KitImage::TitleMSpe:
      return ":/kit/title_m_spe.png";
    case KitImage::TitleR:
      return ":/kit/title_r.png";
    case KitImage::BtClose:
      return ":/kit/bt_close.png";
    case KitImage::BtMin:
      return ":/kit/bt_min.png";
    case KitImage::BtMax:
      return ":/kit/bt_max.png";
    case KitImage::BtRestore:
      return ":/kit/bt_restore.png";
  }
  return "";
}

}  // namespace

void InitKitResources() {
  static std::once_flag once;
  // call_once runs the registration a single time, even when several threads ask at once.
  std::call_once(once, initKitResourcesOnce);
}

QPixmap LoadKitImage(KitImage image) {
  InitKitResources();
  // Uses a reader rather than QPixmap's own loader, so its errorString can go into the log.
  QImageReader reader(QString::fromLatin1(resourcePath(image)));
  const QImage decoded = reader.read();
  if (decoded.isNull()) {
    WriteLog(0, kLogWarn, "LoadKitImage: %s: %s", resourcePath(image),
             reader.errorString().toUtf8().constData());
    // Callers get a null pixmap and test it with isNull.
    return {};
  }
  return QPixmap::fromImage(decoded);
}

}  // namespace tarvox
