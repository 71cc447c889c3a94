// The main window: its controls, its start and its end.
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"

#include "frontend/qt/update/updatewindows.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <ctime>

#include "core/locks.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/profile.h"
#include "core/stringtable.h"
#include "engine/login/hosts.h"
#include "engine/login/links.h"
#include "engine/login/traylook.h"
#include "engine/session/windowglue.h"
#include "frontend/qt/account/accountdlg.h"
#include "frontend/qt/kit/hyperlink.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/uitext.h"
#include "frontend/qt/kit/urlopener.h"
#include "frontend/qt/mainwindow/singleinstance.h"
#include "frontend/qt/mainwindow/tarvoxassistapp.h"
#include "frontend/qt/windowresources.h"

#include "frontend/qt/mainwindow/mainwindowlayout.h"

namespace tarvox {

using namespace mainwindow;

namespace {

// When the window is not painted by then (started into the tray, or never
// shown), the engine starts anyway.
constexpr int kEngineStartLatestMs = 250;

}  // namespace

CTarvoxAssistDlg::CTarvoxAssistDlg(MainWindowServices services, QWidget* parent)
    : CRDialog(IDD, parent),
      m_services(std::move(services)),
      m_config(m_services.configIni),
      m_profile(m_services.profileIni),
      m_outputText(Text(StringId::Welcome)) {
  InitWindowResources();
  setWindowTitle(Text(StringId::WindowTitle));
  setCaptionButtonMask(kCaptionClose | kCaptionMenu | kCaptionRefresh | kCaptionMinimize |
                       kCaptionIcon);
  setWindowIcon(WindowIcon(kIconMain));

  m_addresses = std::make_unique<PlatformAddresses>(*m_services.platform);
  CProcess::Options options;
  options.deploy = m_services.deploy;
  options.actionSpacing = m_services.actionSpacing;
  // The installation identifier goes into every login; the engine keeps it
  // from its construction on.
  options.appUuid = LoadAppUuid(m_profile);
  m_Process = std::make_unique<CProcess>(
      CProcess::Services{m_services.http, m_addresses.get(), m_services.probes, this, this},
      options);
  m_session = std::make_unique<Session>(*m_Process, m_services.deploy);
  GameLine::Services game;
  game.process = m_Process.get();
  game.sink = this;
  game.storeWiredAuthMode = [this](int mode) {
    // Config.ini is the window's; the write runs on its thread, before the
    // switch's result is handled.
    QMetaObject::invokeMethod(
        this, [this, mode] { m_config.WriteString(kParameters, "WiredAuthMode", std::to_string(mode)); },
        Qt::QueuedConnection);
  };
  m_gameWifi = std::make_unique<WlanGameLineWifi>(
      m_services.platform->Wlan(), [this] { return m_Process->Snapshot().address.adapterName; });
  game.wifi = m_gameWifi.get();
  m_gameLine = std::make_unique<GameLine>(game);
  m_session->SetGameLine(m_gameLine.get());
  LoginFrontEnd& frontEnd = *this;
  m_controller = std::make_unique<LoginController>(*m_Process, *this, frontEnd);
  m_controller->SetGameLine(m_gameLine.get());
  m_controller->SetWlan(&m_services.platform->Wlan());

  createControls();
  createMenus();
  resize(kClientWidth + 2 * kBorderWidth, kTitleBandHeight + kClientHeight + kBorderWidth);

  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The desktop session ends: close without asking.
    connect(app, &QGuiApplication::commitDataRequest, this, [this] { EndDialog(); });
  }
}

CTarvoxAssistDlg::~CTarvoxAssistDlg() { Shutdown(); }

