/*
 * Runs the about box, the update question and the update window as modal Win32 dialogs. Each
 * dialog procedure finds its C++ object through DWLP_USER, which WM_INITDIALOG sets from the
 * DialogBoxParamW parameter. Work from other threads, such as a version check's decision or
 * installer reports, reaches a dialog only as tasks posted to its KitMailbox, which the procedure
 * runs on kKitTaskMessage. Posters hold the mailbox weakly, so a task posted after the object is
 * destroyed is dropped. The update window starts the installer once shown, draws its bars from
 * UpdateProgress, and on success calls exitClient after a timer.
 */
#include "frontend/win32/update/updatewindows.h"

#include <algorithm>

#include "core/catalogue.h"
#include "core/log.h"
#include "core/stringtable.h"
#include "core/updatetexts.h"
#include "core/windows/widetext.h"
#include "engine/login/actions.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/kit/skindialog.h"

namespace tarvox::win32 {

namespace {

// Posted rather than sent, so Start runs from the message loop after WM_INITDIALOG has returned,
// not inside dialog creation.
constexpr UINT kStartMessage = WM_APP + 2;
// Timer id for the pause between a successful install and exitClient; WM_TIMER checks it before
// ending the dialog.
constexpr UINT_PTR kExitTimer = 1;
constexpr COLORREF kLinkColor = RGB(85, 4, 0);
// Passed to both KitFont for the about text and MakeKitLink for the three links, so text and links
// share one height.
constexpr int kAboutFontHeight = 18;

// Dialog texts are kept as UTF-8 and widened to UTF-16 for the W API at the moment they are set.
void setText(HWND window, int id, const std::string& utf8) {
  SetDlgItemTextW(window, id, Widen(utf8).c_str());
}

}  // namespace

// ---- About box ----

INT_PTR CAboutDlg::DoModal(HWND owner) {
  // The object's address travels as the init parameter, and Proc stores it in DWLP_USER; the
  // result is the id passed to EndDialog (IDOK or IDCANCEL).
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD), owner, Proc,
                         reinterpret_cast<LPARAM>(this));
}

// The poster holds the mailbox weakly: once the box's object and its mailbox are destroyed, lock()
// fails and the task is dropped instead of running on a dead object.
UiPoster CAboutDlg::Poster() const {
  std::weak_ptr<KitMailbox> mailbox = m_mailbox;
  return [mailbox](std::function<void()> task) {
    if (const std::shared_ptr<KitMailbox> box = mailbox.lock()) box->Post(std::move(task));
  };
}

// Without a startCheck input the link does nothing; a false return means a check is already
// running, and the user is told so in an information box.
void CAboutDlg::StartCheck() {
  if (!m_inputs.startCheck) return;
  if (!m_inputs.startCheck(Poster(), [this](const VersionDecision& d) { OnDecision(d); }))
    KitMessageBox(m_window, UpdateCheckRunningMessage(), "", MB_OK | MB_ICONINFORMATION);
}

// The shared DeliverVersionDecision chooses between a coded message, routed to OnUserMessage, and
// the update prompt, which gets the box as owner and a fresh poster back to it.
void CAboutDlg::OnDecision(const VersionDecision& d) {
  DeliverVersionDecision(
      d, true, [this](uint32_t code) { OnUserMessage(code); },
      [this, &d] {
        if (m_inputs.promptUpdate) m_inputs.promptUpdate(m_window, d, Poster());
      });
}

// An empty reaction text shows nothing; otherwise r.warning picks the warning icon over the
// information icon.
void CAboutDlg::OnUserMessage(uint32_t code) {
  const AboutCheckReaction r = AboutBoxCheckMessage(code);
  if (!r.box.empty())
    KitMessageBox(m_window, r.box, "", r.warning ? UINT{MB_OK | MB_ICONWARNING}
                                                 : UINT{MB_OK | MB_ICONINFORMATION});
}

// The check link starts a check; kAgreement opens the agreement page and any other id the privacy
// page. An empty URL is ignored silently; a missing or failing openUrl only beeps.
void CAboutDlg::OnLink(int id) {
  if (id == kCheckUpdate) {
    StartCheck();
    return;
  }
  const std::string& url = id == kAgreement ? m_inputs.deploy.agreementPage
                                            : m_inputs.deploy.privacyPage;
  if (url.empty()) return;
  if (!m_inputs.openUrl || !m_inputs.openUrl(url)) MessageBeep(MB_ICONWARNING);
}

