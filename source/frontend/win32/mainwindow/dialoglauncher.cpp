#include "frontend/win32/mainwindow/dialoglauncher.h"

#include "core/log.h"

namespace tarvox::win32 {
namespace {

void NotBuilt(const char* which) {
  WriteLog(0, kLogInfo, "OnCommand: the %s window is not part of this build", which);
}

}  // namespace

void DialogLauncher::OpenSettings(HWND /*owner*/) { NotBuilt("settings"); }
void DialogLauncher::OpenAccount(HWND /*owner*/, CProcess& /*process*/) { NotBuilt("account"); }
void DialogLauncher::OpenPing(HWND /*owner*/) { NotBuilt("ping"); }
void DialogLauncher::OpenDetection(HWND /*owner*/) { NotBuilt("detection"); }
void DialogLauncher::OpenAbout(HWND /*owner*/) { NotBuilt("about"); }

}  // namespace tarvox::win32
