/*
 * A Qt dialog pings a host with a chosen packet size and count, adds each reported line to a list
 * with an icon, and moves a red square between two icons while a run is active. A CPingThread
 * worker runs the pings off the UI thread and reports through the nested Report, which posts each
 * line and the end back to the window as queued calls. The only state shared across threads is
 * Report's atomic stop value. StartRun checks the fields, switches the controls to running mode,
 * and starts the worker and the animation timer. OnPingEnd undoes that, remembers a new host after
 * a normal end, advances a range scan begun by Continue, and finishes a close that had to wait for
 * the run.
 */
#include "frontend/qt/ping/pingwindow.h"

#include <QApplication>
#include <QBitmap>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/inistore.h"
#include "core/profile.h"
#include "engine/login/hosts.h"
#include "engine/login/process.h"
#include "engine/login/traylook.h"
#include "frontend/qt/controls.h"
#include "frontend/qt/kit/comboboxex.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/uitext.h"
#include "frontend/qt/windowresources.h"

namespace tarvox {
namespace {

// Layout of the client area.
constexpr int kMargin = 16;
constexpr int kLabelWidth = 80;
constexpr int kRowHeight = 26;
constexpr int kButtonWidth = 90;
constexpr int kButtonHeight = 30;
constexpr int kClientWidth = 420;
constexpr int kFieldLeft = kMargin + kLabelWidth;
// 420 - 16 - 90 puts the right-hand buttons at x 314.
constexpr int kButtonLeft = kClientWidth - kMargin - kButtonWidth;
constexpr int kIconSize = 32;
constexpr int kIconTop = 92;
constexpr int kListTop = 136;
constexpr int kListHeight = 220;
constexpr int kCloseTop = kListTop + kListHeight + 12;
// kCloseTop is 136 + 220 + 12 = 368, so the client area is 368 + 30 + 14 = 412 high.
constexpr int kClientHeight = kCloseTop + kButtonHeight + 14;
constexpr int kSquare = 6;          // the activity square
constexpr int kTurnInset = kPingTurnInset;
constexpr int kListIconWidth = 16;  // bitmap 329 holds one icon per line kind
// The spin arrows' range; typed values may go beyond it up to kTypedMax, and a
// run refuses them with a message.
constexpr int kSpinMin = 1;
constexpr int kSpinMax = 32767;
constexpr int kTypedMax = 999999;
// Pixels of this colour in the list icon strip are masked out in the constructor.
constexpr QRgb kTransparentColour = qRgb(255, 0, 255);

// A numeric field with spin arrows: the arrows stay within 1..32767, typing
// accepts any number of up to six digits (checked when a run starts).
class PingNumberBox : public QSpinBox {
 public:
  // The full range is 0..999999, so a typed 0 or 50000 is kept here; PingRunRefusal rejects it
  // only when a run starts.
  explicit PingNumberBox(QWidget* parent) : QSpinBox(parent) { setRange(0, kTypedMax); }
  // The arrows clamp instead of wrapping: from a typed 50000, one step up gives clamp(50001, 1,
  // 32767) = 32767. selectAll keeps the text selected, so typing replaces it.
  void stepBy(int steps) override {
    setValue(std::clamp(value() + steps, kSpinMin, kSpinMax));
    selectAll();
  }

 protected:
  // Each arrow is disabled at its limit; a typed 0 leaves only the up arrow enabled.
  StepEnabled stepEnabled() const override {
    StepEnabled e = StepNone;
    if (value() > kSpinMin) e |= StepDownEnabled;
    if (value() < kSpinMax) e |= StepUpEnabled;
    return e;
  }
};

}  // namespace

// ---- The worker's side --------------------------------------------------------------

// Hands each line and the end to the window as queued calls on the UI thread;
// calls still queued when the window goes are dropped with their texts.
class CWinPingDlg::Report final : public PingReport {
 public:
  explicit Report(CWinPingDlg* window) : m_window(window) {}