// self is null for any message before WM_INITDIALOG stores the pointer, which is why the later
// cases test it.
INT_PTR CALLBACK CAboutDlg::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CAboutDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      self = reinterpret_cast<CAboutDlg*>(lParam);
      self->m_window = window;
      self->m_mailbox->Attach(window);
      ApplyKitLook(window, IDD);
      setText(window, kText, AboutText(self->m_inputs.deploy, self->m_inputs.suggestedPhone));
      SendDlgItemMessageW(window, kText, WM_SETFONT,
                          reinterpret_cast<WPARAM>(KitFont(window, kAboutFontHeight)), FALSE);
      for (int id : {kCheckUpdate, kAgreement, kPrivacy}) {
        MakeKitLink(GetDlgItem(window, id), kLinkColor, kAboutFontHeight);
      }
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      if (id == IDCANCEL || id == IDOK) {
        EndDialog(window, id);
        return TRUE;
      }
      // Static controls report clicks as STN_CLICKED; only the three link ids are handled here.
      if (self != nullptr && HIWORD(wParam) == STN_CLICKED &&
          (id == kCheckUpdate || id == kAgreement || id == kPrivacy)) {
        self->OnLink(id);
        return TRUE;
      }
      return FALSE;
    }
    case kKitTaskMessage:
      if (self != nullptr) self->m_mailbox->RunNext();
      return TRUE;
    case WM_DESTROY:
      if (self != nullptr) self->m_mailbox->Attach(nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

// ---- Update question ----

bool AskToInstallUpdate(HWND owner, const UpdateDescription& d) {
  // For a mandatory update the OK-only box is shown again whenever it closes with anything but OK,
  // for example via the close button, so the function returns true only after OK.
  KitMessageBoxRequest ask;
  ask.caption = UpdateText(UpdateTextRow::Title);
  ask.text = UpdatePromptText(d);
  if (d.mandatory) {
    ask.type = MB_OK | MB_ICONINFORMATION;
    while (RunKitMessageBox(owner, ask).result != IDOK) {
    }
    return true;
  }
  // Only Yes installs; No or closing the box declines.
  ask.type = MB_YESNO | MB_ICONQUESTION;
  return RunKitMessageBox(owner, ask).result == IDYES;
}

// ---- Update window ----

CAutoUpdateDlg::CAutoUpdateDlg(UpdateInstallerRun installer, std::function<void()> exitClient)
    : m_installer(std::move(installer)), m_exitClient(std::move(exitClient)) {}

CAutoUpdateDlg::~CAutoUpdateDlg() { m_mailbox->Attach(nullptr); }

INT_PTR CAutoUpdateDlg::DoModal(HWND owner) {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD), owner, Proc,
                         reinterpret_cast<LPARAM>(this));
}

// Start does nothing while a run is active or when there is no installer. The reporter may run on
// any thread, so it only posts OnReport through the weak mailbox, and reports arriving after the
// object is gone are dropped. Start is disabled before the installer starts and re-enabled if it
// refuses, for example when there is nothing to install, with the ConfigFail text shown.
void CAutoUpdateDlg::Start() {
  if (m_running || !m_installer.start) return;
  std::weak_ptr<KitMailbox> mailbox = m_mailbox;
  const auto report = [this, mailbox](const UpdateReport& r) {
    if (const std::shared_ptr<KitMailbox> box = mailbox.lock()) box->Post([this, r] { OnReport(r); });
  };
  EnableWindow(GetDlgItem(m_window, kStart), FALSE);
  WriteLog(0, kLogInfo, "Start upgrade thread.");
  m_running = true;
  if (!m_installer.start(report)) {
    m_running = false;
    EnableWindow(GetDlgItem(m_window, kStart), TRUE);
    KitMessageBox(m_window, UpdateText(UpdateTextRow::ConfigFail), "", MB_ICONWARNING);
  }
}

// A running installer is stopped before the dialog closes; clearing m_running lets a later Start
// run again.
void CAutoUpdateDlg::Cancel() {
  if (m_running) {
    WriteLog(0, kLogInfo, "User cancel upgrade.");
    if (m_installer.stop) m_installer.stop();
    m_running = false;
  }
  EndDialog(m_window, IDCANCEL);
}

// The report updates UpdateProgress. The status and file-count texts are refreshed, and both bars
// are shown or hidden per showsBars and invalidated so WM_DRAWITEM repaints them with the new
// fractions. Any step other than Running ends the run and re-enables Start; only Succeeded also
// arms the exit timer for m_exitDelayMs.
void CAutoUpdateDlg::OnReport(const UpdateReport& r) {
  const UpdateProgress::Step step = m_progress.Apply(r);
  setText(m_window, kStatus, m_progress.status);
  setText(m_window, kTotal, m_progress.total);
  for (int id : {kFileProgress, kTotalProgress}) {
    HWND bar = GetDlgItem(m_window, id);
    ShowWindow(bar, m_progress.showsBars() ? SW_SHOW : SW_HIDE);
    InvalidateRect(bar, nullptr, FALSE);
  }
  if (step == UpdateProgress::Step::Running) return;
  m_running = false;
  if (step == UpdateProgress::Step::Succeeded) SetTimer(m_window, kExitTimer, m_exitDelayMs, nullptr);
  EnableWindow(GetDlgItem(m_window, kStart), TRUE);
}

