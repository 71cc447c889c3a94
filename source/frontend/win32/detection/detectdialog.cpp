/*
 * Runs the network detection window. CDetectDlg owns a Diagnosis whose FrontEnd callbacks may
 * arrive from other threads; they are posted through a shared KitMailbox, which Proc drains one
 * task at a time on kKitTaskMessage. Start takes a snapshot of the auth log and runs the
 * diagnosis, and its result is copied into the dialog's texts, checks and lists. Repair scripts
 * run on threads of their own and post their outcome as a message box. EndWorkers runs after
 * DoModal and in the destructor: it detaches the mailbox, raises m_closing, drops the diagnosis
 * and joins the script threads.
 */
#include "frontend/win32/detection/detectdialog.h"

#include <functional>

#include "core/stringtable.h"
#include "core/windows/widetext.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/kit/skindialog.h"

namespace tarvox::win32 {

class CDetectDlg::FrontEnd final : public DetectFrontEnd {
 public:
  FrontEnd(CDetectDlg* window, std::shared_ptr<KitMailbox> mailbox)
      : m_window(window), m_mailbox(std::move(mailbox)) {}
  void DetectStarted() override {
    Post([](CDetectDlg* w) {
      SetDlgItemTextW(w->m_window, kStart, Widen(LoadStringById(StringId::Detecting)).c_str());
      EnableWindow(GetDlgItem(w->m_window, kStart), FALSE);
    });
  }
  void ShowDetectResult() override {
    Post([](CDetectDlg* w) { w->ShowDetectResult(); });
  }
  void Ask(const std::string& text, std::function<void(bool)> answer) override {
    // The answer sits behind a shared pointer so the task stays copyable. It can still be called
    // with false here when the post is refused.
    auto shared = std::make_shared<std::function<void(bool)>>(std::move(answer));
    const bool posted = Post([text, shared](CDetectDlg* w) {
      (*shared)(KitMessageBox(w->m_window, text, "", MB_OKCANCEL | MB_ICONQUESTION) == IDOK);
    });
    if (!posted) (*shared)(false);
  }
  void Warn(const std::string& text) override {
    Post([text](CDetectDlg* w) {
      KitMessageBox(w->m_window, text, "", MB_OK | MB_ICONWARNING);
    });
  }
  void RecheckAddresses() override {
    Post([](CDetectDlg* w) {
      if (w->m_services.recheckAddresses) w->m_services.recheckAddresses();
    });
  }

 private:
  // Tasks run on the UI thread while the window exists.
  bool Post(std::function<void(CDetectDlg*)> task) {
    CDetectDlg* window = m_window;
    return m_mailbox->Post([window, task = std::move(task)] { task(window); });
  }

  CDetectDlg* m_window;
  std::shared_ptr<KitMailbox> m_mailbox;
};

CDetectDlg::CDetectDlg(DetectWindowServices services)
    : m_services(std::move(services)),
      m_mailbox(std::make_shared<KitMailbox>()),
      m_frontEnd(std::make_unique<FrontEnd>(this, m_mailbox)) {}

CDetectDlg::~CDetectDlg() { EndWorkers(); }

void CDetectDlg::EndWorkers() {
  // Detaching first stops queued tasks from reaching the window. m_closing then ends the scripts'
  // waits, so the joins below return.
  m_mailbox->Attach(nullptr);
  m_closing.store(true);
  m_diagnosis.reset();
  // A script still running is left to finish; only the waits end.
  for (std::thread& t : m_scriptRuns) t.join();
  m_scriptRuns.clear();
}

INT_PTR CDetectDlg::DoModal(HWND owner) {
  // Cleared so that a second DoModal on the same object lets scripts wait again.
  m_closing.store(false);
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD), owner,
                                         Proc, reinterpret_cast<LPARAM>(this));
  EndWorkers();
  // Posts that arrived after the window went are dropped with their tasks.
  return result;
}

void CDetectDlg::OnStart() {
  {
    // The log is copied under the lock because the diagnosis reads it through the lambda below,
    // which also takes the lock and returns a copy.
    std::lock_guard<std::mutex> lock(m_authLogMutex);
    m_authLog = m_services.authLog ? m_services.authLog() : std::vector<std::string>{};
  }
  // The diagnosis is built at the first start and reused by later starts, which read the newly
  // taken log.
  if (!m_diagnosis) {
    m_diagnosis = std::make_unique<Diagnosis>(
        DiagnosisServicesOf(m_services, m_frontEnd.get(), [this] {
          std::lock_guard<std::mutex> lock(m_authLogMutex);
          return m_authLog;
        }));
  }
  m_diagnosis->Start();
}