  // The QString is built here on the worker's thread, so the queued lambda carries its own copy of
  // the text rather than a reference to text.
  void PostLine(PingLine kind, std::string text) override {
    CWinPingDlg* w = m_window;
    QMetaObject::invokeMethod(
        w, [w, kind, line = QString::fromStdString(text)] { w->OnPingLine(kind, line); },
        Qt::QueuedConnection);
  }
  void PostEnd(int result) override {
    CWinPingDlg* w = m_window;
    QMetaObject::invokeMethod(
        w, [w, result] { w->OnPingEnd(result); }, Qt::QueuedConnection);
  }
  // The worker polls this; only the value 1 asks it to stop.
  bool StopRequested() override { return m_stop.load() == 1; }

  // The stop value: 0 run, 1 stop.
  void setStop(int value) { m_stop.store(value); }
  int stop() const { return m_stop.load(); }

 private:
  CWinPingDlg* const m_window;
  // Atomic because the UI thread writes it while the worker reads it.
  std::atomic<int> m_stop{0};
};

// ---- The window ---------------------------------------------------------------------

CWinPingDlg::CWinPingDlg(PingWindowServices services, QWidget* parent)
    : CRDialog(IDD, parent),
      m_services(std::move(services)),
      m_report(std::make_unique<Report>(this)) {
  setWindowTitle(UiText("TarvoxAssist", "Ping检测"));
  setWindowIcon(WindowIcon(kIconMain));
  setProperty("WinPing", 1);
  // Start and Stop share the first look, since only one of them is visible at a time.
  setButtonGroup(ButtonLook::First, {kStart, kStop});
  setButtonGroup(ButtonLook::Second, {kClose});
  QWidget* client = clientArea();

  // 314 - 96 - 12 = 206 pixels for the host field, leaving a 12-pixel gap before the buttons.
  const int fieldWidth = kButtonLeft - kFieldLeft - 12;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "目标主机："), QRect(kMargin, 16, kLabelWidth, kRowHeight),
            client);
  m_host = new CAutoComplete(client);
  m_host->setObjectName(QStringLiteral("host"));
  m_host->setGeometry(kFieldLeft, 16, fieldWidth, kRowHeight);
  m_host->setMaxCount(kMruEntriesMax);
  const IniFile profile(m_services.profileIni);
  // The remembered hosts from the profile fill the drop-down, and the first one is selected.
  for (const std::string& h : PingHostEntries(LoadMruHosts(profile))) {
    m_host->addItem(QString::fromStdString(h));
  }
  m_host->setCurrentIndex(0);

  // With fieldWidth 206, halfWidth is 99. The size box spans x 96..139, the count label 147..195,
  // and the count box 203..302, which stays left of the buttons at 314.
  const int halfWidth = (fieldWidth - 8) / 2;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "数据大小："), QRect(kMargin, 52, kLabelWidth, kRowHeight),
            client);
  m_size = new PingNumberBox(client);
  m_size->setObjectName(QStringLiteral("size"));
  m_size->setGeometry(kFieldLeft, 52, halfWidth - 56, kRowHeight);
  m_size->setValue(kDefaultSize);
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "次数："),
            QRect(kFieldLeft + halfWidth - 48, 52, 48, kRowHeight), client);
  m_count = new PingNumberBox(client);
  m_count->setObjectName(QStringLiteral("count"));
  m_count->setGeometry(kFieldLeft + halfWidth + 8, 52, fieldWidth - halfWidth - 8, kRowHeight);
  m_count->setValue(kDefaultCount);

  // Start and Stop occupy the same rectangle; ShowRunning shows one of them at a time.
  m_start = MakeButton(kStart, TARVOX_TEXT("TarvoxAssist", "开始"),
                       QRect(kButtonLeft, 14, kButtonWidth, kButtonHeight), client);
  m_stop = MakeButton(kStop, TARVOX_TEXT("TarvoxAssist", "停止"),
                      QRect(kButtonLeft, 14, kButtonWidth, kButtonHeight), client);
  m_continue = MakeButton(kContinue, TARVOX_TEXT("TarvoxAssist", "继续"),
                          QRect(kButtonLeft, 50, kButtonWidth, kButtonHeight), client);
  m_close = MakeButton(kClose, TARVOX_TEXT("TarvoxAssist", "关闭"),
                       QRect(kButtonLeft, kCloseTop, kButtonWidth, kButtonHeight), client);
  // Enter presses Start; OnStart ignores it while a run is active.
  m_start->setDefault(true);
  connect(m_start, &QPushButton::clicked, this, &CWinPingDlg::OnStart);
  connect(m_stop, &QPushButton::clicked, this, &CWinPingDlg::OnStop);
  connect(m_continue, &QPushButton::clicked, this, &CWinPingDlg::OnContinue);
  connect(m_close, &QPushButton::clicked, this, &CWinPingDlg::OnClose);

  // The activity line runs between this terminal's icon and the far end's.
  InitWindowResources();
  m_iconNear = new QLabel(client);
  m_iconNear->setObjectName(QString::number(kIconNear));
  m_iconNear->setGeometry(kMargin, kIconTop, kIconSize, kIconSize);
  m_iconNear->setPixmap(QPixmap(QStringLiteral(":/window/ping_icon_2004.png")));
  m_iconFar = new QLabel(client);
  m_iconFar->setObjectName(QString::number(kIconFar));
  m_iconFar->setGeometry(kClientWidth - kMargin - kIconSize, kIconTop, kIconSize, kIconSize);
  m_iconFar->setPixmap(QPixmap(QStringLiteral(":/window/ping_icon_2005.png")));

  m_list = new QTreeWidget(client);
  m_list->setObjectName(QStringLiteral("list"));
  m_list->setGeometry(kMargin, kListTop, kClientWidth - 2 * kMargin, kListHeight);
  m_list->setColumnCount(1);
  m_list->setHeaderLabels({QStringLiteral("Status")});
  m_list->header()->setStretchLastSection(true);
  m_list->setRootIsDecorated(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setIconSize(QSize(kListIconWidth, kListIconWidth));
  // The strip is cut into 16-pixel-wide slices, one for each m_rowIcons entry. If the resource is
  // missing, the icons stay null and AddRow adds rows without an icon.
  QPixmap strip(QStringLiteral(":/window/ping_list_329.png"));
  if (!strip.isNull()) {
    strip.setMask(strip.createMaskFromColor(QColor(kTransparentColour)));
    for (size_t i = 0; i < m_rowIcons.size(); ++i) {
      m_rowIcons[i] =
          strip.copy(static_cast<int>(i) * kListIconWidth, 0, kListIconWidth, strip.height());
    }
  }

  // Started by StartRun and stopped by OnPingEnd; each 100 ms tick moves the square.
  m_timer = new QTimer(this);
  m_timer->setObjectName(QString::number(kAnimationTimer));
  m_timer->setInterval(kAnimationMs);
  connect(m_timer, &QTimer::timeout, this, &CWinPingDlg::OnAnimationTick);

  ShowRunning(false);
  // The window is the 420 x 412 client area plus borders and title band, fixed at that size.
  resize(kClientWidth + 2 * kBorderWidth, kTitleBandHeight + kClientHeight + kBorderWidth);
  setFixedSize(size());
  m_thread = std::make_unique<CPingThread>(m_services.environment);
}