QWidget* CTarvoxAssistDlg::control(int id) const {
  return clientArea()->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CTarvoxAssistDlg::createControls() {
  QWidget* client = clientArea();
  m_banner = Named(new QLabel(client), kIdcBanner);
  m_banner->setGeometry(kBannerRect);
  m_banner->setPixmap(BannerPixmap());

  auto label = [&](int id, const char* text, const QRect& rect) {
    auto* l = Named(new QLabel(UiText(text), client), id);
    l->setGeometry(rect);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
  };
  label(kIdcLabelAccount, TARVOX_TEXT("TarvoxAssist", "账号"), Row(kLabelX, 0, 50));
  label(kIdcLabelPassword, TARVOX_TEXT("TarvoxAssist", "密码"), Row(kLabelX, 1, 50));
  label(kIdcLabelService, TARVOX_TEXT("TarvoxAssist", "服务"), Row(kLabelX, 2, 50));
  label(kIdcLabelGameFilter, TARVOX_TEXT("TarvoxAssist", "出口"), Row(kLabelX, 2, 50));
  label(kIdcLabelAdapter, TARVOX_TEXT("TarvoxAssist", "网卡"), Row(kLabelX, 3, 50));

  m_account = Named(new QLineEdit(client), kIdcAccount);
  m_account->setGeometry(Row(kFieldX, 0, kFieldWidth));
  m_password = Named(new QLineEdit(client), kIdcPassword);
  m_password->setGeometry(Row(kFieldX, 1, kFieldWidth));
  m_password->setEchoMode(QLineEdit::Password);
  m_service = Named(new QComboBox(client), kIdcService);
  m_service->setGeometry(Row(kFieldX, 2, kFieldWidth));
  m_gameFilter = Named(new QComboBox(client), kIdcGameFilter);
  m_gameFilter->setGeometry(Row(kFieldX, 2, kFieldWidth));
  m_adapter = Named(new QComboBox(client), kIdcAdapter);
  m_adapter->setGeometry(Row(kFieldX, 3, kClientWidth - kFieldX - 24));
  m_savePwd = Named(new QCheckBox(UiText("TarvoxAssist", "记住密码"), client), kIdcSavePwd);
  m_savePwd->setGeometry(kSavePwdRect);

  m_authButton = Named(new CRButton(kIdcAuth, Text(StringId::Login), client), kIdcAuth);
  m_authButton->setGeometry(kAuthButtonRect);
  m_authButton->setDefault(true);
  m_gameLineButton = Named(new CRButton(kIdcGameLine, Text(StringId::GameLineEnter), client), kIdcGameLine);
  m_gameLineButton->setGeometry(kGameButtonRect);
  setButtonGroup(ButtonLook::First, {kIdcAuth});
  setButtonGroup(ButtonLook::Second, {kIdcGameLine});

  auto link = [&](int id, const char* text, int y, unsigned extraStyle) {
    auto* l = Named(
        new CHyperLink(UiText(text), QString(), client, CHyperLink::kDefaultStyle | extraStyle),
        id);
    l->setStaticGeometry(QRect(kLinkX, y, 80, 22));
    return l;
  };
  m_registerLink = link(kIdcRegister, TARVOX_TEXT("TarvoxAssist", "注册账号"), Row(0, 0, 0).y() + 3,
                        kLinkUnderline);
  m_forgotLink =
      link(kIdcForgot, TARVOX_TEXT("TarvoxAssist", "忘记密码?"), Row(0, 1, 0).y() + 3, 0);
  m_bindLink =
      link(kIdcBind, TARVOX_TEXT("TarvoxAssist", "绑定宽带"), Row(0, 2, 0).y() + 3, kLinkUnderline);
  m_rechargeLink =
      link(kIdcRecharge, TARVOX_TEXT("TarvoxAssist", "上网充值"), kSavePwdRect.y(), kLinkUnderline);
  m_gameHelpLink = link(kIdcGameHelp, TARVOX_TEXT("TarvoxAssist", "游戏专线使用说明"),
                        kAuthButtonRect.y() + 8, kLinkUnderline);
  for (CHyperLink* l : {m_registerLink, m_bindLink, m_rechargeLink, m_gameHelpLink}) {
    l->setTextColorOverride(QColor(kLinkTextColor));
  }
  m_forgotLink->setTextColorOverride(QColor(kForgotLinkColor));
  for (CHyperLink* l : {m_registerLink, m_forgotLink, m_bindLink, m_rechargeLink}) {
    l->setUrl(QString::fromLatin1(kBuiltInPageLink));
  }

  label(kIdcLabelOnline, TARVOX_TEXT("TarvoxAssist", "在线时长:"), Row(kStatusX, 0, 110));
  m_onlineTime = label(kIdcOnlineTime, "00 : 00 : 00", Row(kStatusValueX, 0, 180));
  label(kIdcLabelScope, TARVOX_TEXT("TarvoxAssist", "访问范围:"), Row(kStatusX, 1, 110));
  label(kIdcScopeOuter, TARVOX_TEXT("TarvoxAssist", "当前可访问外网"), Row(kStatusValueX, 1, 200));
  label(kIdcScopeInner, TARVOX_TEXT("TarvoxAssist", "当前仅可访问内网"),
        Row(kStatusValueX, 1, 200));
  label(kIdcLabelHint, TARVOX_TEXT("TarvoxAssist", "提示信息:"), Row(kStatusX, 2, 110));
  QLabel* hint =
      label(kIdcHint, TARVOX_TEXT("TarvoxAssist", "如需访问外网可能需要充值或使用宽带账号认证"),
            QRect(kStatusValueX, Row(0, 2, 0).y(), 200, 84));
  hint->setWordWrap(true);
  hint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  for (int id : {kIdcOnlineTime, kIdcScopeOuter}) {
    QPalette pal = control(id)->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    control(id)->setPalette(pal);
  }
  QPalette red = control(kIdcScopeInner)->palette();
  red.setColor(QPalette::WindowText, QColor(kInnerScopeColor));
  control(kIdcScopeInner)->setPalette(red);

  // The status line shows whatever Output shows, server texts included:
  // never as rich text.
  m_statusLine = label(kIdcStatusLine, "", kStatusLineRect);
  m_statusLine->setTextFormat(Qt::PlainText);
  m_statusLine->setText(m_outputText);

  auto flat = [&](int id, const QString& text, int x, int width) {
    auto* b = Named(new CRButton(id, text, client), id);
    b->setLook(ButtonLook::Flat);
    b->setGeometry(x, kOutputButtonsY, width, 26);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  m_outputToggle = flat(kIdcOutputToggle, Text(StringId::OutputHide), 10, 80);
  flat(kIdcClear, UiText("TarvoxAssist", "清空"), 98, 80);
  flat(kIdcDetect, Text(StringId::FaultDetection), 186, 84);
  flat(kIdcHelp, UiText("TarvoxAssist", "帮助"), 278, 82);

  m_output = Named(new QPlainTextEdit(client), kIdcOutput);
  m_output->setGeometry(kOutputRect);
  m_output->setReadOnly(true);
  m_output->setPlainText(m_outputText);

  // Reachable only as commands.
  auto* settingsButton =
      Named(new CRButton(kIdcSettings, UiText("TarvoxAssist", "设置"), client), kIdcSettings);
  settingsButton->hide();
  auto* exitButton =
      Named(new CRButton(kIdcExit, UiText("TarvoxAssist", "退出"), client), kIdcExit);
  exitButton->hide();

  for (int id : {kIdcAuth, kIdcOutputToggle, kIdcClear, kIdcDetect, kIdcHelp, kIdcGameLine}) {
    auto* b = static_cast<CRButton*>(control(id));
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
  }
  // The links open their own addresses; the form follows every edit.
  connect(m_account, &QLineEdit::textChanged, this, [this] { syncForm(); });
  connect(m_password, &QLineEdit::textChanged, this, [this] { syncForm(); });
  // A password the user typed is theirs to remember; one from outside is not.
  connect(m_password, &QLineEdit::textEdited, this, [this] {
    m_passwordFromOutside = false;
    syncForm();
  });
  connect(m_savePwd, &QCheckBox::toggled, this, [this] { syncForm(); });
  connect(m_service, &QComboBox::currentIndexChanged, this, [this] { syncForm(); });
  connect(m_gameFilter, &QComboBox::currentIndexChanged, this, [this] { syncForm(); });
  connect(m_adapter, &QComboBox::currentIndexChanged, this, [this] { syncForm(); });
  connect(m_adapter, &QComboBox::activated, this, [this] {
    // A new adapter: the session on the old one ends, a login on the new
    // one follows.
    syncForm();
    m_controller->ChangeAdapter();
  });
}

void CTarvoxAssistDlg::fitTextsIntoClient() {
  // Translations run longer than the texts the window was laid out for: a
  // form label grows up to its field and then to the left into the margin,
  // a link sized to its text moves left to end inside the window.
  constexpr int kMargin = 4;
  for (int id : {kIdcLabelAccount, kIdcLabelPassword, kIdcLabelService, kIdcLabelGameFilter,
                 kIdcLabelAdapter}) {
    auto* label = qobject_cast<QLabel*>(control(id));
    if (!label) continue;
    const int need = label->fontMetrics()
                         .boundingRect(QRect(0, 0, 1000, 100), Qt::AlignLeft, label->text())
                         .width();
    QRect box = label->geometry();
    if (need <= box.width()) continue;
    box.setRight(std::min(box.left() + need - 1, kFieldX - 2));
    if (need > box.width()) box.setLeft(std::max(box.right() + 1 - need, kMargin));
    label->setGeometry(box);
  }
  for (CHyperLink* l : {m_registerLink, m_forgotLink, m_rechargeLink, m_bindLink, m_gameHelpLink}) {
    const int over = l->geometry().right() - (kClientWidth - kMargin);
    if (over > 0) l->move(l->x() - over, l->y());
  }
}

void CTarvoxAssistDlg::createFonts() {
  const QFont labelFont = KitFont(CellToPixels(kFontLarge), QFont::Medium);
  for (int id : {kIdcLabelAccount, kIdcLabelPassword, kIdcLabelService, kIdcLabelGameFilter,
                 kIdcLabelAdapter}) {
    control(id)->setFont(labelFont);
  }
  // A link hides itself while its font changes and shows itself again only
  // when it was visible; before the window opens none is, so each keeps the
  // visibility it was given.
  auto setLinkFont = [](CHyperLink* link, const QFont& font) {
    const bool shown = !link->isHidden();
    link->setLinkFont(font);
    link->setVisible(shown);
  };
  setLinkFont(m_forgotLink, labelFont);
  QFont underlined = labelFont;
  underlined.setUnderline(true);
  for (CHyperLink* l : {m_registerLink, m_rechargeLink, m_bindLink, m_gameHelpLink}) {
    setLinkFont(l, underlined);
  }
  fitTextsIntoClient();
  const QFont small = KitFont(CellToPixels(kFontSmall));
  for (int id : {kIdcOutputToggle, kIdcClear, kIdcDetect, kIdcHelp, kIdcOutput}) {
    control(id)->setFont(small);
  }
  const QFont normal = KitFont(CellToPixels(kFontLarge));
  for (int id : {kIdcAccount, kIdcPassword, kIdcService, kIdcGameFilter, kIdcAdapter, kIdcSavePwd,
                 kIdcAuth, kIdcGameLine, kIdcLabelOnline, kIdcOnlineTime, kIdcLabelScope,
                 kIdcScopeOuter, kIdcScopeInner, kIdcLabelHint, kIdcHint}) {
    control(id)->setFont(normal);
  }
}

// ---- Start-up ----

bool CTarvoxAssistDlg::OnInitDialog() {
  if (m_initialised) return true;
  m_initialised = true;
  WriteLog(0, kLogInfo, "MainDialog OnInitDialog..");
  if (!m_services.instanceSocket.isEmpty()) {
    m_marker = new InstanceMarker(this);
    connect(m_marker, &InstanceMarker::commandReceived, this,
            [this](int command) { OnCommand(command); });
    m_marker->Listen(m_services.instanceSocket);
  }
  openFrame();
  for (int id :
       {kIdcLabelGameFilter, kIdcGameFilter, kIdcGameLine, kIdcGameHelp, kIdcLabelOnline,
        kIdcOnlineTime, kIdcLabelScope, kIdcScopeOuter, kIdcScopeInner, kIdcLabelHint, kIdcHint}) {
    control(id)->hide();
  }
  createFonts();
  return InitialiseAndStart();
}

bool CTarvoxAssistDlg::InitialiseAndStart() {
  auto step = [](const char* name, auto&& body) {
    WriteLog(0, kLogInfo, "BEGIN MyInitDialog %s()", name);
    body();
    WriteLog(0, kLogInfo, "END MyInitDialog %s()", name);
  };
  step("InitInterface", [this] { InitInterface(); });
  step("ReadConfig", [this] { ReadConfigAndApply(); });
  step("InitAccountList", [this] { InitAccountList(); });
  step("InitServiceList", [this] { InitServiceList(); });
  {
    std::scoped_lock lock(m_shared);
    m_defaultGameFilter =
        m_config.GetString(kParameters, "DefaultGameFilter", "", kDefaultGameFilterSize);
  }
  bool haveAdapter = false;
  step("InitAdapterList", [&] { haveAdapter = InitAdapterList(false); });
  if (!haveAdapter) {
    WriteLog(0, kLogWarn, "MyInitDialog Can't Find Adpater.");
    ShowRMessageBox(Text(StringId::NoAdapter), kMbIconWarning, this);
    OnHelp();
    return false;
  }
  step("InitTrayIcon", [this] { InitTrayIcon(); });

  HandSystemNameToEngine(*m_Process, *m_services.platform);
  for (const TimerStart& t : kTimersAtStart) SetTimer(t.id, t.periodMs);
  m_authLog.LoadAuthLog(m_profile);
  // The engine may ask for the recharge address before any result came.
  UpdateLinks();
  syncForm();
  QTimer::singleShot(kEngineStartLatestMs, this, [this] { StartEngine(); });
  return true;
}

bool CTarvoxAssistDlg::event(QEvent* event) {
  const bool handled = CRDialog::event(event);
  // Queued, so that the paint has reached the screen first.
  if (event->type() == QEvent::Paint && m_initialised && !m_engineStarted)
    QTimer::singleShot(0, this, [this] { StartEngine(); });
  return handled;
}

void CTarvoxAssistDlg::StartEngine() {
  if (m_engineStarted || m_shutDown) return;
  m_engineStarted = true;
  startThreads();
  DeleteOldLogs();
  // Every start begins with a login attempt.
  m_controller->StartAutoLogin(false);
}

void CTarvoxAssistDlg::InitInterface() {
  measureHeights();
  ToggleOutputPane();  // start at the normal height
  SetLinkCursor(LinkCursorResource());
  for (CHyperLink* l : {m_registerLink, m_forgotLink, m_rechargeLink, m_bindLink, m_gameHelpLink}) {
    l->setCursor(GetLinkCursor());
  }
  const std::string caption = m_config.GetString(kParameters, "Caption", "", kCaptionSize);
  if (!caption.empty()) setWindowTitle(QString::fromStdString(caption));
  m_linkUrl = QString::fromStdString(
      m_config.GetString(kParameters, "LinkURL", LoadStringById(StringId::HomePage), kLinkSize));
  m_linkTip = QString::fromStdString(
      m_config.GetString(kParameters, "LinkTip", LoadStringById(StringId::LinkTip), kLinkSize));
}

void CTarvoxAssistDlg::ReadConfigAndApply() {
  m_settings = ReadSettingsIntoEngine(*m_Process, m_config, m_services.deploy);
  m_portalAuth = m_settings.portalAuth;
  const int trimMs = m_settings.extra.MemTrimPeriodMs();
  if (trimMs != 0) {
    SetTimer(kTimerMemoryTrim, trimMs);
  } else {
    KillTimer(kTimerMemoryTrim);
  }
}

void CTarvoxAssistDlg::ApplySavedSettings() {
  if (m_Process->getState() != EngineState::Idle) {
    SetSettingsChanged();
  } else {
    ReadConfigAndApply();
  }
}

void CTarvoxAssistDlg::InitTrayIcon() {
  m_trayAvailable = m_services.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
  if (m_tray == nullptr) {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &CTarvoxAssistDlg::OnTrayActivated);
  }
  m_trayIconId = kIconOffline;
  m_trayTip = Text(StringId::TrayDisconnected);
  m_tray->setIcon(WindowIcon(m_trayIconId));
  m_tray->setToolTip(m_trayTip);
  if (m_trayAvailable) {
    m_tray->show();
  } else {
    WriteLog(0, kLogWarn,
             "InitTrayIcon: the desktop offers no system tray; the window minimises instead of "
             "hiding.");
  }
}

void CTarvoxAssistDlg::startThreads() {
  // The address listener: wakes the address check of the window.
  m_controller->WatchAddresses(m_services.platform->WatchAddresses(), [this] {
    QMetaObject::invokeMethod(this, [this] { onAddressChange(); }, Qt::QueuedConnection);
  });
  m_power = m_services.platform->WatchPower([this](PowerEvent e) { onPowerEvent(e); });
  m_controller->Start();
}

void CTarvoxAssistDlg::onPowerEvent(PowerEvent event) {
  // Address and game-configuration checks wait while the system sleeps.
  const bool suspend = event == PowerEvent::Suspend;
  WriteLog(0, kLogInfo, "OnPowerBroadcast: %s", suspend ? "suspend" : "resume");
  m_controller->SetSleeping(suspend);
  if (suspend) return;
  // The user opens the lid and expects to be online: addresses that changed
  // while the system slept (the network is often back before the resume is
  // announced) are taken up now, and a session is asked about now.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (m_shutDown) return;
        if (m_controller->AfterResume()) checkAddressesNow();
      },
      Qt::QueuedConnection);
}

