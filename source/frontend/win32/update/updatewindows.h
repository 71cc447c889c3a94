#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "core/deploy.h"
#include "frontend/shared/updateservice.h"
#include "frontend/shared/updatewindowtexts.h"
#include "frontend/win32/kit/mailbox.h"

namespace tarvox::win32 {

// ---- The about box (dialog 101) ------------------------------------------------

struct AboutBoxInputs {
  DeploySettings deploy;
  std::string suggestedPhone;  // the last state reply's suggestion; empty: the site's
  // The "检查更新" link starts the version check; its decision comes back
  // through `post` (to the box, while it is open). False when a check is
  // already running.
  std::function<bool(UiPoster post, std::function<void(const VersionDecision&)> onDecision)>
      startCheck;
  // The update prompt (and window) for a newer version, over the box.
  std::function<void(HWND aboutBox, const VersionDecision& d, UiPoster post)> promptUpdate;
  // The agreement and privacy links; false when nothing could open the page.
  std::function<bool(const std::string& url)> openUrl;
};

class CAboutDlg {
 public:
  static constexpr int IDD = 101;
  enum Control : int { kText = 1037, kCheckUpdate = 1011, kAgreement = 1043, kPrivacy = 3331 };

  explicit CAboutDlg(AboutBoxInputs inputs) : m_inputs(std::move(inputs)) {}

  // Runs the box modally on the calling thread (the UI thread).
  INT_PTR DoModal(HWND owner);

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnLink(int id);
  void StartCheck();
  void OnDecision(const VersionDecision& d);
  // The check's messages, as the box handles (and logs) them.
  void OnUserMessage(uint32_t code);
  UiPoster Poster() const;

  AboutBoxInputs m_inputs;
  HWND m_window = nullptr;
  // The check's decision travels to the box as a task; once it is gone the
  // task is dropped.
  std::shared_ptr<KitMailbox> m_mailbox = std::make_shared<KitMailbox>();
};

// ---- The update question ---------------------------------------------------------

// Asks whether to install the update d describes, in the kit's box with the
// update window's title: Yes/No, or for a mandatory update OK alone, asked
// until it is given. True when the update is to be installed.
bool AskToInstallUpdate(HWND owner, const UpdateDescription& d);

// ---- The update window (dialog 201) ------------------------------------------------

// The installer the window runs (the engine's update thread): start hands it
// a reporter that may be called from any thread, and answers false when
// there is nothing to install (UpdateConfig.ini missing); stop asks it to end
// and waits for it a short while.
struct UpdateInstallerRun {
  std::function<bool(std::function<void(const UpdateReport&)> report)> start;
  std::function<void()> stop;
};

// The update window: status line 227, file count 230, the file and total
// bars 228 and 231, Start (1) and Cancel (2). It starts the installer as it
// opens; after a successful end it shows the final status, waits
// exitDelayMs, calls exitClient and closes with IDOK. Cancel stops the
// installer and closes with IDCANCEL.
class CAutoUpdateDlg {
 public:
  static constexpr int IDD = 201;
  enum Control : int {
    kStart = 1,
    kCancel = 2,
    kStatus = 227,
    kFileProgress = 228,
    kTotal = 230,
    kTotalProgress = 231,
  };
  // The window menu's "关于(&A)", which is only there.
  static constexpr UINT kSysAbout = 16;

  CAutoUpdateDlg(UpdateInstallerRun installer, std::function<void()> exitClient);
  ~CAutoUpdateDlg();

  INT_PTR DoModal(HWND owner);
  void setExitDelayMs(UINT ms) { m_exitDelayMs = ms; }
  const UpdateProgress& progress() const { return m_progress; }

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void Start();
  void Cancel();
  void OnReport(const UpdateReport& r);
  void DrawBar(const DRAWITEMSTRUCT& item) const;

  UpdateInstallerRun m_installer;
  std::function<void()> m_exitClient;
  // Reports travel to the window as tasks; once it is gone they are dropped.
  std::shared_ptr<KitMailbox> m_mailbox = std::make_shared<KitMailbox>();
  UpdateProgress m_progress;
  HWND m_window = nullptr;
  bool m_running = false;
  UINT m_exitDelayMs = 500;
};

}  // namespace tarvox::win32