CWinPingDlg::~CWinPingDlg() {
  // The worker reports into m_report and posts to this window: it ends first.
  m_thread.reset();
}

// Maps a control id to its button; any other id gives nullptr.
CRButton* CWinPingDlg::button(int id) const {
  switch (id) {
    case kStart:
      return m_start;
    case kStop:
      return m_stop;
    case kContinue:
      return m_continue;
    case kClose:
      return m_close;
    default:
      return nullptr;
  }
}

int CWinPingDlg::stopValue() const { return m_report->stop(); }

std::vector<PingLine> CWinPingDlg::rowKinds() const { return m_rowKinds; }

// Stop's enabled state and Continue are left alone here; only the fields, Start and Stop's
// visibility follow the running state.
void CWinPingDlg::ShowRunning(bool running) {
  m_host->setEnabled(!running);
  m_size->setEnabled(!running);
  m_count->setEnabled(!running);
  m_start->setEnabled(!running);
  m_start->setVisible(!running);
  m_stop->setVisible(running);
}

void CWinPingDlg::Warn(const QString& text) { ShowRMessageBox(text, kMbOk | kMbIconWarning, this); }

void CWinPingDlg::OnStart() {
  if (m_running) return;
  StartRun();
}

// If the fields are refused, it warns and returns false without changing any state. Scan callers
// use that result to end the scan.
bool CWinPingDlg::StartRun() {
  const int size = m_size->value();
  const int count = m_count->value();
  if (const char* refusal = PingRunRefusal(size, count)) {
    Warn(UiText(refusal));
    return false;
  }
  ShowRunning(true);
  // A blank row separates one run from the next, but not before the first row.
  if (m_list->topLevelItemCount() > 0) AddRow(PingLine::Blank, QString());
  // The roles service is optional; without it, the target is resolved with empty role addresses.
  const PingRoleAddresses roles = m_services.roles ? m_services.roles() : PingRoleAddresses{};
  const std::string target = PingTargetOf(m_host->currentText().toStdString(), roles);
  // Cleared before the worker starts, so a stop left over from the last run cannot cut off this
  // one.
  m_report->setStop(0);
  m_thread->StartPing(size, count, target, m_report.get());
  const QRect line = animationLine();
  // The square starts kTurnInset to the right of the line's left end.
  m_animation = PingAnimation{line.left() + kTurnInset, 20};
  m_timer->start();
  m_running = true;
  update();
  return true;
}

