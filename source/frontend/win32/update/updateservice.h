#pragma once

#include <windows.h>

#include <functional>

#include "frontend/shared/updateservice.h"

namespace tarvox::win32 {

// The Windows window side of the self-update: the update prompt and the
// update window over the checks and offers both front ends share
// (frontend/shared/updateservice.h). An installer package the window
// verified is handed to tarvox-update.exe, which waits for the client to end
// (exitClient) before it installs.
//
// Threads: StartCheck's decision and the end of a background preparation
// arrive through the poster the caller gives (a window message to the
// caller's window); every call runs on the UI thread.
class UpdateService {
 public:
  explicit UpdateService(UpdateServiceSettings settings) : m_checks(std::move(settings)) {}

  // False when a check is already running.
  bool StartCheck(UiPoster post, std::function<void(const VersionDecision&)> onDecision) {
    return m_checks.StartCheck(std::move(post), std::move(onDecision));
  }
  // The prompt for a newer version over `owner`, then the update window
  // (see UpdateChecks::Plan).
  void PromptAndInstall(const VersionDecision& d, bool background, HWND owner, bool userAsked,
                        UiPoster post);
  UpdateChecks& checks() { return m_checks; }

 private:
  void AskAndInstall(const VersionDecision& d, HWND owner);

  UpdateChecks m_checks;
};

}  // namespace tarvox::win32
