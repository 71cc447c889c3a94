/*
 * Runs the settings dialog: a frame dialog with one modeless page dialog laid over its tab
 * control, where every setting's control lives. OnInit creates and places the page, fills the log
 * level list, loads the values from the config file and PushValues copies them into the controls.
 * OnOK reads the controls back into a copy and leaves checking and saving to
 * SubmitParameterValues. The window stays open unless that call reports the values written.
 */
#include "frontend/win32/settings/settingsdialog.h"

#include <commctrl.h>

#include <array>

#include "core/stringtable.h"
#include "core/windows/widetext.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/kit/skindialog.h"
#include "frontend/win32/kit/windowtext.h"
#include "platform/shell.h"

namespace tarvox::win32 {

namespace {

// The numeric fields in the order the shared rules name them.
constexpr std::array<int, 4> kFields = {kPageLogDays, kPageLowThresholdValue, kPageSignalCap,
                                        kPageSignal25Diff};

void check(HWND page, int id, bool on) { CheckDlgButton(page, id, on ? BST_CHECKED : BST_UNCHECKED); }
bool checked(HWND page, int id) { return IsDlgButtonChecked(page, id) == BST_CHECKED; }

std::string itemText(HWND page, int id) { return WindowTextUtf8(GetDlgItem(page, id)); }

}  // namespace

CConfigDlg::CConfigDlg(std::string configIni, ParameterEffects effects,
                       std::function<void()> saved)
    : m_config(std::move(configIni)), m_effects(std::move(effects)), m_saved(std::move(saved)) {}

INT_PTR CConfigDlg::DoModal(HWND owner) {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD), owner, FrameProc,
                         reinterpret_cast<LPARAM>(this));
}

void CConfigDlg::OnInit(HWND window) {
  m_window = window;
  ApplyKitLook(window, IDD);
  // The page is a modeless child of the frame. PageProc stores this pointer but handles nothing,
  // so the frame reads the page's controls directly.
  m_page = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kParameterPageId),
                              window, PageProc, reinterpret_cast<LPARAM>(this));
  KitFrameOptions pageLook;
  // The page gets no caption buttons and no title band.
  pageLook.captionMask = 0;
  pageLook.titleBand = false;
  ApplyKitLook(m_page, kParameterPageId, pageLook);
  // The page covers the tab control's area but for its edges.
  RECT tab{};
  GetWindowRect(GetDlgItem(window, kTab), &tab);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&tab), 2);
  // The page sits 1 scaled unit in from the tab's left edge and is 4 narrower and 2 shorter. For a
  // 300 by 200 tab at scale 1, that gives 296 by 198.
  SetWindowPos(m_page, HWND_TOP, tab.left + KitScale(window, 1), tab.top,
               tab.right - tab.left - KitScale(window, 4), tab.bottom - tab.top - KitScale(window, 2),
               SWP_NOACTIVATE);

  HWND list = GetDlgItem(m_page, kPageDebugLevel);
  for (const char* line : kLogLevelLines) {
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(line).c_str()));
  }
  // autoRunNow stays empty when there is no autoRun effect, and LoadParameterValues then has no
  // current state to use.
  std::optional<bool> autoRunNow;
  if (m_effects.autoRun != nullptr) autoRunNow = m_effects.autoRun->AutoRunEnabled();
  m_values = LoadParameterValues(m_config, autoRunNow);
  PushValues();
  ShowWindow(m_page, SW_SHOW);
}

// Any nonzero cert flag shows as checked. debugLevel is used directly as the list's selected
// index.
void CConfigDlg::PushValues() {
  check(m_page, kPageAutoRun, m_values.cert.autoStart != 0);
  check(m_page, kPageAutoCert, m_values.cert.autoCert != 0);
  check(m_page, kPageAutoMin, m_values.cert.autoMin != 0);
  check(m_page, kPagePortalAuth, m_values.portalAuth);
  SendDlgItemMessageW(m_page, kPageDebugLevel, CB_SETCURSEL,
                      static_cast<WPARAM>(m_values.debugLevel), 0);
  check(m_page, kPageLowThresholdSwitch, m_values.lowThresholdSwitch);
  const std::array<int, 4> numbers = {m_values.logDays, m_values.lowThresholdValue,
                                      m_values.signalCap, m_values.signal25Diff};
  for (size_t i = 0; i < kFields.size(); ++i) {
    SetDlgItemTextW(m_page, kFields[i], std::to_wstring(numbers[i]).c_str());
  }
}

void CConfigDlg::OnOK() {
  // Works on a copy, so m_values changes only once a save goes through.
  ParameterValues v = m_values;
  v.cert.autoStart = checked(m_page, kPageAutoRun) ? 1 : 0;
  v.cert.autoCert = checked(m_page, kPageAutoCert) ? 1 : 0;
  v.cert.autoMin = checked(m_page, kPageAutoMin) ? 1 : 0;
  v.portalAuth = checked(m_page, kPagePortalAuth);
  const LRESULT line = SendDlgItemMessageW(m_page, kPageDebugLevel, CB_GETCURSEL, 0, 0);
  // With no line selected, the level is stored as kNoLogLevel.
  v.debugLevel = line == CB_ERR ? kNoLogLevel : static_cast<int>(line);
  v.lowThresholdSwitch = checked(m_page, kPageLowThresholdSwitch);
  ParameterFieldTexts texts;
  for (size_t i = 0; i < kFields.size(); ++i) texts[i] = itemText(m_page, kFields[i]);

  const ParameterSubmission outcome = SubmitParameterValues(m_config, v, texts, m_effects);
  if (!outcome.warning.empty()) KitMessageBox(m_window, outcome.warning, "", MB_ICONWARNING);
  // The field the check rejected gets the focus with all its text selected.
  if (outcome.badField >= 0) {
    HWND edit = GetDlgItem(m_page, kFields[static_cast<size_t>(outcome.badField)]);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
  }
  // With no result, or a failed write, the dialog stays open with the user's edits in place.
  if (!outcome.result || *outcome.result == ParameterSave::WriteFailed) return;
  m_values = v;
  // A start with the system that did not follow has been reported already;
  // the success box would contradict it.
  if (*outcome.result == ParameterSave::Saved) {
    KitMessageBox(m_window, LoadStringById(StringId::SaveOk), "", MB_ICONWARNING);
  }
  // The owner's callback runs before the window ends, and only after a save.
  if (m_saved) m_saved();
  EndDialog(m_window, IDOK);
}

INT_PTR CALLBACK CConfigDlg::FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CConfigDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      reinterpret_cast<CConfigDlg*>(lParam)->OnInit(window);
      return TRUE;
    case WM_COMMAND:
      if (self == nullptr) return FALSE;
      if (LOWORD(wParam) == kOk) {
        self->OnOK();
        return TRUE;
      }
      if (LOWORD(wParam) == kCancel) {
        EndDialog(window, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // Clears both handles so window() and page() return nullptr once the dialog is gone.
      if (self != nullptr) {
        self->m_window = nullptr;
        self->m_page = nullptr;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK CConfigDlg::PageProc(HWND page, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(page, DWLP_USER, lParam);
    return FALSE;
  }
  return FALSE;
}

}  // namespace tarvox::win32
