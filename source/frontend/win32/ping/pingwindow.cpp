/*
 * Runs the ping tool as a modal dialog. DoModal creates the worker (CPingThread), and StartRun
 * hands it the size, count, target and the Report. The worker's lines and its end wait in Report's
 * queue. Each posted message makes Proc take one entry and pass it to OnLine, which adds a list
 * row, or to OnEnd, which restores the idle controls. A range scan chains runs: each end advances
 * m_scan and starts the next run. A close during a run only sets the stop value and
 * m_closePending, and the run's end then finishes the close and saves the host list.
 */
#include "frontend/win32/ping/pingwindow.h"

#include "frontend/win32/kit/gdiplus.h"

#include <atomic>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "core/catalogue.h"
#include "core/inistore.h"
#include "core/profile.h"
#include "core/windows/widetext.h"
#include "frontend/win32/kit/kitimages.h"
#include "frontend/win32/kit/messagebox.h"
#include "frontend/win32/kit/skindialog.h"
#include "frontend/win32/kit/windowtext.h"

namespace tarvox::win32 {

namespace {

// Side of the red square in unscaled units. Paint scales it with KitScale, and the timer uses it
// to grow the redraw band above and below the line.
constexpr int kSquare = 6;
constexpr int kListIconWidth = 16;
// Arrow range shared by both spin controls. A value typed in the 6-character edits can still go
// outside it.
constexpr int kSpinMin = 1;
constexpr int kSpinMax = 32767;
constexpr int kDefaultSize = 32;
constexpr int kDefaultCount = 10;
// Magenta is the strip's transparent colour. GetHBITMAP in OnInit flattens onto the same colour,
// so transparent pixels of the strip also end up masked.
constexpr COLORREF kTransparentColour = RGB(255, 0, 255);

// Looks the text up in the "TarvoxAssist" catalogue section and shows it in a warning box owned by
// window.
void warn(HWND window, const char* text) {
  KitMessageBox(window, CatalogText("TarvoxAssist", text), "", MB_OK | MB_ICONWARNING);
}

// The icon's control places the image in the window, scaled.
void showImage(HWND window, int id, KitImage image) {
  // If loading or converting fails, the control keeps whatever image it had. Alpha is flattened
  // onto white. STM_SETIMAGE returns the replaced bitmap, which is deleted here.
  std::unique_ptr<Gdiplus::Bitmap> bitmap = LoadKitImage(image);
  if (!bitmap) return;
  HBITMAP handle = nullptr;
  if (bitmap->GetHBITMAP(Gdiplus::Color(255, 255, 255, 255), &handle) != Gdiplus::Ok) return;
  HBITMAP old = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(
      window, id, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(handle)));
  if (old != nullptr) DeleteObject(old);
}

}  // namespace

// Hands each line and the end to the window: they wait in here, in order,
// and a posted message tells the window that the next one is ready. The
// message carries none of it, since any program can post to the window.
// Posts to a window that is gone are dropped.
class CWinPingDlg::Report final : public PingReport {
 public:
  // One queued report: with end set, only result matters; otherwise kind and text become one list
  // row.
  struct Entry {
    bool end = false;
    PingLine kind{};
    std::string text;
    int result = 0;
  };

