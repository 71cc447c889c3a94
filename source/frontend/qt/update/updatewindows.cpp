/*
 * Holds the window side of self-update. UpdateService turns check results into prompts and an
 * update window, CAutoUpdateDlg runs the installer thread and draws its progress, and CAboutDlg
 * offers a manual check plus agreement and privacy links. A check runs through UpdateChecks with a
 * poster that queues its result onto the UI thread and drops it if the owner is gone.
 * AskAndInstall closes older update windows, asks the user, then runs a modal CAutoUpdateDlg whose
 * launch request is stored for TakeStartAtExit instead of being run. The update window starts its
 * thread on first show and feeds queued reports into UpdateProgress, which drives the labels, the
 * bars and the exit.
 */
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

// Update texts are stored as UTF-8 bytes.
QString Row(UpdateTextRow row) { return QString::fromUtf8(UpdateText(row)); }

// The row's %s is the file name; names come from UpdateConfig.ini and are
// inserted as text, never read as a format.
bool IsRegularFile(const std::string& path) {
  // True only when stat succeeds and the path is a regular file; a missing path or a directory
  // gives false.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

constexpr int kClientWidth = 420;
constexpr int kFileBarTop = 75;
// The total bar sits 130 px below the file bar, and each bar's label is placed 30 px above it.
constexpr int kTotalBarTop = kFileBarTop + 130;
constexpr int kBarHeight = 18;
constexpr int kBarInset = 30;

// Draws two nested bevel frames and a white well, then fills the done part with a two-band
// gradient. For example, a 360 px rect loses 2 px per side to the frames, leaving 356; a fraction
// of 0.5 fills 178 px. Fractions are clamped to 0..1, and 0 leaves the well white.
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
  // The cast truncates, so a very small fraction rounds to 0 and draws no fill.
  const int done = static_cast<int>(r.width() * std::clamp(fraction, 0.0, 1.0));
  if (done <= 0) return;
  // The upper band goes from pale to orange and the lower band from orange to darker, meeting at
  // the same colour; with an odd height the lower band gets the extra row.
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
    : QObject(parent), m_checks(std::move(services)) {}

UpdateService::~UpdateService() = default;

QString UpdateCheckRunningText() { return QString::fromStdString(UpdateCheckRunningMessage()); }

// Tasks are queued with this service as the context object and are skipped when the guarded target
// has been destroyed; Qt also drops them if the service itself is gone.
UiPoster UpdateService::Poster(QObject* target) {
  QPointer<QObject> owner(target);
  return [this, owner](std::function<void()> task) {
    QMetaObject::invokeMethod(
        this,
        [owner, task = std::move(task)] {
          if (owner) task();
        },
        Qt::QueuedConnection);
  };
}

bool UpdateService::StartCheck(QObject* owner,
                               std::function<void(const VersionDecision&)> onDecision) {
  // False means UpdateChecks already has a check running.
  return m_checks.StartCheck(Poster(owner), std::move(onDecision));
}

void UpdateService::PromptAndInstall(const VersionDecision& d, bool background, QWidget* parent,
                                     bool userAsked) {
  QPointer<QWidget> owner(parent);
  // The deferred callback checks the QPointer again, because it may run after parent has closed; d
  // is captured by value.
  const UpdateOffer offer =
      m_checks.Plan(d, background, userAsked, Poster(parent), [this, owner, d] {
        if (owner) AskAndInstall(d, owner);
      });
  // Only Ask prompts now; the two Say cases show an information box and None does nothing here.
  switch (offer) {
    case UpdateOffer::SayInstalled:
    case UpdateOffer::SayRunning:
      ShowRMessageBox(QString::fromStdString(UpdateOfferText(offer)), kMbIconInformation, parent);
      break;
    case UpdateOffer::Ask:
      AskAndInstall(d, parent);
      break;
    case UpdateOffer::None:
      break;
  }
}

void UpdateService::AskAndInstall(const VersionDecision& d, QWidget* parent) {
  // Called before any box appears, so it happens even when the user declines.
  m_checks.MarkAsked(d);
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
  // When this build cannot install itself, the user is sent to the deploy home page instead, if an
  // opener was supplied.
  if (!CanInstall()) {
    if (services().openUrl) services().openUrl(services().deploy.homePage);
    return;
  }
  // The new program starts after the client has ended, so that it finds no
  // running instance to hand over to.
  InstallerSettings settings = m_checks.SettingsForInstall();
  // launch is replaced so the installer's argv is only recorded; the shared vector outlives the
  // settings being moved into the window.
  auto pending = std::make_shared<std::vector<std::string>>();
  settings.launch = [pending](const std::vector<std::string>& argv) {
    *pending = argv;
    return true;
  };
  CAutoUpdateDlg window(std::move(settings), services().exitClient, parent);
  // exec blocks until the window closes; only then is the recorded argv copied, and an empty one
  // leaves any earlier value in place.
  window.exec();
  if (!pending->empty()) m_startAtExit = *pending;
}

// The swap hands over the stored argv and leaves the member empty, so a second call returns an
// empty vector.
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
  // The menu opens on a right-click in the title band (see contextMenuEvent); the action's data
  // carries kSysAbout.
  m_systemMenu->addSeparator();
  m_systemMenu->addAction(QString::fromStdString(LoadStringById(StringId::About)))
      ->setData(kSysAbout);
  // The height is the title band + 205 + 100 + a bottom border, so the buttons at y 255 to 285 fit
  // inside.
  resize(kClientWidth + 2 * kBorderWidth, kTitleBandHeight + kTotalBarTop + 100 + kBorderWidth);
  setFixedSize(size());
}

