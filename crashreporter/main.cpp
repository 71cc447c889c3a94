// crashreporter: offers to send a crash dump of TarvoxAssist to the site's
// crash report server. Started by the client's crash handler with two
// arguments: the dump's path and the application's name.
#include <QApplication>
#include <QProcess>
#include <QTranslator>
#include <cstdio>

#include "autoclose.h"
#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/log.h"
#include "core/paths.h"
#include "crashreporterdlg.h"
#include "symbolize.h"
#include "upload.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The window speaks the user's language, as the client's does.
  const tarvox::UiLanguage language = tarvox::UiLanguageFromLocaleEnvironment();
  tarvox::SetUiLanguage(language);
  tarvox::SetCatalogLanguage(language);
  QTranslator translator;
  const char* qm = language == tarvox::UiLanguage::English ? ":/translations/tarvoxassist_en.qm"
                   : language == tarvox::UiLanguage::TraditionalChinese
                       ? ":/translations/tarvoxassist_zh_TW.qm"
                       : nullptr;
  if (qm && translator.load(QString::fromLatin1(qm))) QApplication::installTranslator(&translator);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fputs("usage: crashreporter DUMP-FILE APPLICATION\n", stderr);
    return 64;
  }
  const std::string dumpPath = args[1].toStdString();
  const QString appName = args[2];

  const tarvox::AppPaths paths = tarvox::ResolveAppPaths(std::nullopt);
  const tarvox::DeploySettings deploy =
      tarvox::LoadDeploySettings(tarvox::FindDeployIni(paths.configDir, paths.programDir));
  // Only a dump of ours is read: a regular file of bounded size inside the
  // private dump folder the crash handler writes to.
  const std::string dumpFolder = tarvox::DefaultDumpFolder(appName.toStdString());
  std::string why;
  if (tarvox::ReadDumpFile(dumpPath, dumpFolder, &why)) {
    // Names the frames while the crashed program's files are still the same.
    tarvox::AttachSymbolisedStack(dumpPath);
  } else {
    std::fprintf(stderr, "crashreporter: the dump %s is %s.\n", dumpPath.c_str(), why.c_str());
  }

  tarvox::CCrashReporterDlg::Options options;
  options.dumpPath = dumpPath;
  options.server = deploy.crashReportServer;
  options.caFile = deploy.caFile;
  options.dumpFolder = dumpFolder;
  options.autoCloseIni = tarvox::AutoCloseBook::PathIn(paths.configDir);
  tarvox::CCrashReporterDlg dialog(options);
  dialog.exec();

  // The check box promises to start the client again.
  if (dialog.restartChecked() && appName == QLatin1String("TarvoxAssist")) {
    const QString client =
        QString::fromStdString(paths.programDir) + QStringLiteral("tarvoxassist");
    QProcess::startDetached(client, {});
  }
  return 0;
}