void CTarvoxAssistDlg::onAddressChange() {
  // After a re-check that found no adapter or no address (the network went
  // away during a sleep, or the association was lost), the address that
  // comes back is what the user waits for: it is checked at once rather
  // than a period after that empty re-check. Re-checks that did work keep
  // their spacing.
  if (!m_shutDown && !m_controller->Sleeping() && m_controller->RecheckFoundNothing() &&
      m_controller->AddressChanged()) {
    checkAddressesNow();
    return;
  }
  wakeTimer(kTimerAddrChange);
}

void CTarvoxAssistDlg::checkAddressesNow() {
  const auto timer = m_timers.find(kTimerAddrChange);
  if (timer == m_timers.end()) return;
  m_restingTimers.erase(kTimerAddrChange);
  timer->second->start();
  OnTimer(kTimerAddrChange);
}

bool CTarvoxAssistDlg::addressChanged() const { return m_controller->AddressChanged(); }

// ---- Shut-down ----

void CTarvoxAssistDlg::EndDialog() {
  m_allowClose = true;
  close();
}

void CTarvoxAssistDlg::closeEvent(QCloseEvent* event) {
  // The caption's close button asks like the exit command.
  if (!m_allowClose && !ConfirmExit()) {
    event->ignore();
    return;
  }
  m_allowClose = true;
  // Accepted here: the dialog's own close handling would reject() and ask
  // a second time.
  event->accept();
  emit ended();
}

void CTarvoxAssistDlg::reject() { OnCancel(); }

void CTarvoxAssistDlg::accept() {}

void CTarvoxAssistDlg::Shutdown() {
  if (m_shutDown) return;
  m_shutDown = true;
  WriteLog(0, kLogInfo, "MainDialog OnDestroy..");
  m_closing.store(true);
  for (auto& [id, timer] : m_timers) timer->stop();
  m_power.reset();
  // Requests in flight end, the engine threads stop; the listener and the
  // workers end next, so nothing runs once the log goes.
  m_controller->Shutdown();
  // Checks in flight ended with the engine's requests; installers stop.
  if (m_updates) m_startAtExit = m_updates->TakeStartAtExit();
  m_updates.reset();
  if (m_tray) m_tray->hide();
  m_pAdapterList.reset();
  m_pServiceList.reset();
  m_pGameFilterList.reset();
  if (m_initialised) m_authLog.SaveAuthLog(m_profile);
  CloseLogFile();
}

}  // namespace tarvox
