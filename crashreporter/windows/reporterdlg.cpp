/*
 * Runs the crash reporter's Win32 dialog and leaves the reporting steps to a CReportFlow.
 * OnInitDialog creates the flow with this window as its ReportWindow and a post function that
 * turns each upload stage into kStageMessage. Stages from the worker thread are therefore handled
 * by m_flow->OnStage on the window's thread. Buttons and the close box forward to the flow, which
 * calls EnterState, ShowProgress, ShowStage, Ask and End back here. Any user action stops the
 * auto-close timer, and the window height follows one of two separator controls.
 */
#include "reporterdlg.h"

#include <commctrl.h>

#include <cstdio>

#include "autoclose.h"
#include "core/catalogue.h"
#include "core/log.h"
#include "reportertexts.h"
#include "core/windows/widetext.h"
#include "reporterids.h"
#include "textwidth.h"

namespace tarvox {
namespace {

// The window's texts, in the user's language; the same entries as the Qt
// window's.
std::wstring Text(const char* text) { return Widen(CatalogText("CrashReporter", text)); }


// Searching resumes after the inserted text, so a replacement that contains from is not rescanned.
// For example, replacing "\n" by "\r\n" turns "a\nb" into "a\r\nb".
std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Edit controls break lines with CR LF.
std::wstring WithCrLf(const std::string& utf8) {
  // CR LF pairs are first made LF so they do not end up as CR CR LF: "x\r\ny\nz" becomes
  // "x\ny\nz", then "x\r\ny\r\nz".
  return ReplaceAll(ReplaceAll(Widen(utf8), L"\r\n", L"\n"), L"\n", L"\r\n");
}

// The window's bottom edge in client pixels: the top of a separator.
int EdgeTop(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT p{r.left, r.top};
  ScreenToClient(dialog, &p);
  return p.y;
}

INT_PTR CALLBACK DetailsProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // lParam points at the caller's text, which stays alive because DialogBoxParamW does not
      // return until this dialog ends.
      const auto* text = reinterpret_cast<const std::wstring*>(lParam);
      SetWindowTextW(hwnd, Text(TARVOX_TEXT("CrashReporter", "错误报告内容")).c_str());
      SetDlgItemTextW(hwnd, IDC_DETAILS_NOTE,
                      Text(kDetailsNote).c_str());
      SetDlgItemTextW(hwnd, IDOK, Text(TARVOX_TEXT("CrashReporter", "关闭")).c_str());
      HWND edit = GetDlgItem(hwnd, IDC_DETAILS_TEXT);
      // A limit of zero raises the edit's limit to its maximum, so a long preview is not cut off.
      SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
      // A font whose columns line up, for the hex view.
      SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_FIXED_FONT)),
                   FALSE);
      SetWindowTextW(edit, text->c_str());
      // The reader starts at the top, with nothing selected.
      SetFocus(GetDlgItem(hwnd, IDOK));
      // This returns FALSE because focus was set here; TRUE would let the system choose the focus.
      return FALSE;
    }
    case WM_COMMAND:
      // Esc and the close box end the dialog as well.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(hwnd, IDOK);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

// Each row covers 16 bytes: an 8-digit hex offset, " xx" per byte, three spaces per missing byte
// so the last row lines up, two spaces, then the bytes as ASCII with "." for the rest. A full row
// is 9 + 48 = 57 characters, within the 96 of line, and the reserve guesses about 80 per row. A
// 20-byte dump gives rows at 00000000 and 00000010, the second with 4 bytes and 12 blanks.
std::wstring ReportPreview(const MultipartForm& form, const std::string& dump) {
  std::wstring out = WithCrLf(form.preamble);
  out.reserve(out.size() + dump.size() / 16 * 80 + 256);
  wchar_t line[96];
  for (size_t at = 0; at < dump.size(); at += 16) {
    int n = std::swprintf(line, 96, L"%08zx ", at);
    std::wstring printable;
    for (size_t k = 0; k < 16; ++k) {
      if (at + k < dump.size()) {
        const auto b = static_cast<unsigned char>(dump[at + k]);
        n += std::swprintf(line + n, static_cast<size_t>(96 - n), L" %02x", b);
        printable += b >= 0x20 && b < 0x7f ? static_cast<wchar_t>(b) : L'.';
      } else {
        n += std::swprintf(line + n, static_cast<size_t>(96 - n), L"   ");
      }
    }
    out += line;
    out += L"  ";
    out += printable;
    out += L"\r\n";
  }
  out += WithCrLf(form.epilogue);
  return out;
}

