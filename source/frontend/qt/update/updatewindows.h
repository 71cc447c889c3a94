#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/deploy.h"
#include "engine/update/updateinstaller.h"
#include "engine/update/versioncheck.h"
#include "frontend/qt/kit/rdialog.h"
#include "frontend/shared/updatewindowtexts.h"

class QLabel;
class QMenu;

namespace tarvox {

class CButtonLink;
class CHyperLink;
class CProcess;
class CRButton;
class HttpTransport;

// ---- Texts, free of any window --------------------------------------------------

// What a user's "检查更新" says while another check still runs.
QString UpdateCheckRunningText();

// ---- The self-update service of the client ----------------------------------------

// Runs the version checks of the main window and the about box, the update
// prompt and the installers.
//
// Threads: StartCheck runs CheckVersion on a worker thread of its own and
// hands the decision to the owner on the UI thread; every other call is UI
// thread only. One check runs at a time; the destructor stops any installer
// and joins every worker.
class UpdateService : public QObject {
  Q_OBJECT

 public:
  struct Services {
    CProcess* process = nullptr;
    HttpTransport* http = nullptr;
    DeploySettings deploy;
    std::string dataDir;  // with '/': UpdateConfig.ini, Update/ and Backup/
    std::string executableName;
    ProgramLauncher launch;
    // Opens the download page when updates are only announced.
    std::function<void(const std::string& url)> openUrl;
    // The client's orderly end once the new program has been handed over.
    std::function<void()> exitClient;
  };
  explicit UpdateService(Services services, QObject* parent = nullptr);
  ~UpdateService() override;

  // False when a check is already running. `onDecision` runs on the UI
  // thread unless `owner` is gone by then.
  bool StartCheck(QObject* owner, std::function<void(const VersionDecision&)> onDecision);
  // The prompt for a newer version and then the update window. In the
  // background the package is first downloaded and verified without a
  // question, then the user is asked; nothing is installed unasked. Checks
  // the user did not ask for (userAsked false) offer a version once per run;
  // a version installed this run, or an update already running, is said to
  // the user who asked and only logged otherwise.
  void PromptAndInstall(const VersionDecision& d, bool background, QWidget* parent,
                        bool userAsked = true);

  std::string UpdateConfigPath() const { return m_services.dataDir + "UpdateConfig.ini"; }
  InstallerSettings MakeInstallerSettings() const;
  // Installs only under a configured signing key; otherwise updates are
  // announced and the download page is opened.
  bool CanInstall() const;
  // Waits for the running check (tests).
  void WaitForChecks();
  // The program an update window handed over, to start once the client has
  // ended (its instance marker gone); empty when there is none.
  std::vector<std::string> TakeStartAtExit();
  const Services& services() const { return m_services; }

 private:
  void AskAndInstall(const VersionDecision& d, QWidget* parent);

  Services m_services;
  std::mutex m_mutex;
  std::vector<std::thread> m_workers;
  std::unique_ptr<CUpdateThread> m_background;
  std::vector<std::string> m_startAtExit;  // UI thread
};

// ---- The update window (dialog 201) ---------------------------------------------------

class CAutoUpdateDlg : public CRDialog {
  Q_OBJECT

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
  // The window menu's "关于(&A)".
  static constexpr int kSysAbout = 16;

  CAutoUpdateDlg(InstallerSettings settings, std::function<void()> exitClient,
                 QWidget* parent = nullptr);
  ~CAutoUpdateDlg() override;

  // Starts the installer; what it reports arrives on the UI thread.
  void Start();
  void Cancel();
  QString statusText() const;
  QString totalText() const;
  bool running() const { return m_thread != nullptr; }
  // The two fractions the bars show, 0 to 1.
  double fileFraction() const { return m_progress.fileFraction; }
  double totalFraction() const { return m_progress.totalFraction; }
  // Milliseconds between the final status and the client's end.
  void setExitDelayMs(int ms) { m_exitDelayMs = ms; }
  QMenu* systemMenu() const { return m_systemMenu; }

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;
  void paintClientArea(QPainter& painter) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void onReport(const UpdateReport& r);
  void finishThread();

  const InstallerSettings m_settings;
  std::function<void()> m_exitClient;
  std::unique_ptr<CUpdateThread> m_thread;
  bool m_started = false;
  int m_exitDelayMs = 500;
  UpdateProgress m_progress;
  QLabel* m_status = nullptr;
  QLabel* m_total = nullptr;
  CRButton* m_startButton = nullptr;
  CRButton* m_cancelButton = nullptr;
  QMenu* m_systemMenu = nullptr;
};

// ---- The about box (dialog 101) -----------------------------------------------------------

class CAboutDlg : public CRDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 101;
  enum Control : int { kText = 1037, kCheckUpdate = 1011, kAgreement = 1043, kPrivacy = 3331 };

  CAboutDlg(UpdateService* updates, const std::string& suggestedPhone, QWidget* parent = nullptr);

  QLabel* textField() const { return m_text; }
  CButtonLink* checkLink() const { return m_check; }
  CHyperLink* agreementLink() const { return m_agreement; }
  CHyperLink* privacyLink() const { return m_privacy; }
  // The user messages the box handled, as it logs them.
  void OnUserMessage(uint32_t code);
  int checksFinished() const { return m_checksFinished; }

 private:
  void startCheck();
  void onDecision(const VersionDecision& d);

  UpdateService* m_updates;
  QLabel* m_text = nullptr;
  CButtonLink* m_check = nullptr;
  CHyperLink* m_agreement = nullptr;
  CHyperLink* m_privacy = nullptr;
  int m_checksFinished = 0;
};

}  // namespace tarvox