void CWinPingDlg::OnPingLine(PingLine kind, const QString& text) {
  AddRow(kind, text);
  // Each timeout beeps, through the injected hook if one is given, or else through the application
  // beep.
  if (kind == PingLine::Timeout) {
    if (m_services.beep) {
      m_services.beep();
    } else {
      QApplication::beep();
    }
  }
}

// The kind indexes m_rowIcons, so a kind past the fourth slot or without a loaded slice gets no
// icon. m_rowKinds stays parallel to the list rows.
void CWinPingDlg::AddRow(PingLine kind, const QString& text) {
  auto* item = new QTreeWidgetItem(m_list, {text});
  const auto k = static_cast<size_t>(kind);
  if (k < m_rowIcons.size() && !m_rowIcons[k].isNull()) item->setIcon(0, QIcon(m_rowIcons[k]));
  m_rowKinds.push_back(kind);
  m_list->scrollToItem(item);
}

// Controls and the timer return to idle first, because the scan step below may start the next run
// at once.
void CWinPingDlg::OnPingEnd(int result) {
  ShowRunning(false);
  m_timer->stop();
  m_running = false;
  update();
  if (result == kPingEnded) {
    const QString text = m_host->currentText();
    // After a normal end, the host is added to the drop-down only if no entry matches it exactly,
    // case included.
    if (m_host->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) {
      m_host->addItem(text);
      m_host->setEditText(text);
    }
    m_host->setFocus();
  }
  if (m_scan.active) {
    // Advance gives the next host of the range, or nothing when the range is done. A refused start
    // also ends the scan.
    if (const std::optional<std::string> next = m_scan.Advance()) {
      m_host->setEditText(QString::fromStdString(*next));
      if (!StartRun()) EndScan();
    } else {
      EndScan();
    }
  }
  // Handled last: OnClose already ended any scan, so no new run has started, and OnClose now sees
  // m_running false and closes.
  if (m_closePending) OnClose();
}

