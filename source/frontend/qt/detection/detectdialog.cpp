/*
 * Builds the fault-detection dialog: two columns of read-only text fields, a row of disabled check
 * boxes, three disabled combo boxes, a conclusion box and five action buttons, each named by its
 * numeric id and kept in id/pointer lists for lookup. Start creates a Diagnosis on first use and
 * starts it; the Diagnosis reports through FrontEnd, which queues calls onto the window, and
 * ShowDetectResult copies the panel into the controls. Repair buttons run scripts on threads that
 * post their outcome back unless the window is closing; the destructor sets m_closing, destroys
 * the diagnosis and joins those threads.
 */
#include "frontend/qt/detection/detectdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>

#include "core/catalogue.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "engine/login/hosts.h"
#include "engine/login/netglue.h"
#include "engine/login/process.h"
#include "engine/session/logincontroller.h"
#include "frontend/qt/controls.h"
#include "frontend/qt/kit/rbutton.h"
#include "frontend/qt/kit/rmessagebox.h"
#include "frontend/qt/kit/uitext.h"
#include "frontend/qt/kit/urlopener.h"
#include "frontend/qt/mainwindow/tarvoxassistdlg.h"
#include "frontend/qt/windowresources.h"
#include "platform/platform.h"

namespace tarvox {

namespace {

// Pixel layout: kColumnWidth = (640 - 3 * 14) / 2 = 299, leaving kFieldWidth = 299 - 96 = 203
// beside each label.
constexpr int kMargin = 14;
constexpr int kClientWidth = 640;
constexpr int kClientHeight = 560;
constexpr int kRow = 26;
constexpr int kRowGap = 32;
constexpr int kLabelWidth = 96;
constexpr int kColumnWidth = (kClientWidth - 3 * kMargin) / 2;
constexpr int kFieldWidth = kColumnWidth - kLabelWidth;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 30;

// A control id and the marked text of the label or box that goes with it.
struct FieldSpec {
  int id;
  const char* label;
};

// Left and right column of the text fields, top to bottom.
constexpr FieldSpec kLeftEdits[] = {{1045, TARVOX_TEXT("TarvoxAssist", "网关IP地址：")},
                                    {3329, TARVOX_TEXT("TarvoxAssist", "DNS地址：")},
                                    {1050, TARVOX_TEXT("TarvoxAssist", "终端IP地址：")},
                                    {1051, TARVOX_TEXT("TarvoxAssist", "终端MAC地址：")},
                                    {1052, TARVOX_TEXT("TarvoxAssist", "认证账号：")},
                                    {1049, TARVOX_TEXT("TarvoxAssist", "设备标识：")},
                                    {1048, TARVOX_TEXT("TarvoxAssist", "设备SN：")}};
// The right column starts at x = 2 * 14 + 299 = 327.
constexpr FieldSpec kRightEdits[] = {{1080, TARVOX_TEXT("TarvoxAssist", "SSID：")},
                                     {1082, TARVOX_TEXT("TarvoxAssist", "BSSID：")},
                                     {1081, TARVOX_TEXT("TarvoxAssist", "信号强度：")},
                                     {3330, TARVOX_TEXT("TarvoxAssist", "最大速率：")},
                                     {1083, TARVOX_TEXT("TarvoxAssist", "信道：")},
                                     {1095, TARVOX_TEXT("TarvoxAssist", "安装位置：")}};

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Worker reports become queued calls on the window; Qt drops them once the
// window is gone.
class CDetectDlg::FrontEnd final : public DetectFrontEnd {
 public:
  // m_window is the dialog that owns this FrontEnd through m_frontEnd.
  explicit FrontEnd(CDetectDlg* window) : m_window(window) {}
  // Start stays disabled with string 352 as its text until ShowDetectResult sets string 351 and
  // enables it again.
  void DetectStarted() override {
    Queue([](CDetectDlg* w) {
      CRButton* start = w->button(kStart);
      start->setText(Q(LoadStringById(352)));
      start->setEnabled(false);
    });
  }
  void ShowDetectResult() override {
    Queue([](CDetectDlg* w) { w->ShowDetectResult(); });
  }
  // Not queued: the message box is asked for directly, and the callback gets true only for OK.
  void Ask(const std::string& text, std::function<void(bool)> answer) override {
    AskRMessageBox(text, kMbOkCancel | kMbIconQuestion,
                   [answer = std::move(answer)](int result) { answer(result == kIdOk); });
  }
  void Warn(const std::string& text) override {
    AskRMessageBox(text, kMbOk | kMbIconWarning, [](int) {});
  }
  // Does nothing when the owner supplied no recheckAddresses service.
  void RecheckAddresses() override {
    Queue([](CDetectDlg* w) {
      if (w->m_services.recheckAddresses) w->m_services.recheckAddresses();
    });
  }

