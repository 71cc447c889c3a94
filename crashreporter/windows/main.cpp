// crashreporter.exe: offers to send a crash dump of TarvoxAssist to the
// site's crash report server. Started by the client's crash filter with two
// arguments, the dump's path and the application's name:
//   crashreporter.exe DUMP-FILE APPLICATION
// With --send it shows no window: it sends the dump at once (with the
// texts of --email and --description), writes each stage to its standard
// output and ends with 0 once the server has taken the report, 1 otherwise.
// Administrators and tests use it where nobody sits at the machine.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "autoclose.h"
#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/encoding.h"
#include "core/paths.h"
#include "core/windows/widetext.h"
#include "reporterdlg.h"
#include "upload.h"

namespace {

using tarvox::UploadInputs;

void WriteOut(const std::string& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// The upload without a window; true when the server took the report.
bool SendWithoutWindow(UploadInputs inputs) {
  bool done = false;  // read after the join
  tarvox::CHttpUploadFileProc upload(std::move(inputs), [&](uint32_t code, int64_t value) {
    char line[64];
    std::snprintf(line, sizeof line, "stage 0x%x %lld ", code, static_cast<long long>(value));
    WriteOut(line + std::string(tarvox::UploadStageText(code)) + "\n");
    if (code == tarvox::kUploadDone) done = true;
  });
  upload.Start();
  upload.Join();
  return done;
}

// Starts the client again, from beside the reporter.
void RestartClient(const std::string& programDir) {
  std::wstring path = tarvox::Widen(programDir + "tarvoxassist.exe");
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  std::wstring line = L"\"" + path + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                     &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int argc = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tarvox::Narrow(wide[i]));
  LocalFree(wide);

  bool sendNow = false;
  std::string email;
  std::string description;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--send") {
      sendNow = true;
    } else if ((args[i] == "--email" || args[i] == "--description") && i + 1 < args.size()) {
      (args[i] == "--email" ? email : description) = args[i + 1];
      ++i;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    WriteOut("usage: crashreporter [--send [--email TEXT] [--description TEXT]] DUMP-FILE "
             "APPLICATION\n");
    return 64;
  }
  // The window speaks the user's language, as the client's does.
  const tarvox::UiLanguage language = tarvox::UiLanguageFromLangId(tarvox::SystemUiLanguageId());
  tarvox::SetUiLanguage(language);
  tarvox::SetCatalogLanguage(language);

  const tarvox::AppPaths paths = tarvox::ResolveAppPaths(std::nullopt);
  const tarvox::DeploySettings deploy =
      tarvox::LoadDeploySettings(tarvox::FindDeployIni(paths.configDir, paths.programDir));
  tarvox::ReporterOptions options;
  options.dumpPath = positional[0];
  options.server = deploy.crashReportServer;
  options.caFile = deploy.caFile;
  // Only a dump of ours is read: a file of bounded size directly inside the
  // private folder the crash filter writes to.
  options.dumpFolder = tarvox::DefaultDumpFolder(positional[1]);
  options.autoCloseIni = tarvox::AutoCloseBook::PathIn(paths.configDir);

  if (sendNow) {
    return SendWithoutWindow(tarvox::UploadInputsFor(options, email, description)) ? 0 : 1;
  }
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  tarvox::CCrashReporterDlg dialog(options);
  dialog.DoModal(instance);
  // The check box promises to start the client again.
  if (dialog.restartChecked() && positional[1] == "TarvoxAssist") RestartClient(paths.programDir);
  return 0;
}
