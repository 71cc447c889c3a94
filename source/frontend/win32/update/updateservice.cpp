/*
 * Decides how to offer an update and runs the install. PromptAndInstall asks m_checks.Plan, then
 * shows a notice, asks at once, or does nothing now. AskAndInstall closes any earlier update
 * window of this process, asks the user, and then either opens the home page, when installing is
 * not possible, or runs CAutoUpdateDlg with an installer from InstallerFor.
 */
#include "frontend/win32/update/updateservice.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "core/updatetexts.h"
#include "core/windows/widetext.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/update/updatewindows.h"

namespace tarvox::win32 {

namespace {

bool IsRegularFile(const std::string& path) {
  // The error_code form makes a bad path give false instead of throwing.
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
}

// An earlier prompt's update window goes before a new question: only the
// client's own windows, by the window's title.
BOOL CALLBACK CloseUpdateWindow(HWND window, LPARAM title) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Skips windows of other processes and hidden ones. Returning TRUE keeps the enumeration going
  // over every top-level window.
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  wchar_t text[64] = {};
  // At most 63 characters of the title are read and compared.
  GetWindowTextW(window, text, 64);
  if (*reinterpret_cast<const std::wstring*>(title) == text) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

// The engine's installer behind the update window: a fresh one per start.
UpdateInstallerRun InstallerFor(InstallerSettings settings) {
  // The start and stop functions share this holder, so stop reaches the thread the last start
  // made. Start refuses when the config path is not a regular file, and releases any earlier
  // thread before making a new one.
  auto thread = std::make_shared<std::unique_ptr<CUpdateThread>>();
  UpdateInstallerRun run;
  run.start = [settings = std::move(settings), thread](
                  std::function<void(const UpdateReport&)> report) {
    if (!IsRegularFile(settings.configPath)) return false;
    thread->reset();
    *thread = std::make_unique<CUpdateThread>(settings, std::move(report));
    (*thread)->Start();
    return true;
  };
  // Stop waits at most one second for the thread.
  run.stop = [thread] {
    if (*thread) {
      (*thread)->Stop();
      (*thread)->WaitFor(std::chrono::milliseconds(1000));
    }
  };
  return run;
}

}  // namespace

void UpdateService::PromptAndInstall(const VersionDecision& d, bool background, HWND owner,
                                     bool userAsked, UiPoster post) {
  const UpdateOffer offer =
      m_checks.Plan(d, background, userAsked, std::move(post), [this, owner, d] {
        if (IsWindow(owner)) AskAndInstall(d, owner);
      });
  switch (offer) {
    case UpdateOffer::SayInstalled:
    case UpdateOffer::SayRunning:
      KitMessageBox(owner, UpdateOfferText(offer), "", MB_OK | MB_ICONINFORMATION);
      break;
    case UpdateOffer::Ask:
      AskAndInstall(d, owner);
      break;
    case UpdateOffer::None:
      break;
  }
}

void UpdateService::AskAndInstall(const VersionDecision& d, HWND owner) {
  // The decision is marked as asked before the question is shown.
  m_checks.MarkAsked(d);
  const std::wstring title = Widen(UpdateText(UpdateTextRow::Title));
  EnumWindows(CloseUpdateWindow, reinterpret_cast<LPARAM>(&title));
  if (!AskToInstallUpdate(owner, d.update)) return;
  const UpdateServiceSettings& s = m_checks.settings();
  if (!m_checks.CanInstall()) {
    if (s.openUrl) s.openUrl(s.deploy.homePage);
    return;
  }
  CAutoUpdateDlg window(InstallerFor(m_checks.SettingsForInstall()), s.exitClient);
  window.DoModal(owner);
}

}  // namespace tarvox::win32
