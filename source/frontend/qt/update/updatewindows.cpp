#include "frontend/qt/update/updatewindows.h"

#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>

#include "core/encoding.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "core/catalogue.h"
#include "engine/login/actions.h"
#include "engine/login/process.h"
#include "engine/update/packagesignature.h"
#include "engine/login/traylook.h"
#include "frontend/qt/windowresources.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/uitext.h"

namespace tarvox {

namespace {

QString Row(UpdateTextRow row) { return QString::fromUtf8(UpdateText(row)); }

// The row's %s is the file name; names come from UpdateConfig.ini and are
// inserted as text, never read as a format.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The locale's language id for the LANGUAGE section; without a locale the
// UI language's own.
int SystemLanguageId() {
  if (const int id = LanguageIdFromEnvironment(); id != 0) return id;
  switch (GetUiLanguage()) {
    case UiLanguage::SimplifiedChinese:
      return 2052;
    case UiLanguage::TraditionalChinese:
      return 1028;
    case UiLanguage::English:
      break;
  }
  return 1033;
}

constexpr int kClientWidth = 420;
constexpr int kFileBarTop = 75;
constexpr int kTotalBarTop = kFileBarTop + 130;
constexpr int kBarHeight = 18;
constexpr int kBarInset = 30;

void PaintBar(QPainter& p, QRect r, double fraction) {
  auto frame3d = [&p](QRect box, QColor topLeft, QColor bottomRight) {
    p.setPen(topLeft);
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(bottomRight);
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
  };
  frame3d(r, QColor(200, 210, 220), QColor(30, 70, 100));
  r.adjust(1, 1, -1, -1);
  frame3d(r, QColor(140, 161, 180), QColor(90, 121, 180));
  r.adjust(1, 1, -1, -1);
  p.fillRect(r, Qt::white);
  const int done = static_cast<int>(r.width() * std::clamp(fraction, 0.0, 1.0));
  if (done <= 0) return;
  const int half = r.height() / 2;
  QLinearGradient upper(0, r.top(), 0, r.top() + half);
  upper.setColorAt(0, QColor(255, 243, 191));
  upper.setColorAt(1, QColor(255, 167, 15));
  p.fillRect(QRect(r.left(), r.top(), done, half), upper);
  QLinearGradient lower(0, r.top() + half, 0, r.bottom());
  lower.setColorAt(0, QColor(255, 167, 15));
  lower.setColorAt(1, QColor(231, 130, 0));
  p.fillRect(QRect(r.left(), r.top() + half, done, r.height() - half), lower);
}

}  // namespace


// ---- UpdateService ----------------------------------------------------------------

UpdateService::UpdateService(Services services, QObject* parent)
    : QObject(parent), m_services(std::move(services)) {}

UpdateService::~UpdateService() {
  if (m_background) m_background->Stop();
  WaitForChecks();
  m_background.reset();
}

void UpdateService::WaitForChecks() {
  std::vector<std::thread> workers;
  {
    std::scoped_lock lock(m_mutex);
    workers.swap(m_workers);
  }
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
}

bool UpdateService::CanInstall() const {
  return IsUsablePublicKey(m_services.deploy.updatePublicKey);
}

InstallerSettings UpdateService::MakeInstallerSettings() const {
  InstallerSettings s;
  s.configPath = UpdateConfigPath();
  s.programDir = m_services.dataDir;
  s.executableName = m_services.executableName;
  if (const char* appImage = std::getenv("APPIMAGE"); appImage != nullptr && *appImage == '/')
    s.appImagePath = appImage;
  s.publicKey = m_services.deploy.updatePublicKey;
  s.kinds = PackageKinds(m_services.deploy.updatePackageKinds);
  s.packageInstaller = SplitProgramWords(m_services.deploy.updatePackageInstaller);
  s.folders = CurrentSpecialFolders();
  s.languageId = SystemLanguageId();
  s.maxBytes = m_services.deploy.updateMaxBytes;
  s.historyPath = m_services.dataDir + "UpdateHistory.ini";
  s.caFile = m_services.deploy.caFile;
  s.launch = m_services.launch;
  return s;
}

QString UpdateCheckRunningText() { return UiText("TarvoxAssist", "正在检查更新，请稍候..."); }

bool UpdateService::StartCheck(QObject* owner,
                               std::function<void(const VersionDecision&)> onDecision) {
  if (m_services.process == nullptr || m_services.http == nullptr) return false;
  if (!UpdateGuard::TryBeginCheck()) {
    WriteLog(0, kLogInfo, "CheckVersion: a check is already running.");
    return false;
  }
  // Finished workers are joined here, so the list never grows.
  WaitForChecks();
  QPointer<QObject> target(owner);
  std::scoped_lock lock(m_mutex);
  m_workers.emplace_back([this, target, onDecision = std::move(onDecision)] {
    VersionDecision d = CheckVersion(*m_services.process, UpdateConfigPath());
    if (d.verdict == VersionVerdict::Update) {
      // Only the site's signed manifest can make an update mandatory.
      bool mandatory = false;
      if (CanInstall()) {
        std::string why;
        const std::optional<UpdateManifest> m = FetchVerifiedManifest(
            d.update, m_services.deploy.updatePublicKey, m_services.deploy.caFile, &why);
        if (m) {
          mandatory = m->mandatory;
        } else {
          WriteLog(0, kLogWarn, "CheckVersion: the manifest of %s is not usable: %s.",
                   d.update.version.c_str(), why.c_str());
        }
      }
      if (d.update.mandatory && !mandatory)
        WriteLog(0, kLogWarn, "CheckVersion: isMust ignored: no verified manifest makes %s "
                 "mandatory.", d.update.version.c_str());
      d.update.mandatory = mandatory;
    }
    UpdateGuard::EndCheck();
    QMetaObject::invokeMethod(
        this,
        [target, onDecision, d] {
          if (target) onDecision(d);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void UpdateService::PromptAndInstall(const VersionDecision& d, bool background, QWidget* parent,
                                     bool userAsked) {
  if (d.verdict != VersionVerdict::Update) return;
  const std::string& version = d.update.version;
  if (UpdateGuard::InstalledThisRun(version)) {
    WriteLog(0, kLogInfo, "CheckVersion: version %s is installed already; it runs after a restart.",
             version.c_str());
    if (userAsked)
      ShowRMessageBox(UiText("TarvoxAssist", "已安装，请重启客户端"), kMbIconInformation, parent);
    return;
  }
  if (UpdateGuard::InstallRunning()) {
    WriteLog(0, kLogInfo, "CheckVersion: an update is running already.");
    if (userAsked)
      ShowRMessageBox(UiText("TarvoxAssist", "正在升级，请等待升级完成。"), kMbIconInformation,
                      parent);
    return;
  }
  // Checks nobody asked for offer a version once per run, never again.
  if (!userAsked && UpdateGuard::OfferedThisRun(version)) {
    WriteLog(0, kLogInfo, "CheckVersion: version %s was offered already.", version.c_str());
    return;
  }
  if (background) {
    if (!CanInstall()) {
      WriteLog(0, kLogWarn,
               "CheckVersion: version %s is out; no signing key, so it is only "
               "announced.",
               version.c_str());
      return;
    }
    // Downloaded and verified without a question; then the user decides.
    // Nothing privileged starts without the user.
    m_background.reset();
    InstallerSettings settings = MakeInstallerSettings();
    settings.handOver = false;
    QPointer<QWidget> owner(parent);
    m_background = std::make_unique<CUpdateThread>(
        std::move(settings), [this, owner, d](const UpdateReport& r) {
          if (r.code != MSG_UPDATE_END) return;
          const bool prepared = r.first == 1;
          QMetaObject::invokeMethod(
              this,
              [this, owner, d, prepared] {
                if (prepared && owner && !UpdateGuard::OfferedThisRun(d.update.version))
                  AskAndInstall(d, owner);
              },
              Qt::QueuedConnection);
        });
    m_background->Start();
    return;
  }
  AskAndInstall(d, parent);
}

void UpdateService::AskAndInstall(const VersionDecision& d, QWidget* parent) {
  UpdateGuard::MarkOffered(d.update.version);
  // An earlier prompt's update window goes first, whoever asked (the main
  // window or the about box); only our own windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* window = qobject_cast<CAutoUpdateDlg*>(w)) window->close();
  MessageBoxRequest ask;
  ask.caption = Row(UpdateTextRow::Title);
  ask.text = QString::fromStdString(UpdatePromptText(d.update));
  if (d.update.mandatory) {
    ask.style = kMbOk | kMbIconInformation;
    // A mandatory update cannot be declined: the box comes back until OK.
    while (RunRMessageBox(ask, parent).result != kIdOk) {
    }
  } else {
    ask.style = kMbYesNo | kMbIconQuestion;
    if (RunRMessageBox(ask, parent).result != kIdYes) return;
  }
  if (!CanInstall()) {
    if (m_services.openUrl) m_services.openUrl(m_services.deploy.homePage);
    return;
  }
  // A background preparation still winding down is waited for.
  if (m_background) m_background->WaitFor(std::chrono::seconds(5));
  // The new program starts after the client has ended, so that it finds no
  // running instance to hand over to.
  InstallerSettings settings = MakeInstallerSettings();
  auto pending = std::make_shared<std::vector<std::string>>();
  settings.launch = [pending](const std::vector<std::string>& argv) {
    *pending = argv;
    return true;
  };
  CAutoUpdateDlg window(std::move(settings), m_services.exitClient, parent);
  window.exec();
  if (!pending->empty()) m_startAtExit = *pending;
}

std::vector<std::string> UpdateService::TakeStartAtExit() {
  std::vector<std::string> argv;
  argv.swap(m_startAtExit);
  return argv;
}

// ---- CAutoUpdateDlg --------------------------------------------------------------------

CAutoUpdateDlg::CAutoUpdateDlg(InstallerSettings settings, std::function<void()> exitClient,
                               QWidget* parent)
    : CRDialog(IDD, parent), m_settings(std::move(settings)), m_exitClient(std::move(exitClient)) {
  setWindowTitle(Row(UpdateTextRow::Title));
  setWindowIcon(WindowIcon(kIconMain));
  setButtonGroup(ButtonLook::First, {kStart});
  setButtonGroup(ButtonLook::Second, {kCancel});
  QWidget* client = clientArea();
  m_status = new QLabel(Row(UpdateTextRow::Ready), client);
  m_status->setObjectName(QString::number(kStatus));
  // File names come from the network: never read as rich text.
  m_status->setTextFormat(Qt::PlainText);
  m_status->setGeometry(kBarInset, kFileBarTop - 30, kClientWidth - 2 * kBarInset, 24);
  // File names come from the server's list: shown as text, never as markup.
  m_status->setTextFormat(Qt::PlainText);
  m_total = new QLabel(client);
  m_total->setTextFormat(Qt::PlainText);
  m_total->setObjectName(QString::number(kTotal));
  m_total->setTextFormat(Qt::PlainText);
  m_total->setGeometry(kBarInset, kTotalBarTop - 30, kClientWidth - 2 * kBarInset, 24);
  m_startButton = new CRButton(kStart, Row(UpdateTextRow::Start), client);
  m_startButton->setObjectName(QString::number(kStart));
  m_startButton->setGeometry(kClientWidth / 2 - 110, kTotalBarTop + 50, 100, 30);
  m_cancelButton = new CRButton(kCancel, Row(UpdateTextRow::Cancel), client);
  m_cancelButton->setObjectName(QString::number(kCancel));
  m_cancelButton->setGeometry(kClientWidth / 2 + 10, kTotalBarTop + 50, 100, 30);
  connect(m_startButton, &QPushButton::clicked, this, &CAutoUpdateDlg::Start);
  connect(m_cancelButton, &QPushButton::clicked, this, &CAutoUpdateDlg::Cancel);
  // The template's text progress fields stay hidden: the bars show progress.
  for (const int id : {kFileProgress, kTotalProgress}) {
    auto* field = new QLabel(client);
    field->setObjectName(QString::number(id));
    field->hide();
  }
  // The window menu of the title band: "关于(&A)", which only is there.
  m_systemMenu = new QMenu(this);
  m_systemMenu->addSeparator();
  m_systemMenu->addAction(QString::fromStdString(LoadStringById(StringId::About)))
      ->setData(kSysAbout);
  resize(kClientWidth + 2 * kBorderWidth, kTitleBandHeight + kTotalBarTop + 100 + kBorderWidth);
  setFixedSize(size());
}

CAutoUpdateDlg::~CAutoUpdateDlg() {
  // The installer's reports go to this window: it ends before the window.
  if (m_thread) m_thread->Stop();
  m_thread.reset();
}

void CAutoUpdateDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (event->pos().y() < kTitleBandHeight) {
    m_systemMenu->popup(event->globalPos());
    event->accept();
    return;
  }
  CRDialog::contextMenuEvent(event);
}

QString CAutoUpdateDlg::statusText() const { return m_status->text(); }
QString CAutoUpdateDlg::totalText() const { return m_total->text(); }

void CAutoUpdateDlg::showEvent(QShowEvent* event) {
  CRDialog::showEvent(event);
  if (!m_started) {
    m_started = true;
    Start();
  }
}

void CAutoUpdateDlg::Start() {
  if (m_thread) return;
  if (!IsRegularFile(m_settings.configPath)) {
    ShowRMessageBox(Row(UpdateTextRow::ConfigFail), kMbIconWarning, this);
    return;
  }
  m_startButton->setEnabled(false);
  WriteLog(0, kLogInfo, "Start upgrade thread.");
  m_thread = std::make_unique<CUpdateThread>(m_settings, [this](const UpdateReport& r) {
    QMetaObject::invokeMethod(
        this, [this, r] { onReport(r); }, Qt::QueuedConnection);
  });
  m_thread->Start();
}

void CAutoUpdateDlg::Cancel() {
  if (m_thread) {
    WriteLog(0, kLogInfo, "User cancel upgrade.");
    m_thread->Stop();
    m_thread->WaitFor(std::chrono::milliseconds(1000));
  }
  CRDialog::reject();
}

void CAutoUpdateDlg::reject() { Cancel(); }

void CAutoUpdateDlg::onReport(const UpdateReport& r) {
  const UpdateProgress::Step step = m_progress.Apply(r);
  m_status->setText(QString::fromStdString(m_progress.status));
  m_total->setText(QString::fromStdString(m_progress.total));
  clientArea()->update();
  if (step == UpdateProgress::Step::Running) return;
  finishThread();
  if (step == UpdateProgress::Step::Succeeded) {
    QTimer::singleShot(m_exitDelayMs, this, [this] {
      if (m_exitClient) m_exitClient();
      accept();
    });
  }
  m_startButton->setEnabled(true);
}

void CAutoUpdateDlg::finishThread() {
  if (m_thread) m_thread->WaitFor(std::chrono::milliseconds(1000));
  m_thread.reset();
}

void CAutoUpdateDlg::paintClientArea(QPainter& painter) {
  CRDialog::paintClientArea(painter);
  if (!m_progress.showsBars()) return;
  const int width = clientArea()->width() - 2 * kBarInset;
  PaintBar(painter, QRect(kBarInset, kFileBarTop, width, kBarHeight), m_progress.fileFraction);
  PaintBar(painter, QRect(kBarInset, kTotalBarTop, width, kBarHeight),
           m_progress.totalFraction);
}

// ---- CAboutDlg ----------------------------------------------------------------------------

CAboutDlg::CAboutDlg(UpdateService* updates, const std::string& suggestedPhone, QWidget* parent)
    : CRDialog(IDD, parent), m_updates(updates) {
  setWindowTitle(UiText("TarvoxAssist", "关于Tarvox认证客户端"));
  const DeploySettings deploy = updates ? updates->services().deploy : GetDeploySettings();
  QWidget* client = clientArea();
  client->setAutoFillBackground(true);
  QPalette pal = client->palette();
  pal.setColor(QPalette::Window, Qt::white);
  client->setPalette(pal);

  QFont textFont(QStringLiteral("微软雅黑"));
  textFont.setPixelSize(18);
  textFont.setWeight(QFont::Normal);
  m_text = new QLabel(QString::fromStdString(AboutText(deploy, suggestedPhone)), client);
  m_text->setObjectName(QString::number(kText));
  m_text->setFont(textFont);
  m_text->setTextFormat(Qt::PlainText);
  m_text->setWordWrap(true);
  m_text->setGeometry(20, 16, 440, 170);

  QFont linkFont(textFont);
  linkFont.setWeight(QFont::Medium);
  linkFont.setUnderline(true);
  auto place = [&](CButtonLink* link, int id, int x, StringId tip) {
    link->setObjectName(QString::number(id));
    link->setLinkFont(linkFont);
    link->setTextColorOverride(QColor(85, 4, 0));
    link->setToolTipText(QString::fromStdString(LoadStringById(tip)));
    link->move(x, 196);
  };
  // Always underlined, in the box's own colour.
  constexpr unsigned kStyle = kLinkUnderline | kLinkSizeToText;
  m_check = new CButtonLink(UiText("TarvoxAssist", "检查更新"), client, kStyle);
  place(m_check, kCheckUpdate, 20, StringId::LinkTip);
  m_agreement =
      new CHyperLink(UiText("TarvoxAssist", "用户服务协议"),
                     QString::fromStdString(deploy.agreementPage), client, kStyle | kLinkTakeFocus);
  place(m_agreement, kAgreement, 170, StringId::ServiceAgreement);
  m_privacy =
      new CHyperLink(UiText("TarvoxAssist", "隐私保护政策"),
                     QString::fromStdString(deploy.privacyPage), client, kStyle | kLinkTakeFocus);
  place(m_privacy, kPrivacy, 320, StringId::PrivacyPolicy);
  connect(m_check, &CButtonLink::clicked, this, &CAboutDlg::startCheck);
  resize(480 + 2 * kBorderWidth, kTitleBandHeight + 240 + kBorderWidth);
  setFixedSize(size());
}

void CAboutDlg::startCheck() {
  if (m_updates == nullptr) return;
  if (!m_updates->StartCheck(this, [this](const VersionDecision& d) { onDecision(d); }))
    ShowRMessageBox(UpdateCheckRunningText(), kMbIconInformation, this);
}

void CAboutDlg::onDecision(const VersionDecision& d) {
  switch (d.verdict) {
    case VersionVerdict::Fail:
      OnUserMessage(MSG_VERSION_CHECK_FAIL);
      break;
    case VersionVerdict::Newest:
      OnUserMessage(MSG_VERSION_CHECK_NEWEST);
      break;
    case VersionVerdict::Update:
      m_updates->PromptAndInstall(d, false, this);
      OnUserMessage(MSG_VERSION_CHECK_END);
      break;
    case VersionVerdict::Nothing:
      break;
  }
}

void CAboutDlg::OnUserMessage(uint32_t code) {
  WriteLog(0, kLogInfo, "OnUserMessage:recv msg %u", code - 1024);
  switch (code) {
    case MSG_VERSION_CHECK_FAIL:
      WriteLog(0, kLogInfo, "AboutDlg::OnMessageVersionCheckFail");
      ShowRMessageBox(QString::fromStdString(LoadStringById(StringId::VersionCheckFailed)),
                      kMbIconWarning, this);
      break;
    case MSG_VERSION_CHECK_NEWEST:
      WriteLog(0, kLogInfo, "AboutDlg::OnMessageVersionCheckNewest");
      ShowRMessageBox(QString::fromStdString(LoadStringById(StringId::VersionNewest)),
                      kMbIconInformation, this);
      break;
    case MSG_VERSION_CHECK_END:
      WriteLog(0, kLogInfo, "AboutDlg::OnMessageVersionCheckEnd");
      break;
    default:
      WriteLog(0, kLogInfo, "OnUserMessage: recv invalid msg %u", code - 1024);
      return;
  }
  ++m_checksFinished;
}

}  // namespace tarvox