  // With nullptr, any entries still waiting are dropped, and Add stores nothing until a window is
  // set again. Reports a worker makes after the window is gone therefore vanish.
  void SetWindow(HWND window) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_window = window;
    if (window == nullptr) m_entries.clear();
  }
  // Called on the worker's thread.
  void PostLine(PingLine kind, std::string text) override {
    Add(kLineMessage, Entry{false, kind, std::move(text), 0});
  }
  void PostEnd(int result) override { Add(kEndMessage, Entry{true, PingLine{}, {}, result}); }
  // The oldest entry, if one waits.
  std::optional<Entry> Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.empty()) return std::nullopt;
    Entry e = std::move(m_entries.front());
    m_entries.pop_front();
    return e;
  }
  // The worker polls this; only the value 1 counts as a stop. StartRun stores 0 before each run,
  // so a stop from the last run does not carry over.
  bool StopRequested() override { return m_stop.load() == 1; }
  void SetStop(int value) { m_stop.store(value); }

 private:
  // The entry is queued before the post, under the same lock, so the window always finds it when
  // the message arrives. A failed post removes it again, which keeps one message per queued entry.
  void Add(UINT message, Entry entry) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_window == nullptr) return;
    m_entries.push_back(std::move(entry));
    if (!PostMessageW(m_window, message, 0, 0)) m_entries.pop_back();
  }

  std::mutex m_mutex;
  HWND m_window = nullptr;
  std::deque<Entry> m_entries;
  // Written by the UI thread and read by the worker, hence atomic.
  std::atomic<int> m_stop{0};
};

// The Report exists for the whole life of the object, so it is there before the worker starts and
// after the worker goes.
CWinPingDlg::CWinPingDlg(PingWindowServices services)
    : m_services(std::move(services)), m_report(std::make_unique<Report>()) {}

CWinPingDlg::~CWinPingDlg() {
  // The worker reports into m_report: it ends first.
  m_thread.reset();
  // The image list exists only if OnInit could load and convert the row strip.
  if (m_rowIcons != nullptr) ImageList_Destroy(m_rowIcons);
}

// The worker is created before the dialog exists. After the dialog ends, the Report is detached
// first, so anything the worker reports while being released is dropped instead of posted.
INT_PTR CWinPingDlg::DoModal(HWND owner) {
  m_thread = std::make_unique<CPingThread>(m_services.environment);
  const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD), owner,
                                         Proc, reinterpret_cast<LPARAM>(this));
  m_report->SetWindow(nullptr);
  m_thread.reset();
  return result;
}

// The Report gets the window here, before any run can start.
void CWinPingDlg::OnInit(HWND window) {
  m_window = window;
  m_report->SetWindow(window);
  ApplyKitLook(window, IDD);

  HWND host = GetDlgItem(window, kHost);
  // Caps a typed host at 255 characters.
  SendMessageW(host, CB_LIMITTEXT, 255, 0);
  const IniFile profile(m_services.profileIni);
  // Fills the host list from the saved recent hosts, as filtered by PingHostEntries, and selects
  // the first entry.
  for (const std::string& h : PingHostEntries(LoadMruHosts(profile))) {
    SendMessageW(host, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(h).c_str()));
  }
  SendMessageW(host, CB_SETCURSEL, 0, 0);
  MakeKitAutoComplete(host);

  // Each spin control's id is its edit's id plus 100. Both get the range 1..32767; size starts at
  // 32 and count at 10.
  for (const auto& [spin, value] : {std::pair{kSize + 100, kDefaultSize},
                                    std::pair{kCount + 100, kDefaultCount}}) {
    SendDlgItemMessageW(window, spin, UDM_SETRANGE32, kSpinMin, kSpinMax);
    SendDlgItemMessageW(window, spin, UDM_SETPOS32, 0, value);
  }
  // Typed values may go beyond the arrows' range; a run refuses them.
  SendDlgItemMessageW(window, kSize, EM_LIMITTEXT, 6, 0);
  SendDlgItemMessageW(window, kCount, EM_LIMITTEXT, 6, 0);
  showImage(window, kIconNear, KitImage::PingIconOk);
  showImage(window, kIconFar, KitImage::PingIconFail);

  HWND list = GetDlgItem(window, kList);
  ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT);
  RECT listRect{};
  GetClientRect(list, &listRect);
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH;
  // A single "Status" column as wide as the list's client area.
  column.cx = listRect.right;
  std::wstring status = L"Status";
  column.pszText = status.data();
  ListView_InsertColumn(list, 0, &column);
  // Row icons are 16 pixels wide and as tall as the strip. AddRow uses the PingLine value as the
  // icon index, so the strip's order follows PingLine's enumerators.
  if (std::unique_ptr<Gdiplus::Bitmap> strip = LoadKitImage(KitImage::PingList)) {
    HBITMAP handle = nullptr;
    if (strip->GetHBITMAP(Gdiplus::Color(255, 255, 0, 255), &handle) == Gdiplus::Ok) {
      m_rowIcons = ImageList_Create(kListIconWidth, static_cast<int>(strip->GetHeight()),
                                    ILC_COLOR24 | ILC_MASK, 4, 0);
      ImageList_AddMasked(m_rowIcons, handle, kTransparentColour);
      // ImageList_AddMasked copies the bitmap into the list, so this handle is no longer needed.
      DeleteObject(handle);
      ListView_SetImageList(list, m_rowIcons, LVSIL_SMALL);
    }
  }
  // The window opens idle: Start is shown and Stop hidden.
  ShowRunning(false);
}

