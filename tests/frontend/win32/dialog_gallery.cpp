// Shows one dialog of the Windows client with sample inputs, for the window
// tests to find and photograph: win32_dialog_gallery.exe <name>. The dialog
// runs until it is closed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/catalogue.h"
#include "core/deploy.h"
#include "core/updatetexts.h"
#include "engine/gametypes.h"
#include "frontend/win32/dialogdriver.h"
#include "frontend/win32/account/accountdlg.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/detection/detectdialog.h"
#include "frontend/win32/ping/pingwindow.h"
#include "frontend/win32/settings/settingsdialog.h"
#include "frontend/win32/update/updatewindows.h"

namespace {

using namespace tarvox;
using namespace tarvox::win32;

int showSettings() {
  const std::filesystem::path ini = std::filesystem::temp_directory_path() / "gallery-Config.ini";
  std::ofstream(ini) << "[Parameters]\r\nDebugLevel=3\r\nLogDays=10\r\n";
  CConfigDlg dlg(ini.string(), {}, nullptr);
  return static_cast<int>(dlg.DoModal(nullptr));
}

int showAccount() {
  GameAccount account;
  account.account = "20260001";
  account.accountType = "学生";
  account.wirelessExpiry = "2027-06-30";
  account.wiredExpiry = "2027-06-30";
  account.gameExpiry = "2026-12-31";
  return static_cast<int>(CAccountDlg(account).DoModal(nullptr));
}

int showMessageBox() {
  return KitMessageBox(nullptr, "网络连接正常，是否继续检测？", "", MB_ICONQUESTION | MB_YESNO);
}

int showAbout() {
  AboutBoxInputs inputs;
  inputs.deploy = GetDeploySettings();
  inputs.suggestedPhone = "400-000-0009";
  return static_cast<int>(CAboutDlg(inputs).DoModal(nullptr));
}

// The update window halfway through its second file, the installer standing
// still there.
int showUpdate() {
  UpdateInstallerRun run;
  run.start = [](const std::function<void(const UpdateReport&)>& report) {
    report({MSG_UPDATE_TOTAL, 2, 1000, ""});
    report({MSG_UPDATE_DOWNLOADING, 0, 0, "TarvoxAssist.msi"});
    report({MSG_UPDATE_FILES_DONE, 1, 600, ""});
    report({MSG_UPDATE_FILE_PROGRESS, 400, 200, ""});
    return true;
  };
  run.stop = [] {};
  return static_cast<int>(CAutoUpdateDlg(run, nullptr).DoModal(nullptr));
}

int showPing() {
  PingWindowServices services;
  services.profileIni = (std::filesystem::temp_directory_path() / "gallery-Profile.ini").string();
  return static_cast<int>(CWinPingDlg(services).DoModal(nullptr));
}

int showDetection() {
  return static_cast<int>(CDetectDlg(DetectWindowServices{}).DoModal(nullptr));
}

// Says "ready" on standard output once the dialog and all its controls have
// been painted, so a photograph never catches it half drawn.
void sayWhenPainted(HWND dialog) {
  RedrawWindow(dialog, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  GdiFlush();
  std::printf("ready\n");
  std::fflush(stdout);
}

int (*dialogNamed(const std::string& name))() {
  if (name == "settings") return showSettings;
  if (name == "account") return showAccount;
  if (name == "messagebox") return showMessageBox;
  if (name == "about") return showAbout;
  if (name == "update") return showUpdate;
  if (name == "ping") return showPing;
  if (name == "detection") return showDetection;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // Shown as a Simplified Chinese system shows them, or in English with "en".
  const UiLanguage language = argc > 2 && std::strcmp(argv[2], "en") == 0
                                  ? UiLanguage::English
                                  : UiLanguage::SimplifiedChinese;
  SetCatalogLanguage(language);
  SetUiLanguage(language);
  int (*show)() = dialogNamed(argc > 1 ? argv[1] : "");
  if (show == nullptr) {
    std::fprintf(stderr, "usage: win32_dialog_gallery settings|account|messagebox|about|update|ping|detection [en]\n");
    return 2;
  }
  return static_cast<int>(
      tarvox::win32::testing::DriveModal([show] { return INT_PTR{show()}; }, sayWhenPainted));
}
