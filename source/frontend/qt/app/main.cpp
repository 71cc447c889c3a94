// tarvoxassist: the desktop client.
#include <QApplication>
#include <cstdio>

#include "core/passwordsource.h"
#include "crash/crashdump.h"
#include "frontend/qt/app/firstpaint.h"
#include "frontend/qt/mainwindow/tarvoxassistapp.h"
#include "platform/processguard.h"

int main(int argc, char** argv) {
  tarvox::ProtectProcessMemory();
  tarvox::RegisterCrashHandler(&tarvox::InstallDefaultCrashDumpFilter);
  // Before Qt starts any thread, and before anything is started that would
  // inherit it.
  std::optional<std::string> password = tarvox::TakePasswordFromEnvironment();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("TarvoxAssist"));
  tarvox::InstallFirstPaintMark();
  auto options = tarvox::ParseAppOptions(QApplication::arguments());
  if (!options) {
    std::fputs(tarvox::kAppUsage, stderr);
    return 64;
  }
  options->password = std::move(password);
  tarvox::CTarvoxAssistApp theApp(std::move(*options));
  return theApp.InitInstance();
}