CAutoUpdateDlg::~CAutoUpdateDlg() {
  // The installer's reports go to this window: it ends before the window.
  if (m_thread) m_thread->Stop();
  // Members are destroyed in reverse order, which would free m_progress and the labels before
  // m_thread; resetting here destroys the thread first.
  m_thread.reset();
}

void CAutoUpdateDlg::contextMenuEvent(QContextMenuEvent* event) {
  // Right-clicks above the title band height open the window menu; the base class handles clicks
  // anywhere else.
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
  // m_started limits the automatic Start to the first show, so a later show never restarts it.
  if (!m_started) {
    m_started = true;
    Start();
  }
}

void CAutoUpdateDlg::Start() {
  // Ignored while a thread runs, so repeated clicks cannot start a second installer.
  if (m_thread) return;
  // Without a regular config file a warning appears and the Start button stays enabled for another
  // try.
  if (!IsRegularFile(m_settings.configPath)) {
    ShowRMessageBox(Row(UpdateTextRow::ConfigFail), kMbIconWarning, this);
    return;
  }
  m_startButton->setEnabled(false);
  WriteLog(0, kLogInfo, "Start upgrade thread.");
  // The installer reports from its own thread; each report is copied and queued to this window,
  // where onReport handles it on the UI thread.
  m_thread = std::make_unique<CUpdateThread>(m_settings, [this](const UpdateReport& r) {
    QMetaObject::invokeMethod(
        this, [this, r] { onReport(r); }, Qt::QueuedConnection);
  });
  m_thread->Start();
}

// Waits at most one second after Stop. The thread object is only destroyed later, in finishThread
// or the destructor.
void CAutoUpdateDlg::Cancel() {
  if (m_thread) {
    WriteLog(0, kLogInfo, "User cancel upgrade.");
    m_thread->Stop();
    m_thread->WaitFor(std::chrono::milliseconds(1000));
  }
  CRDialog::reject();
}

// Escape and the close request go through Cancel, so a running installer is stopped first.
void CAutoUpdateDlg::reject() { Cancel(); }

void CAutoUpdateDlg::onReport(const UpdateReport& r) {
  // Apply updates the progress texts and fractions and returns the step; only Running keeps the
  // thread going.
  const UpdateProgress::Step step = m_progress.Apply(r);
  m_status->setText(QString::fromStdString(m_progress.status));
  m_total->setText(QString::fromStdString(m_progress.total));
  // Repaints so the bars pick up the new fractions.
  clientArea()->update();
  if (step == UpdateProgress::Step::Running) return;
  finishThread();
  if (step == UpdateProgress::Step::Succeeded) {
    // The client exits after m_exitDelayMs (500 by default), so the final status stays visible
    // briefly; the timer is tied to this window and does not fire once the window is gone.
    QTimer::singleShot(m_exitDelayMs, this, [this] {
      if (m_exitClient) m_exitClient();
      accept();
    });
  }
  // Re-enabled after any final step, including success, since the window stays up during the
  // delay.
  m_startButton->setEnabled(true);
}

void CAutoUpdateDlg::finishThread() {
  // Waits up to one second, and the thread is reset either way.
  if (m_thread) m_thread->WaitFor(std::chrono::milliseconds(1000));
  m_thread.reset();
}

void CAutoUpdateDlg::paintClientArea(QPainter& painter) {
  CRDialog::paintClientArea(painter);
  // Bars are drawn only when the progress state asks for them; otherwise only the base background
  // shows.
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
  // Uses the service's deploy settings when a service is given, and reads them directly otherwise.
  const DeploySettings deploy = updates ? updates->services().deploy : GetDeploySettings();
  QWidget* client = clientArea();
  // The client area is filled white under the text and links.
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
  // The three links share font, colour and row (y 196) and differ only in id, x position and
  // tooltip.
  auto place = [&](CButtonLink* link, int id, int x, StringId tip) {
    link->setObjectName(QString::number(id));
    link->setLinkFont(linkFont);
    link->setTextColorOverride(QColor(85, 4, 0));
    link->setToolTipText(QString::fromStdString(LoadStringById(tip)));
    link->move(x, 196);
  };
  // Always underlined, in the box's own colour.
  constexpr unsigned kStyle = kLinkUnderline | kLinkSizeToText;
  // This link opens no page; its clicked signal starts a check.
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
  // Without an update service the link does nothing.
  if (m_updates == nullptr) return;
  // A refused start means a check is already running, and the user is told so.
  if (!m_updates->StartCheck(this, [this](const VersionDecision& d) { onDecision(d); }))
    ShowRMessageBox(UpdateCheckRunningText(), kMbIconInformation, this);
}

void CAboutDlg::onDecision(const VersionDecision& d) {
  // Messages go to OnUserMessage, and an install offer goes to PromptAndInstall with background
  // false.
  DeliverVersionDecision(
      d, true, [this](uint32_t code) { OnUserMessage(code); },
      [this, &d] { m_updates->PromptAndInstall(d, false, this); });
}

void CAboutDlg::OnUserMessage(uint32_t code) {
  const AboutCheckReaction r = AboutBoxCheckMessage(code);
  // Unknown codes are ignored and not counted.
  if (!r.known) return;
  if (!r.box.empty())
    ShowRMessageBox(QString::fromStdString(r.box), r.warning ? kMbIconWarning : kMbIconInformation,
                    this);
  // Counted even when the reaction has no box text.
  ++m_checksFinished;
}

}  // namespace tarvox