 private:
  // The QPointer follows the window's lifetime: if the window is destroyed before the queued call
  // runs, data() is null and f is skipped. With m_window as context, the call runs on the window's
  // thread.
  template <typename F>
  void Queue(F f) {
    QPointer<CDetectDlg> window(m_window);
    QMetaObject::invokeMethod(
        m_window,
        [window, f] {
          if (CDetectDlg* w = window.data()) f(w);
        },
        Qt::QueuedConnection);
  }
  CDetectDlg* m_window;
};

CDetectDlg::CDetectDlg(DetectWindowServices services, QWidget* parent)
    : CRDialog(IDD, parent), m_services(std::move(services)) {
  setWindowTitle(UiText("TarvoxAssist", "故障检测"));
  setWindowIcon(WindowIcon(kIconMain));
  setButtonGroup(ButtonLook::First, {kStart, kResetNetwork, kResetBinding});
  setButtonGroup(ButtonLook::Second, {kAutoSetIp, kCloseRandomMac});
  QWidget* client = clientArea();

  // Places the label at x and the field right of it, and records the field under its id for
  // edit().
  auto addEdit = [&](const FieldSpec& f, int x, int y) {
    MakeLabel(f.label, QRect(x, y, kLabelWidth, kRow), client);
    auto* e = new QLineEdit(client);
    e->setObjectName(QString::number(f.id));
    e->setReadOnly(true);
    e->setGeometry(x + kLabelWidth, y, kFieldWidth, kRow);
    m_edits.emplace_back(f.id, e);
  };
  // Left rows start at 14, 46, 78 and so on; after seven rows y is 14 + 7 * 32 = 238, which the
  // check row uses since the six-row right column ends higher.
  int y = kMargin;
  for (const FieldSpec& f : kLeftEdits) {
    addEdit(f, kMargin, y);
    y += kRowGap;
  }
  const int bottomOfEdits = y;
  y = kMargin;
  for (const FieldSpec& f : kRightEdits) {
    addEdit(f, 2 * kMargin + kColumnWidth, y);
    y += kRowGap;
  }
  // The check marks only show what the probes found.
  constexpr FieldSpec kChecks[] = {{1074, TARVOX_TEXT("TarvoxAssist", "接入网关：")},
                                   {1075, TARVOX_TEXT("TarvoxAssist", "认证服务：")},
                                   {1076, TARVOX_TEXT("TarvoxAssist", "下载服务：")},
                                   {1078, TARVOX_TEXT("TarvoxAssist", "是否本地")},
                                   {1079, TARVOX_TEXT("TarvoxAssist", "Internet服务：")}};
  int x = kMargin;
  y = bottomOfEdits;
  // Boxes step 122 pixels: the fifth starts at 14 + 4 * 122 = 502 and ends at 618, inside the
  // 626-pixel right margin. Right-to-left puts the box after its text.
  for (const FieldSpec& f : kChecks) {
    auto* c = new QCheckBox(UiText("TarvoxAssist", f.label), client);
    c->setObjectName(QString::number(f.id));
    c->setEnabled(false);
    c->setLayoutDirection(Qt::RightToLeft);
    c->setGeometry(x, y, 116, kRow);
    m_checks.emplace_back(f.id, c);
    x += 122;
  }
  y += kRowGap;
  constexpr FieldSpec combos[] = {{3321, TARVOX_TEXT("TarvoxAssist", "认证模式：")},
                                   {1044, TARVOX_TEXT("TarvoxAssist", "认证状态：")},
                                   {1071, TARVOX_TEXT("TarvoxAssist", "上网状态：")}};
  x = kMargin;
  // Each combo takes an 80-pixel label plus a 116-pixel box, and the next starts 206 pixels
  // further; items come from DetectListLines, and ShowDetectResult selects one by index.
  for (const FieldSpec& c : combos) {
    MakeLabel(c.label, QRect(x, y, 80, kRow), client);
    auto* box = new QComboBox(client);
    box->setObjectName(QString::number(c.id));
    for (const std::string& item : DetectListLines(c.id)) box->addItem(Q(item));
    box->setEnabled(false);
    box->setGeometry(x + 80, y, 116, kRow);
    m_combos.emplace_back(c.id, box);
    x += 206;
  }
  // With y = 238 + 32 + 36 = 306 and buttonsTop = 560 - 14 - 30 = 516, the conclusion box is 516 -
  // 14 - 306 = 196 pixels high.
  y += kRowGap + 4;
  MakeLabel(TARVOX_TEXT("TarvoxAssist", "结论及建议："), QRect(kMargin, y, kLabelWidth, kRow),
            client);
  m_conclusion = new QPlainTextEdit(client);
  m_conclusion->setObjectName(QString::number(kConclusion));
  m_conclusion->setReadOnly(true);
  const int buttonsTop = kClientHeight - kMargin - kButtonHeight;
  m_conclusion->setGeometry(kMargin + kLabelWidth, y, kClientWidth - 2 * kMargin - kLabelWidth,
                            buttonsTop - kMargin - y);

  // Each button's handler is a member function pointer that is connected to its clicked signal
  // below.
  struct ButtonSpec {
    int id;
    const char* text;
    void (CDetectDlg::*handler)();
  };
  const ButtonSpec buttons[] = {
      {kStart, TARVOX_TEXT("TarvoxAssist", "开始检测"), &CDetectDlg::OnStart},
      {kAutoSetIp, TARVOX_TEXT("TarvoxAssist", "自动网络设置"), &CDetectDlg::OnAutoSetIp},
      {kResetNetwork, TARVOX_TEXT("TarvoxAssist", "修复网络连接"), &CDetectDlg::OnResetNetwork},
      {kCloseRandomMac, TARVOX_TEXT("TarvoxAssist", "关闭随机地址"), &CDetectDlg::OnCloseRandomMac},
      {kResetBinding, TARVOX_TEXT("TarvoxAssist", "重置设备绑定"), &CDetectDlg::OnResetBinding}};
  x = kMargin;
  for (const ButtonSpec& b : buttons) {
    CRButton* button =
        MakeButton(b.id, b.text, QRect(x, buttonsTop, kButtonWidth, kButtonHeight), client);
    connect(button, &QPushButton::clicked, this, b.handler);
    m_buttons.emplace_back(b.id, button);
    // The spare width is split into four gaps: (640 - 28 - 550) / 4 = 15, so buttons step 125
    // pixels and the fifth ends at 624.
    x += kButtonWidth + (kClientWidth - 2 * kMargin - 5 * kButtonWidth) / 4;
  }
  button(kStart)->setDefault(true);

  resize(kClientWidth + 2 * kBorderWidth, kTitleBandHeight + kClientHeight + kBorderWidth);
  setFixedSize(size());
  // Created after every control exists, so the queued calls it sends find them through button()
  // and the other lookups.
  m_frontEnd = std::make_unique<FrontEnd>(this);
}

// m_closing is set first, because RepairRunLimits was given its address, so the waits of running
// scripts end before the joins below.
CDetectDlg::~CDetectDlg() {
  // The worker reports to m_frontEnd and reads the services: it ends first.
  m_closing.store(true);
  m_diagnosis.reset();
  // A script still running is left to finish; only the waits end.
  for (std::thread& t : m_scriptRuns) t.join();
}

namespace {
// Linear search that returns the first control with the id, or nullptr when no control has it.
template <typename T>
T* FindById(const std::vector<std::pair<int, T*>>& controls, int id) {
  for (const auto& [i, control] : controls)
    if (i == id) return control;
  return nullptr;
}
}  // namespace

CRButton* CDetectDlg::button(int id) const { return FindById(m_buttons, id); }
QLineEdit* CDetectDlg::edit(int id) const { return FindById(m_edits, id); }
QCheckBox* CDetectDlg::check(int id) const { return FindById(m_checks, id); }
QComboBox* CDetectDlg::combo(int id) const { return FindById(m_combos, id); }

// The auth log is taken again at each Start; the diagnosis reads it through the lambda under the
// same mutex, so a refresh and a read never overlap.
void CDetectDlg::OnStart() {
  {
    std::scoped_lock lock(m_authLogMutex);
    m_authLog = m_services.authLog ? m_services.authLog() : std::vector<std::string>{};
  }
  // One Diagnosis is made on the first Start and reused by later Starts, which only call Start()
  // again.
  if (!m_diagnosis) {
    Diagnosis::Services s = DiagnosisServicesOf(m_services, m_frontEnd.get(), [this] {
      std::scoped_lock lock(m_authLogMutex);
      return m_authLog;
    });
    m_diagnosis = std::make_unique<Diagnosis>(std::move(s));
  }
  m_diagnosis->Start();
}

// Reached through a queued call on the window's thread. Every id in the view must belong to a
// control built in the constructor, since the lookups are used without a null check.
void CDetectDlg::ShowDetectResult() {
  if (!m_diagnosis) return;
  const DetectPanel p = m_diagnosis->Panel();
  const DetectPanelView view = DetectPanelViewOf(p);
  for (const auto& [id, text] : view.texts) edit(id)->setText(Q(text));
  for (const auto& [id, on] : view.checks) check(id)->setChecked(on);
  for (const auto& [id, line] : view.lists) combo(id)->setCurrentIndex(line);
  // "\r\n" pairs in the conclusion become single "\n" line breaks before display.
  m_conclusion->setPlainText(Q(p.conclusion).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  CRButton* start = button(kStart);
  start->setText(Q(LoadStringById(351)));
  start->setEnabled(true);
  emit resultShown();
}

// The command is prepared even when no runScript service exists; the diagnosis may be null if
// Start was never pressed.
void CDetectDlg::RunScript(RepairScript script) {
  const RepairCommand c = PrepareRepairCommand(script, m_services, m_diagnosis.get());
  if (!m_services.runScript) return;
  // The window stays usable while the script works; its outcome comes back
  // as a message, as the command window would show it.
  m_scriptRuns.emplace_back([this, c] {
    const ProgramRun run = m_services.runScript(c, RepairRunLimits(&m_closing));
    // No outcome is posted once the window is closing; otherwise the queued call runs
    // ShowScriptOutcome on the window's thread with copies of the program name and the run.
    if (m_closing.load()) return;
    QMetaObject::invokeMethod(
        this, [this, program = c.program, run] { ShowScriptOutcome(program, run); },
        Qt::QueuedConnection);
  });
}

// Emits scriptDone with the outcome text, then shows it with a warning icon on failure and an
// information icon otherwise.
void CDetectDlg::ShowScriptOutcome(const std::string& program, const ProgramRun& run) {
  const std::string text = RepairOutcomeShown(program, run);
  emit scriptDone(Q(text));
  AskRMessageBox(text, kMbOk | (RepairOutcomeIsFailure(run) ? kMbIconWarning : kMbIconInformation),
                 [](int) {});
}

void CDetectDlg::OnAutoSetIp() { RunScript(RepairScript::AutoSetIp); }
void CDetectDlg::OnResetNetwork() { RunScript(RepairScript::ResetNetwork); }
void CDetectDlg::OnCloseRandomMac() { RunScript(RepairScript::CloseRandomMac); }

// The link is built from the services and the current diagnosis, which is null until the first
// Start.
void CDetectDlg::OnResetBinding() {
  const std::string url = ResetBindingUrl(m_services, m_diagnosis.get());
  if (m_services.openLink) m_services.openLink(url);
}

// The service lambdas keep a reference to owner, which is also the window's Qt parent, so owner
// must outlive the window.
std::unique_ptr<CDetectDlg> MakeDetectWindow(CTarvoxAssistDlg& owner, Platform& platform,
                                             const std::string& programDir) {
  DetectWindowServices s = MakeDetectServices(owner.process(), platform, programDir);
  s.formAccount = [&owner] { return owner.form().account; };
  s.authLog = [&owner] { return owner.authLog().NewestFirst(); };
  s.recheckAddresses = [&owner] { owner.controller().StartRecheck(false); };
  s.openLink = [](const std::string& url) { return OpenLinkUrl(Q(url)); };
  return std::make_unique<CDetectDlg>(std::move(s), &owner);
}

}  // namespace tarvox