std::string CWinPingDlg::HostText() const { return WindowTextUtf8(GetDlgItem(m_window, kHost)); }

void CWinPingDlg::SetHostText(const std::string& text) {
  SetDlgItemTextW(m_window, kHost, Widen(text).c_str());
}

// Running disables host, size, count, both spin controls and Start, and puts Stop in Start's
// place. Idle reverses both. Stop is never disabled here.
void CWinPingDlg::ShowRunning(bool running) {
  for (int id : {kHost, kSize, kCount, kSize + 100, kCount + 100, kStart}) {
    EnableWindow(GetDlgItem(m_window, id), running ? FALSE : TRUE);
  }
  ShowWindow(GetDlgItem(m_window, kStart), running ? SW_HIDE : SW_SHOW);
  ShowWindow(GetDlgItem(m_window, kStop), running ? SW_SHOW : SW_HIDE);
}

void CWinPingDlg::OnStart() {
  // Start, or Enter, is ignored while a run is active.
  if (m_running) return;
  StartRun();
}

// Returns false without changing any state when PingRunRefusal rejects the fields. An unparsable
// field goes in as size -1 or count 0, both below the arrows' minimum of 1.
bool CWinPingDlg::StartRun() {
  BOOL sizeOk = FALSE;
  BOOL countOk = FALSE;
  const int size = static_cast<int>(GetDlgItemInt(m_window, kSize, &sizeOk, TRUE));
  const int count = static_cast<int>(GetDlgItemInt(m_window, kCount, &countOk, TRUE));
  if (const char* refusal = PingRunRefusal(sizeOk ? size : -1, countOk ? count : 0)) {
    warn(m_window, refusal);
    return false;
  }
  ShowRunning(true);
  // From the second run on, a blank row separates runs in the list.
  if (!m_rowKinds.empty()) AddRow(PingLine::Blank, "");
  // Without a roles service, the target is built from default-constructed addresses.
  const PingRoleAddresses roles = m_services.roles ? m_services.roles() : PingRoleAddresses{};
  m_report->SetStop(0);
  m_thread->StartPing(size, count, PingTargetOf(HostText(), roles), m_report.get());
  const RECT line = AnimationLine();
  // The square starts kPingTurnInset pixels right of the line's left end.
  m_animation = PingAnimation{line.left + kPingTurnInset, 20};
  SetTimer(m_window, kAnimationTimer, kAnimationMs, nullptr);
  m_running = true;
  InvalidateRect(m_window, nullptr, FALSE);
  return true;
}

