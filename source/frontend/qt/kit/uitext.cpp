#include "frontend/qt/kit/uitext.h"

#include <QTranslator>
#include <memory>

namespace tarvox {

bool InstallUiTranslator() {
  // One translator for the process; a later call (tests start the client
  // several times) replaces what the previous one loaded.
  static std::unique_ptr<QTranslator> translator;
  if (translator) {
    QCoreApplication::removeTranslator(translator.get());
    translator.reset();
  }
  const char* name = nullptr;
  switch (GetCatalogLanguage()) {
    case UiLanguage::English:
      name = ":/translations/tarvoxassist_en.qm";
      break;
    case UiLanguage::TraditionalChinese:
      name = ":/translations/tarvoxassist_zh_TW.qm";
      break;
    case UiLanguage::SimplifiedChinese:
      return false;
  }
  auto loaded = std::make_unique<QTranslator>();
  if (!name || !loaded->load(QString::fromLatin1(name))) return false;
  translator = std::move(loaded);
  return QCoreApplication::installTranslator(translator.get());
}

}  // namespace tarvox
