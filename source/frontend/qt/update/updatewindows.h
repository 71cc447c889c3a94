#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/deploy.h"
#include "engine/update/updateinstaller.h"
#include "engine/update/versioncheck.h"
#include "frontend/qt/kit/rdialog.h"
#include "frontend/shared/updateservice.h"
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

// The window side of the self-update (frontend/shared/updateservice.h decides
// what happens): the update prompt and the update window.
//
// Threads: StartCheck runs CheckVersion on a worker thread of its own and
// hands the decision to the owner on the UI thread; every other call is UI
// thread only.
class UpdateService : public QObject {
  Q_OBJECT

 public:
  using Services = UpdateServiceSettings;
  explicit UpdateService(Services services, QObject* parent = nullptr);
  ~UpdateService() override;

  // False when a check is already running. `onDecision` runs on the UI
  // thread unless `owner` is gone by then.
  bool StartCheck(QObject* owner, std::function<void(const VersionDecision&)> onDecision);
  // The prompt for a newer version and then the update window (see
  // UpdateChecks::Plan); a version installed this run, or an update already
  // running, is said to the user who asked and only logged otherwise.
  void PromptAndInstall(const VersionDecision& d, bool background, QWidget* parent,
                        bool userAsked = true);

  std::string UpdateConfigPath() const { return m_checks.UpdateConfigPath(); }
  InstallerSettings MakeInstallerSettings() const { return m_checks.MakeInstallerSettings(); }
  bool CanInstall() const { return m_checks.CanInstall(); }
  // Waits for the running check (tests).
  void WaitForChecks() { m_checks.WaitForChecks(); }
  // The program an update window handed over, to start once the client has
  // ended (its instance marker gone); empty when there is none.
  std::vector<std::string> TakeStartAtExit();
  const Services& services() const { return m_checks.settings(); }

 private:
  void AskAndInstall(const VersionDecision& d, QWidget* parent);
  // Runs a task on the UI thread while this service lives.
  UiPoster Poster(QObject* target);

  UpdateChecks m_checks;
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