// Appends at the end (iItem is the current count) and scrolls the row into view. m_rowKinds gets
// one entry per inserted row, in the same order as the list.
void CWinPingDlg::AddRow(PingLine kind, const std::string& text) {
  HWND list = GetDlgItem(m_window, kList);
  std::wstring wide = Widen(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = ListView_GetItemCount(list);
  item.pszText = wide.data();
  item.iImage = static_cast<int>(kind);
  const int row = ListView_InsertItem(list, &item);
  ListView_EnsureVisible(list, row, FALSE);
  m_rowKinds.push_back(kind);
}

// A timeout row also sounds the beep service, or the system's hand sound when no service is set.
void CWinPingDlg::OnLine(PingLine kind, const std::string& text) {
  AddRow(kind, text);
  if (kind == PingLine::Timeout) {
    if (m_services.beep) {
      m_services.beep();
    } else {
      MessageBeep(MB_ICONHAND);
    }
  }
}

// Only a run that ends with kPingEnded adds its host to the list. The exact search runs from the
// start of the list and ignores case, so a host that differs only in case is not added again.
void CWinPingDlg::OnEnd(int result) {
  ShowRunning(false);
  KillTimer(m_window, kAnimationTimer);
  m_running = false;
  InvalidateRect(m_window, nullptr, FALSE);
  if (result == kPingEnded) {
    HWND host = GetDlgItem(m_window, kHost);
    const std::string text = HostText();
    if (SendMessageW(host, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(Widen(text).c_str())) == CB_ERR) {
      SendMessageW(host, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(text).c_str()));
      SetHostText(text);
    }
    SetFocus(host);
  }
  // During a scan, the next host is started at once. The scan ends if Advance returns no host or
  // StartRun refuses the fields.
  if (m_scan.active) {
    if (const std::optional<std::string> next = m_scan.Advance()) {
      SetHostText(*next);
      if (!StartRun()) EndScan();
    } else {
      EndScan();
    }
  }
  // This is checked last, after m_running is cleared, so OnClose finds the dialog idle and ends
  // it. OnClose has already ended any scan, so no new run has started above.
  if (m_closePending) OnClose();
}

// Continue is disabled for the length of a scan; ending the scan enables it again.
void CWinPingDlg::EndScan() {
  m_scan.End();
  EnableWindow(GetDlgItem(m_window, kContinue), TRUE);
}

// Outside a scan, Stop asks the worker to stop after its current attempt. During a scan it ends
// only the scan, puts the scan's current host back in the field and enables host, size and count
// again.
void CWinPingDlg::OnStop() {
  if (!m_scan.active) {
    m_report->SetStop(1);
    return;
  }
  // The scan ends here; its current run finishes by itself.
  EndScan();
  SetHostText(m_scan.CurrentHost());
  for (int id : {kHost, kSize, kCount}) EnableWindow(GetDlgItem(m_window, id), TRUE);
}

// Begins a range scan at the host text. If the first run is refused, the scan ends at once and
// Continue is enabled again.
void CWinPingDlg::OnContinue() {
  if (m_running) return;
  const std::string text = HostText();
  if (text.empty()) {
    warn(m_window, TARVOX_TEXT("TarvoxAssist", "请输入起始IP!"));
    return;
  }
  m_scan.Begin(text);
  EnableWindow(GetDlgItem(m_window, kContinue), FALSE);
  if (!StartRun()) EndScan();
}

void CWinPingDlg::OnClose() {
  // When idle, the hosts are saved and the dialog ends with IDCANCEL.
  if (!m_running) {
    m_closePending = false;
    SaveHosts();
    EndDialog(m_window, IDCANCEL);
    return;
  }
  // Closing under a running worker would cut its run off mid-way: the run is
  // told to stop after its current attempt, and its end closes the window.
  if (m_scan.active) OnStop();
  m_report->SetStop(1);
  m_closePending = true;
}

