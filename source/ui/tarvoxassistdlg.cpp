/*
 * Builds and runs the client's main login window. The constructor makes the engine (CProcess), the
 * Session that turns posted codes into answers, the controls and the menus; OnInitDialog runs
 * once, hides the status and game-line controls, sets fonts and lets MyInitDialog read settings,
 * fill the lists, start the listener threads and timers and queue a first login. Buttons, menus
 * and instance-socket commands land in OnCommand; long sequences run on StartWorker threads, and
 * anything touching widgets returns to the UI thread. Shutdown, run once, stops timers, engine
 * threads, the address listener and every worker before saving the auth log and closing the log
 * file.
 */
#include "ui/tarvoxassistdlg.h"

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
#include "engine/hosts.h"
#include "net/hostprobe.h"
#include "ui/accountdlg.h"
#include "ui/kit/hyperlink.h"
#include "ui/kit/rbutton.h"
#include "ui/kit/rmessagebox.h"
#include "ui/kit/urlopener.h"
#include "ui/links.h"
#include "ui/singleinstance.h"
#include "ui/tarvoxassistapp.h"
#include "ui/traylook.h"
#include "ui/windowresources.h"

namespace tarvox {
namespace {

// Layout of dialog 102 in client coordinates.
constexpr int kClientWidth = 370;
constexpr int kClientHeight = 582;
constexpr QRect kBannerRect{0, 0, kClientWidth, 100};
constexpr int kLabelX = 24;
constexpr int kFieldX = 78;
constexpr int kFieldWidth = 190;
constexpr int kLinkX = 280;
constexpr int kRowHeight = 28;
constexpr int kRow1 = 112;
constexpr int kRowStep = 38;
constexpr QRect kSavePwdRect{kFieldX, 264, 120, 24};
constexpr QRect kAuthButtonRect{kFieldX, 296, kFieldWidth, 36};
constexpr int kStatusX = 40;
constexpr int kStatusValueX = 150;
constexpr QRect kStatusLineRect{10, 342, 350, 22};
constexpr int kOutputButtonsY = 368;
constexpr QRect kOutputRect{10, 402, 350, 170};
// The right-button double-click square that shows or hides the console.
constexpr QRect kConsoleSquare{QPoint(32, 195), QPoint(52, 215)};
// Pixels below the click point at which showMenuCentred opens a menu.
constexpr int kMenuBelowCursor = 5;

// Font heights of the window (cell heights, as the face's line takes them),
// all of the kit's face; the face's letters take three quarters of a cell.
constexpr int kFontLarge = 22;
constexpr int kFontSmall = 18;
// Integer division: the 22 cell gives 16 pixels (66 / 4 = 16.5, cut to 16) and the 18 cell gives
// 13 (54 / 4 = 13.5, cut to 13).
constexpr int CellToPixels(int cellHeight) { return cellHeight * 3 / 4; }

// Control colours.
constexpr QRgb kLinkTextColor = qRgb(85, 4, 0);
constexpr QRgb kForgotLinkColor = qRgb(255, 167, 15);
constexpr QRgb kInnerScopeColor = qRgb(255, 0, 0);

// Loads a string-table entry by number for captions, button texts and messages.
QString Text(int id) { return QString::fromStdString(LoadStringById(id)); }

// Row n sits at y = 112 + 38 n and is 28 high: row 2 starts at 188, row 3 at 226.
QRect Row(int x, int row, int width) { return QRect(x, kRow1 + row * kRowStep, width, kRowHeight); }

// The object name carries the id, which is what control(id) searches for.
template <class W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace

// The engine and the session are built before the controls, and the outer size is set last from
// the client size; the lists stay empty until MyInitDialog fills them.
CTarvoxAssistDlg::CTarvoxAssistDlg(MainWindowServices services, QWidget* parent)
    : CRDialog(IDD, parent),
      m_services(std::move(services)),
      m_config(m_services.configIni),
      m_profile(m_services.profileIni),
      m_outputText(Text(IDS_WELCOME)) {
  InitWindowResources();
  setWindowTitle(Text(203));
  setCaptionButtonMask(kCaptionClose | kCaptionMenu | kCaptionRefresh | kCaptionMinimize |
                       kCaptionIcon);
  setWindowIcon(WindowIcon(kIconMain));

  // Made before the engine, which receives its raw pointer.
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
  // The session needs the engine, so it comes right after it.
  m_session = std::make_unique<Session>(*m_Process, m_services.deploy);

  createControls();
  createMenus();
  // Outer size is the client size plus a border on each side, the title band above and a border
  // below.
  resize(kClientWidth + 2 * kBorderWidth, kTitleBandHeight + kClientHeight + kBorderWidth);

  // Only a GUI application has the session-end signal; otherwise no hook is made.
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The desktop session ends: close without asking.
    connect(app, &QGuiApplication::commitDataRequest, this, [this] { EndDialog(); });
  }
}

// Shutdown returns at once when it already ran, so a second call does nothing.
CTarvoxAssistDlg::~CTarvoxAssistDlg() { Shutdown(); }

QWidget* CTarvoxAssistDlg::control(int id) const {
  // Searches only direct children of the client area by object name; an id never created there
  // yields null, so callers pass only ids made in createControls.
  return clientArea()->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

// Pairs share a place: the service and game-filter fields both use row 2, and the auth and
// game-line buttons share kAuthButtonRect; ShowLoginView and the answers decide which of each pair
// is shown.
void CTarvoxAssistDlg::createControls() {
  QWidget* client = clientArea();
  m_banner = Named(new QLabel(client), kIdcBanner);
  m_banner->setGeometry(kBannerRect);
  m_banner->setPixmap(BannerPixmap());

  auto label = [&](int id, const char* text, const QRect& rect) {
    auto* l = Named(new QLabel(QString::fromUtf8(text), client), id);
    l->setGeometry(rect);
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return l;
  };
  label(kIdcLabelAccount, "账号", Row(kLabelX, 0, 50));
  label(kIdcLabelPassword, "密码", Row(kLabelX, 1, 50));
  label(kIdcLabelService, "服务", Row(kLabelX, 2, 50));
  label(kIdcLabelGameFilter, "出口", Row(kLabelX, 2, 50));
  label(kIdcLabelAdapter, "网卡", Row(kLabelX, 3, 50));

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
  // The adapter list stops 24 pixels from the right edge: 370 - 78 - 24 = 268 wide.
  m_adapter->setGeometry(Row(kFieldX, 3, kClientWidth - kFieldX - 24));
  m_savePwd = Named(new QCheckBox(QStringLiteral("记住密码"), client), kIdcSavePwd);
  m_savePwd->setGeometry(kSavePwdRect);

  m_authButton = Named(new CRButton(kIdcAuth, Text(155), client), kIdcAuth);
  m_authButton->setGeometry(kAuthButtonRect);
  // As the default button, it is pressed by Enter.
  m_authButton->setDefault(true);
  m_gameLineButton = Named(new CRButton(kIdcGameLine, Text(3101), client), kIdcGameLine);
  m_gameLineButton->setGeometry(kAuthButtonRect);
  setButtonGroup(ButtonLook::First, {kIdcAuth});
  setButtonGroup(ButtonLook::Second, {kIdcGameLine});

  auto link = [&](int id, const char* text, int y, unsigned extraStyle) {
    auto* l = Named(new CHyperLink(QString::fromUtf8(text), QString(), client,
                                   CHyperLink::kDefaultStyle | extraStyle),
                    id);
    l->setStaticGeometry(QRect(kLinkX, y, 80, 22));
    return l;
  };
  // Link rows sit 3 pixels below the field rows: row 0 gives y = 115.
  m_registerLink = link(kIdcRegister, "注册账号", Row(0, 0, 0).y() + 3, kLinkUnderline);
  m_forgotLink = link(kIdcForgot, "忘记密码?", Row(0, 1, 0).y() + 3, 0);
  m_bindLink = link(kIdcBind, "绑定宽带", Row(0, 2, 0).y() + 3, kLinkUnderline);
  m_rechargeLink = link(kIdcRecharge, "上网充值", kSavePwdRect.y(), kLinkUnderline);
  m_gameHelpLink = link(kIdcGameHelp, "游戏专线使用说明", kAuthButtonRect.y() + 8, kLinkUnderline);
  for (CHyperLink* l : {m_registerLink, m_bindLink, m_rechargeLink, m_gameHelpLink}) {
    l->setTextColorOverride(QColor(kLinkTextColor));
  }
  m_forgotLink->setTextColorOverride(QColor(kForgotLinkColor));
  // Every link but the game-help one starts at the built-in page until UpdateLinks sets the real
  // addresses.
  for (CHyperLink* l : {m_registerLink, m_forgotLink, m_bindLink, m_rechargeLink}) {
    l->setUrl(QString::fromLatin1(kBuiltInPageLink));
  }

  label(kIdcLabelOnline, "在线时长:", Row(kStatusX, 0, 110));
  // Kept for setOnlineClockText; its first text matches the zeroed clock.
  m_onlineTime = label(kIdcOnlineTime, "00 : 00 : 00", Row(kStatusValueX, 0, 180));
  label(kIdcLabelScope, "访问范围:", Row(kStatusX, 1, 110));
  label(kIdcScopeOuter, "当前可访问外网", Row(kStatusValueX, 1, 200));
  label(kIdcScopeInner, "当前仅可访问内网", Row(kStatusValueX, 1, 200));
  label(kIdcLabelHint, "提示信息:", Row(kStatusX, 2, 110));
  QLabel* hint = label(kIdcHint, "如需访问外网可能需要充值或使用宽带账号认证",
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
  // The status line and the output pane both start with the welcome text loaded in the member
  // initialiser.
  m_statusLine->setText(m_outputText);

  auto flat = [&](int id, int textId, int x, int width) {
    auto* b = Named(new CRButton(id, Text(textId), client), id);
    b->setLook(ButtonLook::Flat);
    b->setGeometry(x, kOutputButtonsY, width, 26);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  // flat sets the look and keeps the buttons out of keyboard focus; text id 0 is replaced right
  // after with a literal.
  m_outputToggle = flat(kIdcOutputToggle, 110, 10, 80);
  CRButton* clear = flat(kIdcClear, 0, 98, 80);
  clear->setText(QStringLiteral("清空"));
  flat(kIdcDetect, 341, 186, 84);
  CRButton* help = flat(kIdcHelp, 0, 278, 82);
  help->setText(QStringLiteral("帮助"));

  m_output = Named(new QPlainTextEdit(client), kIdcOutput);
  m_output->setGeometry(kOutputRect);
  m_output->setReadOnly(true);
  m_output->setPlainText(m_outputText);

  // Reachable only as commands.
  auto* settingsButton =
      Named(new CRButton(kIdcSettings, QStringLiteral("设置"), client), kIdcSettings);
  // Not connected to any click handler; their ids still work when given to OnCommand.
  settingsButton->hide();
  auto* exitButton = Named(new CRButton(kIdcExit, QStringLiteral("退出"), client), kIdcExit);
  exitButton->hide();

  // Each click on these six passes the button's id to OnCommand.
  for (int id : {kIdcAuth, kIdcOutputToggle, kIdcClear, kIdcDetect, kIdcHelp, kIdcGameLine}) {
    auto* b = static_cast<CRButton*>(control(id));
    connect(b, &QPushButton::clicked, this, [this, id] { OnCommand(id); });
  }
  // The links open their own addresses; the form follows every edit.
  connect(m_account, &QLineEdit::textChanged, this, [this] { syncForm(); });
  connect(m_password, &QLineEdit::textChanged, this, [this] { syncForm(); });
  // A password the user typed is theirs to remember; one from outside is not.
  connect(m_password, &QLineEdit::textEdited, this, [this] {
    // textEdited fires only on user typing, not on setText, so a password filled in by code keeps
    // its outside mark.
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
    const int state = m_Process->getState();
    // Any engine state other than 0 or 7 ends the running session with reason 2 before the new
    // login is queued.
    if (state != 0 && state != 7) {
      WriteLog(0, kLogInfo, "CTarvoxAssistDlg::OnSelchangeAdapter: endCert(2)");
      m_Process->endCert(2);
    }
    syncForm();
    // Tied to activated, which Qt emits only for a user choice, so filling or selecting the list
    // from code never starts a login; currentIndexChanged above still syncs the form then.
    StartWorker("OnOK2", [this] { OnOK2(1); });
  });
}

void CTarvoxAssistDlg::createFonts() {
  // Labels use the large cell (16 pixels) at medium weight, the inputs and status texts the same
  // size at normal weight, and the output controls the small cell (13 pixels).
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

void CTarvoxAssistDlg::createMenus() {
  // Each action carries its command id both as object name and as data, and the aboutToShow
  // handlers find items by data; empty text gives null instead of an action.
  auto add = [this](QMenu* menu, int id, const QString& text) {
    if (text.isEmpty()) return static_cast<QAction*>(nullptr);
    QAction* action = menu->addAction(text);
    action->setObjectName(QString::number(id));
    action->setData(id);
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    return action;
  };
  m_trayMenu = new QMenu(this);
  m_trayMenu->setObjectName(QStringLiteral("136"));
  add(m_trayMenu, kCmdConnect, QStringLiteral("认证上网(&C)\tALT+C"));
  add(m_trayMenu, kCmdShowHide, QStringLiteral("显示/隐藏(&S)\tALT+S"));
  add(m_trayMenu, kCmdGameLine, Text(3101));
  m_trayMenu->addSeparator();
  add(m_trayMenu, kCmdAccountInfo, Text(3201));
  add(m_trayMenu, kCmdDetect, Text(341));
  add(m_trayMenu, kCmdPing, Text(340));
  add(m_trayMenu, kCmdSettings, QStringLiteral("设置(&P)\tALT+P"));
  add(m_trayMenu, kCmdPortalAuth, QStringLiteral("进入本地认证"))->setCheckable(true);
  m_trayMenu->addSeparator();
  add(m_trayMenu, kCmdHelp, QStringLiteral("帮助(&H)\tALT+H"));
  add(m_trayMenu, kCmdCheckUpdate, QStringLiteral("检查更新(&U)\tALT+U"));
  add(m_trayMenu, kCmdOpenLog, QStringLiteral("查看日志(&L)\tALT+L"));
  add(m_trayMenu, kCmdAbout, QStringLiteral("关于(&A)\tALT+A"));
  m_trayMenu->addSeparator();
  add(m_trayMenu, kCmdExit, QStringLiteral("退出(&X)\tALT+X"));
  connect(m_trayMenu, &QMenu::aboutToShow, this, [this] {
    // The tray menu's texts and checks are rebuilt from the engine snapshot each time it opens,
    // and the window is activated as it does.
    PrepareTrayMenu();
    activateWindow();
  });

  m_captionMenu = new QMenu(this);
  m_captionMenu->setObjectName(QStringLiteral("138"));
  add(m_captionMenu, kCmdAccountInfo, Text(3201));
  add(m_captionMenu, kCmdDetect, Text(341));
  add(m_captionMenu, kCmdPing, Text(340));
  add(m_captionMenu, kCmdSettings, QStringLiteral("设置(&P)\tALT+P"));
  add(m_captionMenu, kCmdPortalAuth, QStringLiteral("进入本地认证"))->setCheckable(true);
  add(m_captionMenu, kCmdStatusRow, Text(3341))->setCheckable(true);
  m_captionMenu->addSeparator();
  add(m_captionMenu, kCmdHelp, QStringLiteral("帮助(&H)\tALT+H"));
  add(m_captionMenu, kCmdCheckUpdate, QStringLiteral("检查更新(&U)\tALT+U"));
  add(m_captionMenu, kCmdOpenLog, QStringLiteral("查看日志(&L)\tALT+L"));
  add(m_captionMenu, kCmdAbout, QStringLiteral("关于(&A)\tALT+A"));
  connect(m_captionMenu, &QMenu::aboutToShow, this, [this] {
    for (QAction* a : m_captionMenu->actions()) {
      // Only the check marks are refreshed here; the caption menu's texts stay as built.
      if (a->data().toInt() == kCmdPortalAuth) a->setChecked(m_portalAuth);
      if (a->data().toInt() == kCmdStatusRow) a->setChecked(m_showStatus.load());
    }
  });

  // The window menu: what the system menu of the window offers beside its
  // own items. Texts that load empty add nothing.
  m_windowMenu = new QMenu(this);
  m_windowMenu->setObjectName(QStringLiteral("window"));
  m_windowMenu->addSeparator();
  add(m_windowMenu, kSysAccountInfo, Text(3201));
  m_windowMenu->addSeparator();
  add(m_windowMenu, kSysSettings, Text(192));
  add(m_windowMenu, kSysDetect, Text(341));
  add(m_windowMenu, kSysPing, Text(340));
  add(m_windowMenu, kSysGameLine, Text(3101));
  m_windowMenu->addSeparator();
  add(m_windowMenu, kSysAbout, Text(101));
  add(m_windowMenu, kSysHelp, Text(193));
  add(m_windowMenu, kSysCheckUpdate, Text(194));
  add(m_windowMenu, kSysOpenLog, Text(502));
  add(m_windowMenu, kSysStatusRow, Text(3341));
}

void CTarvoxAssistDlg::PrepareTrayMenu() {
  const LoginSnapshot s = m_Process->Snapshot();
  // The mode follows the current adapter kind: the wireless mode for a wireless adapter, the wired
  // setting otherwise; mode 1 also picks text 3101 over 3102 below.
  const int lineMode =
      m_adapterType.load() == kAdapterWireless ? m_wirelessAuthMode : m_settings.wiredAuthMode;
  for (QAction* a : m_trayMenu->actions()) {
    switch (a->data().toInt()) {
      case kCmdConnect: {
        const int textId = TrayConnectItemText(s.state, s.netType);
        // A text id of 0 keeps the built-in connect text.
        a->setText(textId != 0 ? Text(textId) : QStringLiteral("认证上网(&C)\tALT+C"));
        break;
      }
      case kCmdGameLine:
        // The game line is offered only where its configuration allows it.
        a->setEnabled(m_gameLineButton->isVisible());
        a->setText(Text(lineMode == 1 ? 3101 : 3102));
        break;
      case kCmdPortalAuth:
        a->setChecked(m_portalAuth);
        break;
      default:
        break;
    }
  }
}

// ---- Start-up ----

bool CTarvoxAssistDlg::OnInitDialog() {
  // Runs once; later calls return true without repeating any setup.
  if (m_initialised) return true;
  m_initialised = true;
  WriteLog(0, kLogInfo, "MainDialog OnInitDialog..");
  // The socket is listened on only when a path was given; commands from another start then reach
  // OnCommand like menu commands.
  if (!m_services.instanceSocket.isEmpty()) {
    m_marker = new InstanceMarker(this);
    connect(m_marker, &InstanceMarker::commandReceived, this,
            [this](int command) { OnCommand(command); });
    m_marker->Listen(m_services.instanceSocket);
  }
  openFrame();
  // The game-line and status controls start hidden, before createFonts, which keeps each link's
  // visibility as it finds it.
  for (int id :
       {kIdcLabelGameFilter, kIdcGameFilter, kIdcGameLine, kIdcGameHelp, kIdcLabelOnline,
        kIdcOnlineTime, kIdcLabelScope, kIdcScopeOuter, kIdcScopeInner, kIdcLabelHint, kIdcHint}) {
    control(id)->hide();
  }
  createFonts();
  return MyInitDialog();
}

bool CTarvoxAssistDlg::MyInitDialog() {
  // step brackets each part with BEGIN and END log lines.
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
    // m_shared guards this field as it does the user name, recharge address and game account.
    std::scoped_lock lock(m_shared);
    m_defaultGameFilter =
        m_config.GetString(kParameters, "DefaultGameFilter", "", kDefaultGameFilterSize);
  }
  bool haveAdapter = false;
  step("InitAdapterList", [&] { haveAdapter = InitAdapterList(0); });
  // Without an adapter the start stops here: the warning and help are shown and false is returned
  // before the tray icon, threads or timers exist.
  if (!haveAdapter) {
    WriteLog(0, kLogWarn, "MyInitDialog Can't Find Adpater.");
    ShowRMessageBox(Text(140), kMbIconWarning, this);
    OnHelp();
    return false;
  }
  step("InitTrayIcon", [this] { InitTrayIcon(); });

  // The system description is quoted, then cut to kStaModelQuoted.
  const std::string model =
      CutText("'" + m_services.platform->SystemDescription() + "'", kStaModelQuoted);
  m_Process->SetStaModel(model);
  WriteLog(0, kLogDebug, "os_name:%s", model.c_str());
  // Threads start before the timers, and the first login worker is queued last, once links and
  // form are current.
  startThreads();
  SetTimer(kTimerAuthCheck, kPeriodAuthCheckMs);
  SetTimer(kTimerVersionCheck, kPeriodVersionCheckMs);
  SetTimer(kTimerDeleteLogs, kPeriodDeleteLogsMs);
  SetTimer(kTimerAddrChange, kPeriodAddrChangeMs);
  SetTimer(kTimerDiskSpace, kPeriodDiskSpaceMs);
  SetTimer(kTimerGameConfig, kPeriodGameConfigMs);
  // Old logs are also pruned once now, not only at the first timer tick.
  DeleteOldLogs();
  m_authLog.LoadAuthLog(m_profile);
  // The engine may ask for the recharge address before any result came.
  UpdateLinks();
  syncForm();
  // Every start begins with a login attempt.
  StartWorker("OnOK2", [this] { OnOK2(0); });
  return true;
}

void CTarvoxAssistDlg::InitInterface() {
  // measureHeights takes the current height as the full one, so it must run while the window still
  // has the size set in the constructor; ToggleOutputPane then finds the height not below full and
  // shrinks to the normal height.
  measureHeights();
  ToggleOutputPane();  // start at the normal height
  SetLinkCursor(LinkCursorResource());
  for (CHyperLink* l : {m_registerLink, m_forgotLink, m_rechargeLink, m_bindLink, m_gameHelpLink}) {
    l->setCursor(GetLinkCursor());
  }
  // Each setting falls back to its default; an empty Caption keeps the title set in the
  // constructor.
  const std::string caption = m_config.GetString(kParameters, "Caption", "", kCaptionSize);
  if (!caption.empty()) setWindowTitle(QString::fromStdString(caption));
  m_linkUrl = QString::fromStdString(
      m_config.GetString(kParameters, "LinkURL", LoadStringById(IDS_HOMEPAGE), kLinkSize));
  m_linkTip = QString::fromStdString(
      m_config.GetString(kParameters, "LinkTip", LoadStringById(IDS_LINK_TIP), kLinkSize));
}

void CTarvoxAssistDlg::ReadConfigAndApply() {
  // Re-reads the whole configuration and pushes the engine's part to it; a memory-trim period of 0
  // stops that timer, any other value restarts it with that period.
  m_settings = ReadConfig(m_config, m_services.deploy);
  m_Process->SetAutoMin(m_settings.cert.autoMin);
  m_Process->SetCloudMode(m_settings.cloudMode);
  m_Process->SetWiredAuthMode(m_settings.wiredAuthMode);
  m_portalAuth = m_settings.portalAuth;
  const int trimMs = m_settings.extra.MemTrimPeriodMs();
  if (trimMs != 0) {
    SetTimer(kTimerMemoryTrim, trimMs);
  } else {
    KillTimer(kTimerMemoryTrim);
  }
}

void CTarvoxAssistDlg::ApplySavedSettings() {
  // In any engine state other than 0 the new settings are only marked through SetSettingsChanged;
  // at 0 they apply now.
  if (m_Process->getState() != 0) {
    SetSettingsChanged();
  } else {
    ReadConfigAndApply();
  }
}

void CTarvoxAssistDlg::InitTrayIcon() {
  // An explicit trayAvailable in the services overrides Qt's own check.
  m_trayAvailable = m_services.trayAvailable.value_or(QSystemTrayIcon::isSystemTrayAvailable());
  // The tray icon and its signal are made once; later calls only reset icon and tip to the offline
  // look.
  if (m_tray == nullptr) {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, &CTarvoxAssistDlg::OnTrayActivated);
  }
  m_trayIconId = kIconOffline;
  m_trayTip = Text(125);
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
  m_watch = m_services.platform->WatchAddresses();
  // Without a watcher no listener thread runs, and nothing here sets m_addrChanged.
  if (m_watch) {
    m_listenThread = std::thread([this] { listenIpThread(); });
  } else {
    WriteLog(0, kLogError, "ListenIPThread: address changes cannot be watched.");
  }
  m_power = m_services.platform->WatchPower([this](PowerEvent e) { onPowerEvent(e); });
  m_Process->startThreads();
}

void CTarvoxAssistDlg::onPowerEvent(PowerEvent event) {
  // Address and game-configuration checks wait while the system sleeps.
  const bool suspend = event == PowerEvent::Suspend;
  WriteLog(0, kLogInfo, "OnPowerBroadcast: %s", suspend ? "suspend" : "resume");
  // Any event other than Suspend clears the flag.
  m_sleeping.store(suspend);
}

void CTarvoxAssistDlg::listenIpThread() {
  // Blocks in WaitForChange; the loop ends on the first result other than Changed, which Shutdown
  // relies on after Cancel to join the thread.
  while (m_watch->WaitForChange() == WatchResult::Changed) {
    WriteLog(0, kLogInfo, "ListenIPThread: network changed.");
    ScopedProcessLock lock(LockId::AddrChange);
    m_addrChanged = true;
  }
}

bool CTarvoxAssistDlg::addressChanged() const {
  // Read under the same lock the listener writes under.
  ScopedProcessLock lock(LockId::AddrChange);
  return m_addrChanged;
}

// ---- Shut-down ----

void CTarvoxAssistDlg::EndDialog() {
  // Marks the close as allowed so closeEvent skips the exit question.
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
  // ended is emitted only for a close that went through.
  emit ended();
}

// Escape and other rejects ask the exit question instead of closing.
void CTarvoxAssistDlg::reject() { OnCancel(); }

// Nothing accepts the dialog; only closeEvent ends it.
void CTarvoxAssistDlg::accept() {}

void CTarvoxAssistDlg::Shutdown() {
  // Runs once; a later call, such as the destructor's after an earlier one, returns here.
  if (m_shutDown) return;
  m_shutDown = true;
  WriteLog(0, kLogInfo, "MainDialog OnDestroy..");
  // Set first so Post, StartWorker and timed-prompt follow-ups stop starting new work while the
  // rest winds down.
  m_closing.store(true);
  // Timers stop before any thread, so no tick starts new work during teardown.
  for (auto& [id, timer] : m_timers) timer->stop();
  m_power.reset();
  // Requests in flight end, the engine threads stop; the listener and the
  // workers end next, so nothing runs once the log goes.
  m_Process->stopThreads();
  if (m_watch) m_watch->Cancel();
  // Cancel lets WaitForChange return so this join ends.
  if (m_listenThread.joinable()) m_listenThread.join();
  // Joins every worker, waiting for those still running.
  joinFinishedWorkers(true);
  if (m_tray) m_tray->hide();
  m_pAdapterList.reset();
  m_pServiceList.reset();
  m_pGameFilterList.reset();
  // The auth log is saved only when start-up ran, so a window that never opened saves nothing.
  if (m_initialised) m_authLog.SaveAuthLog(m_profile);
  CloseLogFile();
}

// ---- Workers ----

void CTarvoxAssistDlg::StartWorker(const char* name, std::function<void()> body) {
  // Each call first reaps finished threads, so the list holds mostly running workers; after
  // closing no thread starts.
  if (m_closing.load()) return;
  joinFinishedWorkers(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::scoped_lock lock(m_workersMutex);
  WriteLog(0, kLogDebug, "StartWorker: %s", name);
  // The done flag is shared with the thread and set after the body returns; joinFinishedWorkers
  // checks it.
  m_workers.push_back({std::thread([body = std::move(body), done] {
                         body();
                         done->store(true);
                       }),
                       done});
}

// Finished workers are spliced out under the lock and joined after it is released, so a join never
// blocks StartWorker; with all set, running workers are taken too and waited for.
void CTarvoxAssistDlg::joinFinishedWorkers(bool all) {
  std::list<Worker> finished;
  {
    std::scoped_lock lock(m_workersMutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
      if (all || it->done->load()) {
        auto next = std::next(it);
        finished.splice(finished.end(), m_workers, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  for (Worker& w : finished) w.thread.join();
}

// ---- Display routines ----

void CTarvoxAssistDlg::Output(const std::string& text, int mode) {
  // Worker threads may call this: the call is re-queued to the window's thread with a copy of the
  // text.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, text, mode] { Output(text, mode); }, Qt::QueuedConnection);
    return;
  }
  ScopedProcessLock lock(LockId::Log);
  // Past kOutputMaxLines the pane restarts from message 123 formatted with the limit, and the
  // count is set to 1 for that text.
  if (m_outputLines > kOutputMaxLines) {
    m_outputText = QString::fromStdString(FormatStringById(123, kOutputMaxLines));
    m_outputLines = 1;
  }
  const QString line = QString::fromStdString(text);
  // Only kOutputStatus also replaces the status line; every mode appends to the pane.
  if (mode == kOutputStatus) m_statusLine->setText(line);
  m_outputText += QLatin1Char('\n') + line;
  // Counts embedded newlines: a text with two of them adds 3 lines.
  m_outputLines += 1 + static_cast<int>(line.count(QLatin1Char('\n')));
  m_output->setPlainText(m_outputText);
  m_output->moveCursor(QTextCursor::End);
  // Scrolls to the end so the newest line is visible.
  m_output->verticalScrollBar()->setValue(m_output->verticalScrollBar()->maximum());
  WriteLog(0, kLogDebug, "Output(): %s", text.c_str());
}

QString CTarvoxAssistDlg::statusText() const { return m_statusLine->text(); }

void CTarvoxAssistDlg::ToTray(int how) {
  // how 2 toggles: a minimised or hidden window is treated as 0 (show), a shown one as 1 (hide).
  if (how == 2) how = (isMinimized() || !isVisible()) ? 0 : 1;
  if (how == 0) {
    showNormal();
    raise();
    activateWindow();
    return;
  }
  if (m_trayAvailable) {
    hide();
  } else {
    // Without a tray a hidden window could not be brought back.
    showMinimized();
  }
}

void CTarvoxAssistDlg::ChangeTrayIcon() {
  const LoginSnapshot s = m_Process->Snapshot();
  const TrayLook look = TrayLookFor(s.state, s.netType == 1 || s.netType == 2);
  m_trayIconId = look.icon;
  m_trayTip = Text(look.tipId);
  if (m_tray) {
    m_tray->setIcon(WindowIcon(m_trayIconId));
    m_tray->setToolTip(m_trayTip);
  }
}

void CTarvoxAssistDlg::UpdateLinks() {
  // Gathers host state, the snapshot, the engine user name and deployment keys into LinkInputs,
  // builds every link from them in one go, and keeps the recharge address under m_shared.
  const HostState hosts = m_Process->Hosts();
  const LoginSnapshot s = m_Process->Snapshot();
  LinkInputs in;
  in.loginHost = LoginHost(hosts);
  in.portalNet = IsPortalNet(hosts);
  {
    std::scoped_lock lock(m_shared);
    in.userName = m_engineUserName;
  }
  in.gatewayId = s.gatewayId;
  in.netType = s.netType;
  in.portalNasName = s.portal.nasName;
  in.terminalIp = s.address.ip;
  in.statSignKey = m_services.deploy.statSignKey;
  in.gameHelpUrl = m_services.deploy.gameHelpPage;
  const AccountLinks links = BuildAccountLinks(in);
  m_registerLink->setUrl(QString::fromStdString(links.registerUrl));
  m_forgotLink->setUrl(QString::fromStdString(links.forgotUrl));
  m_rechargeLink->setUrl(QString::fromStdString(links.rechargeUrl));
  m_bindLink->setUrl(QString::fromStdString(links.bindUrl));
  m_gameHelpLink->setUrl(QString::fromStdString(links.gameHelpUrl));
  std::scoped_lock lock(m_shared);
  m_rechargeUrl = links.rechargeUrl;
}

void CTarvoxAssistDlg::ShowLoginView() {
  for (int id : {kIdcLabelOnline, kIdcOnlineTime, kIdcLabelScope, kIdcScopeOuter, kIdcScopeInner,
                 kIdcLabelHint, kIdcHint}) {
    control(id)->hide();
  }
  // The same mode rule as PrepareTrayMenu: mode 1 shows the service list, any other mode the
  // game-filter list in the same row.
  const int lineMode =
      m_adapterType.load() == kAdapterWireless ? m_wirelessAuthMode : m_settings.wiredAuthMode;
  const bool services = lineMode == 1;
  control(kIdcLabelService)->setVisible(services);
  m_service->setVisible(services);
  control(kIdcLabelGameFilter)->setVisible(!services);
  m_gameFilter->setVisible(!services);
  for (int id : {kIdcLabelAccount, kIdcLabelPassword, kIdcLabelAdapter, kIdcAccount, kIdcPassword,
                 kIdcAdapter, kIdcSavePwd, kIdcForgot, kIdcRegister, kIdcBind}) {
    control(id)->show();
  }
  EnableInputs();
}

void CTarvoxAssistDlg::ShowStatusView() {
  for (int id : {kIdcLabelAccount, kIdcLabelPassword, kIdcLabelService, kIdcLabelGameFilter,
                 kIdcLabelAdapter, kIdcAccount, kIdcPassword, kIdcService, kIdcGameFilter,
                 kIdcAdapter, kIdcSavePwd, kIdcForgot, kIdcRegister, kIdcBind}) {
    control(id)->hide();
  }
  for (int id : {kIdcLabelOnline, kIdcOnlineTime, kIdcLabelScope}) control(id)->show();
  // Outer access shows the outer scope label and collapses the status row; inner access shows the
  // inner label with the hint and opens the status row.
  const bool outer = m_Process->Snapshot().outerNetOk;
  control(kIdcScopeOuter)->setVisible(outer);
  for (int id : {kIdcScopeInner, kIdcLabelHint, kIdcHint}) control(id)->setVisible(!outer);
  if (outer) {
    StatusRowOff();
  } else {
    StatusRowOn();
  }
}

void CTarvoxAssistDlg::EnableInputs() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_account, m_password, m_service, m_gameFilter, m_adapter}) {
    w->setEnabled(true);
  }
}

void CTarvoxAssistDlg::DisableInputs() {
  for (QWidget* w :
       std::initializer_list<QWidget*>{m_account, m_password, m_service, m_gameFilter, m_adapter}) {
    w->setEnabled(false);
  }
}

void CTarvoxAssistDlg::SetButtonText(int stringId) { m_authButton->setText(Text(stringId)); }

void CTarvoxAssistDlg::EnableAuthButton(bool on) { m_authButton->setEnabled(on); }

void CTarvoxAssistDlg::measureHeights() {
  // With the client top t, the normal height ends above the output pane (t + 402) and the compact
  // height above the status line (t + 342); the full height is the current one.
  const int clientTop = clientRect().top();
  m_fullHeight = height();
  m_normalHeight = clientTop + kOutputRect.top();
  m_compactHeight = clientTop + kStatusLineRect.top();
}

void CTarvoxAssistDlg::setWindowHeight(int h) { setFixedSize(width(), h); }

void CTarvoxAssistDlg::ToggleOutputPane() {
  // Anything below full, normal or compact, goes to full; full goes to normal.
  if (height() < m_fullHeight) {
    setWindowHeight(m_fullHeight);
    m_outputToggle->setText(Text(110));
  } else {
    setWindowHeight(m_normalHeight);
    m_outputToggle->setText(Text(109));
  }
}

void CTarvoxAssistDlg::ToggleStatusRow() {
  m_showStatus.store(!m_showStatus.load());
  // Flips the flag and the height: below normal becomes normal, anything else, full included,
  // becomes compact.
  setWindowHeight(height() < m_normalHeight ? m_normalHeight : m_compactHeight);
}

void CTarvoxAssistDlg::StatusRowOn() {
  // Toggles only when the flag disagrees, so repeated calls do not flip the height back.
  if (!m_showStatus.load()) ToggleStatusRow();
}

void CTarvoxAssistDlg::StatusRowOff() {
  if (m_showStatus.load()) ToggleStatusRow();
}

// ---- Commands ----

void CTarvoxAssistDlg::OnCommand(int id) {
  // Button ids (kIdc), tray and caption menu ids (kCmd) and window menu ids (kSys) for the same
  // action share a case; unknown ids are logged and ignored.
  switch (id) {
    case kIdcAuth:
    case kCmdConnect:
      OnOK();
      break;
    case kIdcExit:
    case kCmdExit:
      OnCancel();
      break;
    case kIdcOutputToggle:
      ToggleOutputPane();
      break;
    case kIdcClear:
      // Clearing restores the welcome text and restarts the line count at 1.
      m_outputText = Text(IDS_WELCOME);
      m_outputLines = 1;
      m_output->setPlainText(m_outputText);
      break;
    case kIdcHelp:
    case kCmdHelp:
    case kSysHelp:
      OnHelp();
      break;
    case kCmdOpenLog:
    case kSysOpenLog:
      OnOpenLog();
      break;
    case kCmdAccountInfo:
    case kSysAccountInfo:
      OnAccountInfo();
      break;
    case kIdcDetect:
    case kCmdDetect:
    case kSysDetect:
      openDialog(kCmdDetect);
      break;
    case kCmdPing:
    case kSysPing:
      openDialog(kCmdPing);
      break;
    case kIdcSettings:
    case kCmdSettings:
    case kSysSettings:
      openDialog(kCmdSettings);
      break;
    case kCmdAbout:
    case kSysAbout:
      openDialog(kCmdAbout);
      break;
    case kCmdCheckUpdate:
    case kSysCheckUpdate:
      openDialog(kCmdCheckUpdate);
      break;
    case kIdcGameLine:
    case kCmdGameLine:
    case kSysGameLine:
      openDialog(kCmdGameLine);
      break;
    case kCmdPortalAuth:
      // Toggled in memory, reported in the status line and written to the configuration at once as
      // "1" or "0".
      m_portalAuth = !m_portalAuth;
      Output(LoadStringById(m_portalAuth ? 3316 : 3317), kOutputStatus);
      m_config.WriteString(kParameters, "PortalAuth", m_portalAuth ? "1" : "0");
      break;
    case kCmdStatusRow:
    case kSysStatusRow:
      ToggleStatusRow();
      break;
    case kCmdShowHide:
      ToTray(2);
      break;
    default:
      WriteLog(0, kLogDebug, "OnCommand: unknown command %d", id);
      break;
  }
}

void CTarvoxAssistDlg::OnOK() {
  // The form is synced on the UI thread before the worker reads it.
  syncForm();
  WriteLog(0, kLogInfo, "TarvoxAssistDlg::OK");
  StartWorker("OnOKAction", [this] { OnOKAction(); });
}

bool CTarvoxAssistDlg::ConfirmExit() {
  // Only an OK answer confirms; Cancel or closing the box keeps the window.
  return ShowRMessageBox(Text(IDS_CLOSE_CONFIRM), kMbOkCancel | kMbIconQuestion, this) == kIdOk;
}

void CTarvoxAssistDlg::OnCancel() {
  if (ConfirmExit()) EndDialog();
}

void CTarvoxAssistDlg::OnHelp() {
  // programDir is joined without a separator, so it must end in one; a missing file and a failed
  // open show the same warning.
  const std::string path = m_services.programDir + "help.chm";
  if (!QFileInfo::exists(QString::fromStdString(path)) || !m_services.platform->OpenUrl(path)) {
    ShowRMessageBox(Text(108), kMbIconWarning, this);
  }
}

void CTarvoxAssistDlg::OnOpenLog() {
  // The writer reopens its file at its next line.
  CloseLogFile();
  // The file name is the one LogFileNameFor gives for the current time.
  const std::string path = m_services.logDir + LogFileNameFor(std::time(nullptr));
  if (!QFileInfo::exists(QString::fromStdString(path)) || !m_services.platform->OpenUrl(path)) {
    ShowRMessageBox(Text(501), kMbIconWarning, this);
  }
}

void CTarvoxAssistDlg::OnAccountInfo() {
  GameAccount account;
  {
    std::scoped_lock lock(m_shared);
    // The account is copied under the lock, so the dialog works on a snapshot.
    account = m_gameAccount;
  }
  CAccountDlg dialog(account, this);
  RunModal(dialog);
}

int CTarvoxAssistDlg::RunModal(QDialog& dialog) {
  // A window with the output pane open shrinks for the dialog's run and grows back after it,
  // whatever the dialog returns.
  const bool collapse = height() >= m_fullHeight;
  if (collapse) ToggleOutputPane();
  const int result = dialog.exec();
  if (collapse) ToggleOutputPane();
  return result;
}

void CTarvoxAssistDlg::SetDialogFactory(int command, DialogFactory factory) {
  // A later factory for the same command replaces the earlier one.
  m_dialogFactories[command] = std::move(factory);
}

void CTarvoxAssistDlg::openDialog(int command) {
  const auto it = m_dialogFactories.find(command);
  // Commands without a factory, or with an empty one, are logged and do nothing; a factory may
  // also return null to open nothing.
  if (it == m_dialogFactories.end() || !it->second) {
    WriteLog(0, kLogInfo, "OnCommand: command %d has no window in this build", command);
    return;
  }
  std::unique_ptr<QDialog> dialog = it->second(*this);
  if (dialog) RunModal(*dialog);
}

void CTarvoxAssistDlg::showMenuCentred(QMenu* menu, QPoint globalPos) {
  const QSize size = menu->sizeHint();
  // Centres the menu horizontally on the point: a 200-wide menu at x 500 opens at x 400, 5 pixels
  // below.
  menu->popup(QPoint(globalPos.x() - size.width() / 2, globalPos.y() + kMenuBelowCursor));
}

void CTarvoxAssistDlg::onSystemCommand(SystemCommand command, QPoint globalPos) {
  switch (command) {
    case SystemCommand::Minimize:
      // Minimise goes to the tray, or minimises when there is none.
      ToTray(1);
      break;
    case SystemCommand::KeyMenu:
      showMenuCentred(m_captionMenu, globalPos);
      break;
    case SystemCommand::TaskList:
      // TaskList starts the address re-check with always set, so it re-checks even when nothing
      // changed.
      StartWorker("OnOK3", [this] { OnOK3(1); });
      break;
  }
}

void CTarvoxAssistDlg::mouseDoubleClickEvent(QMouseEvent* event) {
  // The position is made relative to the client area before the console square is tested.
  const QPoint inClient = event->position().toPoint() - clientRect().topLeft();
  if (event->button() == Qt::RightButton && kConsoleSquare.contains(inClient)) {
    ToggleConsoleWindow();
    event->accept();
    return;
  }
  CRDialog::mouseDoubleClickEvent(event);
}

void CTarvoxAssistDlg::contextMenuEvent(QContextMenuEvent* event) {
  // The title band offers the window menu.
  if (event->pos().y() < kTitleBandHeight) {
    m_windowMenu->popup(event->globalPos());
    event->accept();
    return;
  }
  CRDialog::contextMenuEvent(event);
}

// ---- Timers ----

void CTarvoxAssistDlg::SetTimer(int id, int periodMs) {
  // Each id maps to one QTimer, made on first use; start restarts a running one with the given
  // period.
  QTimer*& timer = m_timers[id];
  if (timer == nullptr) {
    timer = new QTimer(this);
    timer->setObjectName(QString::number(id));
    connect(timer, &QTimer::timeout, this, [this, id] { OnTimer(id); });
  }
  timer->start(periodMs);
}

void CTarvoxAssistDlg::KillTimer(int id) {
  const auto it = m_timers.find(id);
  if (it != m_timers.end()) it->second->stop();
}

bool CTarvoxAssistDlg::IsTimerActive(int id) const {
  const auto it = m_timers.find(id);
  return it != m_timers.end() && it->second->isActive();
}

void CTarvoxAssistDlg::OnTimer(int id) {
  switch (id) {
    case kTimerTrayClick:
      onTrayDoubleClick();
      break;
    case kTimerAuthCheck:
      // The periodic auth check asks the engine directly with cause 0.
      m_Process->checkAuthState(0);
      break;
    case kTimerOnlineClock:
      onlineClockTick();
      break;
    case kTimerHeartbeat:
      if (m_settings.startMode) WriteLog(0, kLogInfo, "sendHeartbeat: no need\n");
      break;
    case kTimerDeleteLogs:
      DeleteOldLogs();
      break;
    case kTimerMemoryTrim:
      memoryTrimTick();
      break;
    case kTimerVersionCheck:
      // A timed version check is marked as not manual before it starts.
      m_manualCheck.store(false);
      startVersionCheck();
      break;
    case kTimerAddrChange:
      CheckAddrChange();
      break;
    case kTimerDiskSpace:
      diskSpaceTick();
      break;
    case kTimerGameConfig:
      gameConfigTick();
      break;
    default:
      break;
  }
}

void CTarvoxAssistDlg::onlineClockTick() {
  const int n = m_Process->Snapshot().onlineTime + 1;
  m_Process->SetOnlineTime(n);
  setOnlineClockText(QString::fromStdString(FormatOnlineClock(n)));
}

void CTarvoxAssistDlg::memoryTrimTick() {
  // Hidden in the tray counts as minimised.
  if (MemoryTrimAllowed(isMinimized() || !isVisible(), m_Process->getState())) {
    m_services.platform->TrimMemory();
  }
}

void CTarvoxAssistDlg::diskSpaceTick() {
  // One warning at a time: an unanswered one still says it all.
  if (m_diskWarningOpen) return;
  // An empty program directory checks the root file system.
  const std::string where = m_services.programDir.empty() ? "/" : m_services.programDir;
  if (!DiskSpaceLow(m_services.platform->FreeDiskBytes(where))) return;
  m_diskWarningOpen = true;
  QPointer<CTarvoxAssistDlg> self(this);
  AskRMessageBox(kDiskSpaceLowText, kMbIconWarning, [self](int) {
    if (!self) return;
    self->m_diskWarningOpen = false;
    // Answering the warning brings the window back from the tray.
    self->ToTray(0);
  });
}

void CTarvoxAssistDlg::gameConfigTick() {
  // Sleeping skips the tick; the pending request stays until a tick while awake takes it off.
  if (m_sleeping.load()) {
    WriteLog(0, kLogInfo, "TarvoxAssistDlg::CheckAddrChange System is Sleeping.");
    return;
  }
  ScopedProcessLock lock(LockId::GameConfig);
  // The game line asks for its configuration here once it exists; until
  // then the request is only taken off.
  m_gameConfigNeeded.exchange(false);
}

void CTarvoxAssistDlg::startVersionCheck() {
  // Here a version check is only counted and logged.
  ++m_versionChecks;
  WriteLog(0, kLogInfo, "version check %d requested (manual %d)", m_versionChecks,
           m_manualCheck.load() ? 1 : 0);
}

void CTarvoxAssistDlg::setOnlineClockText(const QString& text) { m_onlineTime->setText(text); }

void CTarvoxAssistDlg::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      SetTimer(kTimerTrayClick, kPeriodTrayClickMs);
      break;
    case QSystemTrayIcon::DoubleClick:
      onTrayDoubleClick();
      break;
    default:
      break;
  }
}

void CTarvoxAssistDlg::onTrayDoubleClick() {
  KillTimer(kTimerTrayClick);
  // A click pending on the tray timer is cancelled before the toggle, so one double click toggles
  // once.
  ToTray(2);
}

}  // namespace tarvox