// Fractions are clamped to 0..1. Two one-pixel bevel frames, light on the top and left and dark on
// the bottom and right, each shrink the rectangle by one pixel per side before the white trough is
// filled. Example: a 104-pixel-wide item leaves a 100-pixel trough; at fraction 0.42, done is 42
// and the gradient covers 42 pixels.
void CAutoUpdateDlg::DrawBar(const DRAWITEMSTRUCT& item) const {
  const double fraction = std::clamp(
      item.CtlID == kFileProgress ? m_progress.fileFraction : m_progress.totalFraction, 0.0, 1.0);
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  const auto frame = [dc](RECT box, COLORREF topLeft, COLORREF bottomRight) {
    // Both brushes are created and deleted on every frame call, so drawing holds no GDI objects
    // afterwards.
    HBRUSH light = CreateSolidBrush(topLeft);
    HBRUSH dark = CreateSolidBrush(bottomRight);
    const RECT top{box.left, box.top, box.right, box.top + 1};
    const RECT left{box.left, box.top, box.left + 1, box.bottom};
    const RECT bottom{box.left, box.bottom - 1, box.right, box.bottom};
    const RECT right{box.right - 1, box.top, box.right, box.bottom};
    FillRect(dc, &top, light);
    FillRect(dc, &left, light);
    FillRect(dc, &bottom, dark);
    FillRect(dc, &right, dark);
    DeleteObject(light);
    DeleteObject(dark);
  };
  frame(r, RGB(200, 210, 220), RGB(30, 70, 100));
  InflateRect(&r, -1, -1);
  frame(r, RGB(140, 161, 180), RGB(90, 121, 180));
  InflateRect(&r, -1, -1);
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const int done = static_cast<int>((r.right - r.left) * fraction);
  // Truncation makes small fractions draw nothing: 0.009 of a 100-pixel trough gives 0.
  if (done <= 0) return;
  // Light to orange in the upper half, orange to dark below.
  const int half = (r.bottom - r.top) / 2;
  TRIVERTEX upper[2] = {{r.left, r.top, 0xFF00, 0xF300, 0xBF00, 0},
                        {r.left + done, r.top + half, 0xFF00, 0xA700, 0x0F00, 0}};
  TRIVERTEX lower[2] = {{r.left, r.top + half, 0xFF00, 0xA700, 0x0F00, 0},
                        {r.left + done, r.bottom, 0xE700, 0x8200, 0x0000, 0}};
  // Spans vertex 0 (top-left) to vertex 1 (bottom-right); GRADIENT_FILL_RECT_V blends top to
  // bottom, and the halves share the middle colour at r.top + half so they meet without a seam.
  GRADIENT_RECT span{0, 1};
  GradientFill(dc, upper, 2, &span, 1, GRADIENT_FILL_RECT_V);
  GradientFill(dc, lower, 2, &span, 1, GRADIENT_FILL_RECT_V);
}

INT_PTR CALLBACK CAutoUpdateDlg::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CAutoUpdateDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      self = reinterpret_cast<CAutoUpdateDlg*>(lParam);
      self->m_window = window;
      self->m_mailbox->Attach(window);
      SetWindowTextW(window, Widen(UpdateText(UpdateTextRow::Title)).c_str());
      ApplyKitLook(window, IDD);
      setText(window, kStatus, self->m_progress.status);
      setText(window, kStart, UpdateText(UpdateTextRow::Start));
      setText(window, kCancel, UpdateText(UpdateTextRow::Cancel));
      if (HMENU menu = GetSystemMenu(window, FALSE)) {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kSysAbout, Widen(LoadStringById(StringId::About)).c_str());
      }
      // The installer starts once the window shows.
      PostMessageW(window, kStartMessage, 0, 0);
      return TRUE;
    }
    case kStartMessage:
      if (self != nullptr) self->Start();
      return TRUE;
    case kKitTaskMessage:
      if (self != nullptr) self->m_mailbox->RunNext();
      return TRUE;
    // The timer is killed first so it acts only once; exitClient runs before EndDialog, while the
    // window is still up.
    case WM_TIMER:
      if (self != nullptr && wParam == kExitTimer) {
        KillTimer(window, kExitTimer);
        if (self->m_exitClient) self->m_exitClient();
        EndDialog(window, IDOK);
      }
      return TRUE;
    // Owner-drawn items other than the two bars return FALSE and are left to default handling.
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (self == nullptr || item == nullptr ||
          (item->CtlID != kFileProgress && item->CtlID != kTotalProgress)) {
        return FALSE;
      }
      self->DrawBar(*item);
      return TRUE;
    }
    // The low four bits of a system command's wParam are used by the system, so they are masked
    // off before comparing with kSysAbout; other commands return FALSE and get default handling.
    case WM_SYSCOMMAND:
      // The menu's "关于(&A)" does nothing.
      return (wParam & 0xFFF0) == kSysAbout ? TRUE : FALSE;
    // kStart and kCancel equal IDOK and IDCANCEL, so Enter and Escape act as Start and Cancel.
    case WM_COMMAND:
      if (self == nullptr) return FALSE;
      if (LOWORD(wParam) == kStart) {
        self->Start();
        return TRUE;
      }
      if (LOWORD(wParam) == kCancel) {
        self->Cancel();
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (self != nullptr) self->m_mailbox->Attach(nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace tarvox::win32