// Saves every entry of the host list, in list order. Each entry's length is read first and the
// buffer has room for the terminator, which is then trimmed. A negative (error) length counts as
// 0.
void CWinPingDlg::SaveHosts() {
  HWND host = GetDlgItem(m_window, kHost);
  std::vector<std::string> hosts;
  const LRESULT count = SendMessageW(host, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(host, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
    SendMessageW(host, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
    hosts.push_back(Narrow(text));
  }
  IniFile profile(m_services.profileIni);
  SaveMruHosts(profile, hosts);
}

// A one-pixel-high rectangle in the dialog's client coordinates. It sits at the near icon's
// vertical middle and runs from 6 scaled units right of the near icon to 6 left of the far icon.
// MapWindowPoints turns the two screen corners into client points.
RECT CWinPingDlg::AnimationLine() const {
  RECT nearIcon{};
  RECT farIcon{};
  GetWindowRect(GetDlgItem(m_window, kIconNear), &nearIcon);
  GetWindowRect(GetDlgItem(m_window, kIconFar), &farIcon);
  MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&nearIcon), 2);
  MapWindowPoints(nullptr, m_window, reinterpret_cast<POINT*>(&farIcon), 2);
  const int y = (nearIcon.top + nearIcon.bottom) / 2;
  return RECT{nearIcon.right + KitScale(m_window, 6), y, farIcon.left - KitScale(m_window, 6), y + 1};
}

// The grey dotted line is always drawn; the red square only while a run is active. At scale 1,
// half is 3, so the square spans pos-3..pos+3 and line.top-3..line.top+3.
void CWinPingDlg::Paint(HDC dc) const {
  const RECT line = AnimationLine();
  HPEN dash = CreatePen(PS_DOT, 1, RGB(180, 180, 180));
  HGDIOBJ old = SelectObject(dc, dash);
  SetBkMode(dc, TRANSPARENT);
  MoveToEx(dc, line.left, line.top, nullptr);
  LineTo(dc, line.right, line.top);
  SelectObject(dc, old);
  DeleteObject(dash);
  if (!m_running) return;
  const int half = KitScale(m_window, kSquare) / 2;
  const RECT square{m_animation.pos - half, line.top - half, m_animation.pos + half,
                    line.top + half};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &square, red);
  DeleteObject(red);
}

INT_PTR CALLBACK CWinPingDlg::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // self stays null until WM_INITDIALOG stores the pointer, and the cases below ignore messages
  // that arrive before that.
  auto* self = reinterpret_cast<CWinPingDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      reinterpret_cast<CWinPingDlg*>(lParam)->OnInit(window);
      return TRUE;
    case kKitPaintMessage:
      if (self != nullptr) self->Paint(reinterpret_cast<HDC>(wParam));
      return TRUE;
    // Either message id takes one entry from the front of the queue, so entries are handled in
    // queue order. A message with nothing waiting does nothing.
    case kLineMessage:
    case kEndMessage:
      if (self == nullptr) return TRUE;
      if (const auto e = self->m_report->Take()) {
        if (e->end) {
          self->OnEnd(e->result);
        } else {
          self->OnLine(e->kind, e->text);
        }
      }
      return TRUE;
    case WM_TIMER:
      // Each tick moves the square along the line. Only the line's band, grown by the square's
      // size above and below, is redrawn.
      if (self != nullptr && wParam == kAnimationTimer) {
        const RECT line = self->AnimationLine();
        self->m_animation = NextPingAnimation(self->m_animation, line.left, line.right);
        RECT dirty = line;
        InflateRect(&dirty, 0, KitScale(window, kSquare));
        InvalidateRect(window, &dirty, FALSE);
      }
      return TRUE;
    case WM_COMMAND:
      if (self == nullptr) return FALSE;
      switch (LOWORD(wParam)) {
        case kStart:
        case IDOK:  // Enter starts, as the default button
          self->OnStart();
          return TRUE;
        case kStop:
          self->OnStop();
          return TRUE;
        case kContinue:
          self->OnContinue();
          return TRUE;
        case kClose:
          self->OnClose();
          return TRUE;
        default:
          return FALSE;
      }
    case WM_DESTROY:
      // After this, the worker's reports are no longer posted to the destroyed window.
      if (self != nullptr) self->m_report->SetWindow(nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace tarvox::win32