CCrashReporterDlg::CCrashReporterDlg(ReporterOptions options) : m_opt(std::move(options)) {}

// The flow, which was given this object as its window, is destroyed first, while the icon and
// other members still exist.
CCrashReporterDlg::~CCrashReporterDlg() {
  m_flow.reset();
  if (m_icon != nullptr) DestroyIcon(m_icon);
}

void CCrashReporterDlg::DoModal(HINSTANCE instance) {
  m_instance = instance;
  // this travels as lParam to WM_INITDIALOG, where DialogProc stores it.
  DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_CRASHREPORTER), nullptr, &DialogProc,
                  reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CCrashReporterDlg::DialogProc(HWND hwnd, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
    auto* self = reinterpret_cast<CCrashReporterDlg*>(lParam);
    self->m_hwnd = hwnd;
  }
  // Messages that arrive before WM_INITDIALOG find no pointer and get FALSE.
  auto* self = reinterpret_cast<CCrashReporterDlg*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  return self != nullptr ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR CCrashReporterDlg::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      OnInitDialog();
      return TRUE;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      // The window menu's "关于(&A)" is there and does nothing.
      if ((wParam & 0xFFF0) == kSysAbout) return TRUE;
      break;
    case WM_CLOSE:
      // The close box: as button 365.
      StopAutoClose();
      m_flow->CancelOrClose();
      return TRUE;
    case WM_TIMER:
      if (wParam == kAutoCloseTimer) OnAutoCloseTimer();
      return TRUE;
    case kStageMessage:
      // wParam carries the stage code and lParam its value, as posted by the flow's post function
      // from the worker.
      m_flow->OnStage(static_cast<uint32_t>(wParam), static_cast<int64_t>(lParam));
      return TRUE;
    case WM_DPICHANGED:
      // The system scales the dialog and its controls; the height follows
      // the separators once it has.
      PostMessageW(m_hwnd, kRelayoutMessage, 0, 0);
      return FALSE;
    case kRelayoutMessage:
      ApplyLayout();
      return TRUE;
    default:
      break;
  }
  return FALSE;
}

void CCrashReporterDlg::OnInitDialog() {
  HWND hwnd = m_hwnd;
  m_flow = std::make_unique<CReportFlow>(
      m_opt, static_cast<ReportWindow&>(*this), [hwnd](uint32_t code, int64_t value) {
        PostMessageW(hwnd, kStageMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(value));
      });
  HMENU menu = GetSystemMenu(m_hwnd, FALSE);
  if (menu != nullptr) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, kSysAbout,
                Widen(CatalogText("StringTable", "关于(&A)")).c_str());
  }
  // The client's own icon: the report is about it.
  m_icon = static_cast<HICON>(LoadImageW(m_instance, MAKEINTRESOURCEW(IDI_CLIENT), IMAGE_ICON, 0,
                                         0, LR_DEFAULTSIZE));
  if (m_icon != nullptr) {
    SendMessageW(m_hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageW(m_hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
  }
  SetWindowTextW(m_hwnd, Text(TARVOX_TEXT("CrashReporter", "发送错误报告")).c_str());
  // Each control's text comes from the catalogue in the user's language.
  const std::pair<int, const char*> texts[] = {
      {IDC_INTRO, kIntro},
      {IDC_RESTART, TARVOX_TEXT("CrashReporter", "自动重启TarvoxAssist")},
      {IDC_DETAILS, TARVOX_TEXT("CrashReporter", "查看报告内容")},
      {IDC_MORE, TARVOX_TEXT("CrashReporter", "提供更多信息")},
      {IDOK, TARVOX_TEXT("CrashReporter", "发送错误报告")},
      {IDC_MORE_GROUP, TARVOX_TEXT("CrashReporter", "提供更多信息")},
      {IDC_DESCRIPTION_NOTE, kDescriptionNote},
      {IDC_EMAIL_NOTE, kEmailNote},
  };
  for (const auto& [id, text] : texts) SetDlgItemTextW(m_hwnd, id, Text(text).c_str());
  CheckDlgButton(m_hwnd, IDC_RESTART, BST_CHECKED);
  // The range is 0 to 100, matching the percentages the upload posts.
  SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);

  ApplyLayout();
  EnterState(ReportState::Idle);
  if (!m_opt.autoCloseIni.empty() && AutoCloseBook(m_opt.autoCloseIni).Allowed(ReporterNow(m_opt))) {
    // The timer is armed only when an ini path is set and the book allows it now. m_autoCloseArmed
    // records whether SetTimer succeeded, so StopAutoClose kills only a live timer.
    m_autoCloseArmed = SetTimer(m_hwnd, kAutoCloseTimer, AutoCloseBook::kDelayMs, nullptr) != 0;
  }
}

