#pragma once

// The self-update both windows run alike, free of any window system: the
// version checks of the main window and the about box, what a newer version
// leads to (a word to the user, a background preparation, the question), and
// the settings of the installer the update window runs. The front ends show
// the boxes and the window; whatever a worker finds out reaches them through
// the poster the caller hands in, which runs a task on the caller's UI
// thread (or drops it once the caller is gone).

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/deploy.h"
#include "engine/update/updateinstaller.h"
#include "engine/update/versioncheck.h"

namespace tarvox {

class CProcess;
class HttpTransport;

using UiPoster = std::function<void(std::function<void()> task)>;

struct UpdateServiceSettings {
  CProcess* process = nullptr;
  HttpTransport* http = nullptr;
  DeploySettings deploy;
  std::string dataDir;  // with its separator: UpdateConfig.ini, Update/ and Backup/
  std::string executableName;
  // The program started again once an installer package replaced it (its
  // full path); empty: none.
  std::string programPath;
  // The folder tarvox-update.exe is taken from (with its separator).
  std::string programFolder;
  ProgramLauncher launch;
  // Opens the download page when updates are only announced.
  std::function<void(const std::string& url)> openUrl;
  // The client's orderly end once the new program has been handed over.
  std::function<void()> exitClient;
};

// What a newer version leads to.
enum class UpdateOffer {
  None,          // nothing now (logged, or prepared in the background first)
  SayInstalled,  // installed this run already: the user who asked is told
  SayRunning,    // an update is running: the user who asked is told
  Ask,           // the question, then the update window
};

// What the user who asked is told for SayInstalled and SayRunning, and while
// another check still runs.
std::string UpdateOfferText(UpdateOffer offer);
std::string UpdateCheckRunningMessage();

// How the about box answers the check's messages (MSG_VERSION_CHECK_*): it
// logs them as it receives them; `box` is what it then shows (empty: none).
struct AboutCheckReaction {
  bool known = false;
  std::string box;
  bool warning = false;  // the exclamation icon; otherwise the information icon
};
AboutCheckReaction AboutBoxCheckMessage(uint32_t code);

// What a check's decision is to the window that started it: the message it
// handles (MSG_VERSION_CHECK_FAIL or _NEWEST), or the update prompt, after
// which the about box (endAfterPrompt) also gets MSG_VERSION_CHECK_END.
void DeliverVersionDecision(const VersionDecision& d, bool endAfterPrompt,
                            const std::function<void(uint32_t code)>& message,
                            const std::function<void()>& prompt);

// Threads: StartCheck runs the check on a worker of its own and posts the
// decision; Plan may start a background preparation whose end is posted as
// well. Every other call is UI thread only. One check runs at a time; the
// destructor stops the preparation and joins every worker.
class UpdateChecks {
 public:
  explicit UpdateChecks(UpdateServiceSettings settings);
  ~UpdateChecks();
  UpdateChecks(const UpdateChecks&) = delete;
  UpdateChecks& operator=(const UpdateChecks&) = delete;

  // False when a check is already running (or nothing to check with).
  bool StartCheck(UiPoster post, std::function<void(const VersionDecision&)> onDecision);

  // Checks the user did not ask for (userAsked false) offer a version once
  // per run. In the background the package is first downloaded and verified
  // without a question; `askLater` then runs through `post` to ask the user:
  // nothing is installed unasked.
  UpdateOffer Plan(const VersionDecision& d, bool background, bool userAsked, UiPoster post,
                   std::function<void()> askLater);
  // Just before the question: the version counts as offered.
  void MarkAsked(const VersionDecision& d);
  // The settings of the update window's installer, once a background
  // preparation still winding down has ended.
  InstallerSettings SettingsForInstall();

  std::string UpdateConfigPath() const { return m_settings.dataDir + "UpdateConfig.ini"; }
  InstallerSettings MakeInstallerSettings() const;
  // Installs only under a configured signing key; otherwise updates are
  // announced and the download page is opened.
  bool CanInstall() const;
  // Waits for the running check (tests).
  void WaitForChecks();
  const UpdateServiceSettings& settings() const { return m_settings; }

 private:
  UpdateServiceSettings m_settings;
  std::mutex m_mutex;
  std::vector<std::thread> m_workers;
  std::unique_ptr<CUpdateThread> m_background;
};

}  // namespace tarvox