// Continue stays disabled for the whole scan and is re-enabled only here.
void CWinPingDlg::EndScan() {
  m_scan.End();
  m_continue->setEnabled(true);
}

// Outside a scan, this only raises the stop flag; the controls return to idle when the worker
// posts its end.
void CWinPingDlg::OnStop() {
  if (!m_scan.active) {
    m_report->setStop(1);
    return;
  }
  // The scan ends here; its current run finishes by itself.
  EndScan();
  // The fields are re-enabled at once and show the host the scan had reached, although that run is
  // still going.
  m_host->setEditText(QString::fromStdString(m_scan.CurrentHost()));
  m_host->setEnabled(true);
  m_size->setEnabled(true);
  m_count->setEnabled(true);
}

// Starts a range scan from the host field's text; an empty field is refused with a warning.
void CWinPingDlg::OnContinue() {
  if (m_running) return;
  const QString text = m_host->currentText();
  if (text.isEmpty()) {
    Warn(UiText("TarvoxAssist", "请输入起始IP!"));
    return;
  }
  m_scan.Begin(text.toStdString());
  m_continue->setEnabled(false);
  if (!StartRun()) EndScan();
}

// Escape and the title-bar close both go through OnClose, so neither closes under a running
// worker.
void CWinPingDlg::reject() { OnClose(); }

void CWinPingDlg::OnClose() {
  if (!m_running) {
    m_closePending = false;
    // The drop-down's hosts are written to the profile only when the window actually closes.
    SaveHosts();
    QDialog::reject();
    return;
  }
  // Closing under a running worker would cut its run off mid-way: the run is
  // told to stop after its current attempt, and its end closes the window.
  if (m_scan.active) OnStop();
  // Set here even in a scan, because OnStop in scan mode does not raise the flag.
  m_report->setStop(1);
  m_closePending = true;
}

// Saves every drop-down entry in order, including hosts added after runs.
void CWinPingDlg::SaveHosts() {
  std::vector<std::string> hosts;
  for (int i = 0; i < m_host->count(); ++i) hosts.push_back(m_host->itemText(i).toStdString());
  IniFile profile(m_services.profileIni);
  SaveMruHosts(profile, hosts);
}

// A zero-height line at y = 92 + 16 = 108, from x 47 + 6 = 53 (QRect::right is inclusive) to 372 -
// 6 = 366.
QRect CWinPingDlg::animationLine() const {
  const int y = kIconTop + kIconSize / 2;
  const int left = m_iconNear->geometry().right() + 6;
  const int right = m_iconFar->geometry().left() - 6;
  return QRect(QPoint(left, y), QPoint(right, y));
}

void CWinPingDlg::OnAnimationTick() {
  const QRect line = animationLine();
  m_animation = NextPingAnimation(m_animation, line.left(), line.right());
  // Only a band kSquare pixels above and below the line is repainted on each tick.
  clientArea()->update(line.adjusted(0, -kSquare, 0, kSquare));
}

void CWinPingDlg::paintClientArea(QPainter& painter) {
  const QRect line = animationLine();
  painter.setPen(QPen(QColor(180, 180, 180), 1, Qt::DashLine));
  painter.drawLine(line.topLeft(), line.topRight());
  // The dashed line is always drawn; the square, centred on m_animation.pos, appears only during a
  // run.
  if (!m_running) return;
  painter.fillRect(QRect(m_animation.pos - kSquare / 2, line.top() - kSquare / 2, kSquare, kSquare),
                   QColor(255, 0, 0));
}

// ---- The main window's ping window ------------------------------------------------------

std::unique_ptr<CWinPingDlg> MakePingWindow(CProcess& engine, const std::string& profileIni,
                                            QWidget* parent) {
  // The services carry the engine's roles and the profile path that the window reads hosts from
  // and saves them to.
  PingWindowServices services = MakePingServices(engine, profileIni);
  return std::make_unique<CWinPingDlg>(std::move(services), parent);
}

}  // namespace tarvox