void CCrashReporterDlg::OnCommand(int id, int notification) {
  // CheckLimit's own SetDlgItemTextW raises EN_CHANGE; ignoring it here avoids a second check and
  // a second message box.
  if (m_settingText) return;
  switch (id) {
    case IDOK:
      StopAutoClose();
      m_flow->Send(Narrow(ItemText(IDC_EMAIL)), Narrow(ItemText(IDC_DESCRIPTION)));
      break;
    case IDC_CANCEL_OR_CLOSE:
      StopAutoClose();
      m_flow->CancelOrClose();
      break;
    case IDC_MORE:
      StopAutoClose();
      m_full = !m_full;
      ApplyLayout();
      break;
    case IDC_DETAILS:
      StopAutoClose();
      OnShowDetails();
      break;
    case IDC_RESTART:
      StopAutoClose();
      m_restart = IsDlgButtonChecked(m_hwnd, IDC_RESTART) == BST_CHECKED;
      break;
    case IDC_DESCRIPTION:
    case IDC_EMAIL:
      if (notification == EN_CHANGE) {
        StopAutoClose();
        CheckLimit(id);
      }
      break;
    case IDCANCEL:
      // Esc does nothing.
      break;
    default:
      break;
  }
}

void CCrashReporterDlg::ApplyLayout() {
  // The fields are disabled in the short layout, so fields cut off by its height take no input.
  EnableWindow(GetDlgItem(m_hwnd, IDC_DESCRIPTION), m_full);
  EnableWindow(GetDlgItem(m_hwnd, IDC_EMAIL), m_full);
  RECT window{};
  GetWindowRect(m_hwnd, &window);
  RECT client{};
  GetClientRect(m_hwnd, &client);
  // The frame around the client area (title bar and borders), and the
  // client area down to the layout's separator.
  const int frame = (window.bottom - window.top) - (client.bottom - client.top);
  // Window height is frame plus separator top: a 400-pixel window with a 360-pixel client area has
  // a 40-pixel frame, and a separator at client y 200 gives 240.
  const int height = frame + EdgeTop(m_hwnd, m_full ? IDC_FULL_EDGE : IDC_SHORT_EDGE);
  SetWindowPos(m_hwnd, nullptr, 0, 0, window.right - window.left, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CCrashReporterDlg::EnterState(ReportState state) {
  // Details is enabled only while idle, the same check OnShowDetails makes.
  EnableWindow(GetDlgItem(m_hwnd, IDC_DETAILS), state == ReportState::Idle);
  HWND stage = GetDlgItem(m_hwnd, IDC_STAGE);
  switch (state) {
    case ReportState::Idle:
      SetWindowTextW(stage, L"");
      ShowWindow(stage, SW_HIDE);
      SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETPOS, 0, 0);
      EnableWindow(GetDlgItem(m_hwnd, IDOK), TRUE);
      SetDlgItemTextW(m_hwnd, IDC_CANCEL_OR_CLOSE,
                      Text(TARVOX_TEXT("CrashReporter", "不发送")).c_str());
      break;
    case ReportState::Sending:
      ShowWindow(stage, SW_SHOW);
      EnableWindow(GetDlgItem(m_hwnd, IDOK), FALSE);
      SetDlgItemTextW(m_hwnd, IDC_CANCEL_OR_CLOSE,
                      Text(TARVOX_TEXT("CrashReporter", "取消")).c_str());
      break;
    case ReportState::Done:
      ShowWindow(stage, SW_SHOW);
      EnableWindow(GetDlgItem(m_hwnd, IDOK), FALSE);
      SetDlgItemTextW(m_hwnd, IDC_CANCEL_OR_CLOSE,
                      Text(TARVOX_TEXT("CrashReporter", "关闭")).c_str());
      break;
  }
}

void CCrashReporterDlg::StopAutoClose() {
  if (!m_autoCloseArmed) return;
  KillTimer(m_hwnd, kAutoCloseTimer);
  m_autoCloseArmed = false;
}

void CCrashReporterDlg::OnAutoCloseTimer() {
  StopAutoClose();
  // The close is noted in the book, then the dialog ends as not sent.
  AutoCloseBook(m_opt.autoCloseIni).NoteClose(ReporterNow(m_opt));
  End(false);
}

bool CCrashReporterDlg::AskText(const std::wstring& text, bool yesNo) {
  wchar_t caption[128] = {};
  GetWindowTextW(m_hwnd, caption, 128);
  const UINT style = yesNo ? MB_YESNO | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION;
  // This returns true for Yes and for OK; only No gives false. The caption is the window title,
  // cut to 127 characters.
  return MessageBoxW(m_hwnd, text.c_str(), caption, style) != IDNO;
}

bool CCrashReporterDlg::Ask(const char* text, bool yesNo) { return AskText(Text(text), yesNo); }

void CCrashReporterDlg::ShowProgress(int percent) {
  SendDlgItemMessageW(m_hwnd, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void CCrashReporterDlg::ShowStage(const char* text) {
  SetDlgItemTextW(m_hwnd, IDC_STAGE, Text(text).c_str());
}

void CCrashReporterDlg::End(bool sent) { EndDialog(m_hwnd, sent ? IDOK : IDCANCEL); }

std::wstring CCrashReporterDlg::ItemText(int id) const {
  HWND item = GetDlgItem(m_hwnd, id);
  // The buffer has room for the terminator; the resize keeps only what GetWindowTextW copied,
  // which can be fewer characters.
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(item)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(item, text.data(), static_cast<int>(text.size()))));
  return text;
}

void CCrashReporterDlg::OnShowDetails() {
  if (m_flow->state() != ReportState::Idle) return;
  // What a send would upload now: the form around the dump as read once.
  std::wstring text;
  // The fields are read at this moment; without a dump, the open-failure text is shown instead.
  if (const std::optional<std::string>& dump = m_flow->Dump()) {
    text = ReportPreview(
        m_flow->FormFor(Narrow(ItemText(IDC_EMAIL)), Narrow(ItemText(IDC_DESCRIPTION))), *dump);
  } else {
    text = Text(UploadStageText(kUploadOpenFileFailed));
  }
  DialogBoxParamW(m_instance, MAKEINTRESOURCEW(IDD_REPORTDETAILS), m_hwnd, &DetailsProc,
                  reinterpret_cast<LPARAM>(&text));
}

void CCrashReporterDlg::CheckLimit(int id) {
  const int limit = id == IDC_DESCRIPTION ? kReportDescriptionLimit : kReportEmailLimit;
  const std::wstring text = ItemText(id);
  // Width counts two per non-ASCII character. With limit 10, "abcdef中文字" is 12 wide, and the cut
  // keeps "abcdef中文", width 10. The note's %2 is limit / 2, the number of wide characters that
  // fit.
  if (TextWidthOf(std::wstring_view(text)) <= limit) return;
  const std::wstring cut = text.substr(0, PrefixWithinWidth(std::wstring_view(text), limit));
  m_settingText = true;
  SetDlgItemTextW(m_hwnd, id, cut.c_str());
  m_settingText = false;
  // This places the caret after the kept text.
  SendDlgItemMessageW(m_hwnd, id, EM_SETSEL, cut.size(), static_cast<LPARAM>(cut.size()));
  std::wstring note = Text(kLimitNote);
  note = ReplaceAll(note, L"%1", std::to_wstring(limit));
  note = ReplaceAll(note, L"%2", std::to_wstring(limit / 2));
  AskText(note, false);
}

}  // namespace tarvox