void CDetectDlg::ShowDetectResult() {
  // Before any start there is nothing to show.
  if (!m_diagnosis) return;
  const DetectPanel p = m_diagnosis->Panel();
  const DetectPanelView view = DetectPanelViewOf(p);
  for (const auto& [id, text] : view.texts) SetDlgItemTextW(m_window, id, Widen(text).c_str());
  for (const auto& [id, on] : view.checks) {
    CheckDlgButton(m_window, id, on ? BST_CHECKED : BST_UNCHECKED);
  }
  for (const auto& [id, line] : view.lists) {
    SendDlgItemMessageW(m_window, id, CB_SETCURSEL, static_cast<WPARAM>(line), 0);
  }
  // The edit field breaks lines at CR LF only.
  std::string conclusion;
  for (size_t i = 0; i < p.conclusion.size(); ++i) {
    const char c = p.conclusion[i];
    // A \n gets a \r in front unless one is already there. Example: "a\nb" becomes "a\r\nb",
    // "a\r\nb" stays as it is, and a leading \n also gets a \r.
    if (c == '\n' && (i == 0 || p.conclusion[i - 1] != '\r')) conclusion += '\r';
    conclusion += c;
  }
  SetDlgItemTextW(m_window, kConclusion, Widen(conclusion).c_str());
  SetDlgItemTextW(m_window, kStart, Widen(LoadStringById(StringId::DetectAll)).c_str());
  EnableWindow(GetDlgItem(m_window, kStart), TRUE);
}

void CDetectDlg::RunScript(RepairScript script) {
  const RepairCommand c = PrepareRepairCommand(script, m_services, m_diagnosis.get());
  if (!m_services.runScript) return;
  // The window stays usable while the script works; its outcome comes back
  // as a message, as the command window would show it.
  std::shared_ptr<KitMailbox> mailbox = m_mailbox;
  // The thread captures this and a copy of the mailbox; EndWorkers joins it before the object
  // goes.
  m_scriptRuns.emplace_back([this, c, mailbox] {
    const ProgramRun run = m_services.runScript(c, RepairRunLimits(&m_closing));
    // Once the window is closing, the outcome is not posted.
    if (m_closing.load()) return;
    mailbox->Post([this, program = c.program, run] {
      const std::string text = RepairOutcomeShown(program, run);
      // The optional m_scriptDone hook receives the same text the box shows.
      if (m_scriptDone) m_scriptDone(text);
      KitMessageBox(m_window, text, "",
                    RepairOutcomeIsFailure(run) ? UINT{MB_OK | MB_ICONWARNING}
                                                : UINT{MB_OK | MB_ICONINFORMATION});
    });
  });
}

void CDetectDlg::OnResetBinding() {
  const std::string url = ResetBindingUrl(m_services, m_diagnosis.get());
  if (m_services.openLink) m_services.openLink(url);
}

INT_PTR CALLBACK CDetectDlg::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the object, which is why the branches below check self.
  auto* self = reinterpret_cast<CDetectDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      self = reinterpret_cast<CDetectDlg*>(lParam);
      self->m_window = window;
      // From here on, posted tasks can run; each one arrives as kKitTaskMessage.
      self->m_mailbox->Attach(window);
      ApplyKitLook(window, IDD);
      // Each of the three combo boxes is filled with its lines and shows the first one.
      for (int list : {3321, 1044, 1071}) {
        for (const std::string& line : DetectListLines(list)) {
          SendDlgItemMessageW(window, list, CB_ADDSTRING, 0,
                              reinterpret_cast<LPARAM>(Widen(line).c_str()));
        }
        SendDlgItemMessageW(window, list, CB_SETCURSEL, 0, 0);
      }
      SetFocus(GetDlgItem(window, kStart));
      return FALSE;
    }
    case kKitTaskMessage:
      // Runs one queued task per message.
      if (self != nullptr) self->m_mailbox->RunNext();
      return TRUE;
    case WM_COMMAND:
      if (self == nullptr) return FALSE;
      switch (LOWORD(wParam)) {
        case kStart:
          self->OnStart();
          return TRUE;
        case kAutoSetIp:
          self->RunScript(RepairScript::AutoSetIp);
          return TRUE;
        case kResetNetwork:
          self->RunScript(RepairScript::ResetNetwork);
          return TRUE;
        case kCloseRandomMac:
          self->RunScript(RepairScript::CloseRandomMac);
          return TRUE;
        case kResetBinding:
          self->OnResetBinding();
          return TRUE;
        case IDCANCEL:
          EndDialog(window, IDCANCEL);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_DESTROY:
      // From destruction on, the mailbox runs no tasks against this window; EndWorkers detaches it
      // again afterwards.
      if (self != nullptr) self->m_mailbox->Attach(nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace tarvox::win32
