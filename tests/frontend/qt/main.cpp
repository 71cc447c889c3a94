// Runs the widget tests inside one QApplication on the offscreen platform, so
// they need no display and render the same everywhere.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>

#include "frontend/qt/kit/skin.h"

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform warns on every fixed-size window, every tray icon
// and every raise; nothing to see.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  if (message.contains(QLatin1String("systemTrayWindowChanged"))) return;
  if (message.contains(QLatin1String("does not support raise()"))) return;
  g_defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The texts as written, whatever language the machine speaks; the
  // translation tests choose theirs.
  qputenv("LC_ALL", "C.UTF-8");
  g_defaultHandler = qInstallMessageHandler(quietHandler);
  QApplication app(argc, argv);
  tarvox::ScopedSkin skin;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
