// tarvoxassist: the desktop client.
#include <QApplication>
#include <cstdio>

#include "crash/crashdump.h"
#include "ui/tarvoxassistapp.h"

// The crash handler is registered before QApplication exists, so a crash during Qt start-up or
// option parsing is caught as well.
int main(int argc, char** argv) {
  tarvox::RegisterCrashHandler(&tarvox::InstallDefaultCrashDumpFilter);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TarvoxAssist"));
  const auto options = tarvox::ParseAppOptions(QApplication::arguments());
  // Unparsable arguments print the usage text and end with status 64, before any application
  // object is built.
  if (!options) {
    std::fputs(tarvox::kAppUsage, stderr);
    return 64;
  }
  tarvox::CTarvoxAssistApp theApp(*options);
  return theApp.InitInstance();
}
