/*
 * Turns a static control into a hyperlink by subclassing it. AttachKitLink allocates a LinkState,
 * stores it both as a window property, so the free functions find it through stateOf, and as
 * subclass data for linkProc; it also creates a tooltip and resends the current font so the link
 * holds its own copy. linkProc tracks hover, press and focus, reports clicks to the parent as
 * STN_CLICKED and frees the state at WM_NCDESTROY. Colours and cursor are process-wide settings
 * behind a mutex; KitLinkTextColor combines them with a link's state. OpenKitLink resolves the
 * built-in page to a file, calls the caller's opener and marks the link visited.
 */
#include "frontend/win32/kit/kitlink.h"

#include <commctrl.h>

#include <mutex>
#include <string_view>

#include "core/builtinpage.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/windows/widetext.h"
#include "frontend/win32/kit/windowtext.h"

namespace tarvox::win32 {
namespace {

// Must be the same in SetWindowSubclass and RemoveWindowSubclass.
constexpr UINT_PTR kLinkSubclassId = 0x6c696e6b;  // "link"
// The link's state, found from its window (the subclass keeps it too).
constexpr wchar_t kLinkProperty[] = L"TarvoxKitLink";
// The built-in page in the program's resources (RT_HTML).
constexpr int kBuiltInPageResource = 404;

struct LinkSettings {
  std::mutex mutex;
  KitLinkColors colors;
  HCURSOR cursor = nullptr;
};

LinkSettings& linkSettings() {
  static LinkSettings settings;
  return settings;
}

// One per attached control, owned by the subclass and deleted at WM_NCDESTROY; color, when set,
// wins over every state colour.
struct LinkState {
  unsigned style = kHyperLinkStyle;
  std::optional<COLORREF> color;
  bool hover = false;
  bool active = false;
  bool visited = false;
  HFONT font = nullptr;  // the link's own copy
  HWND tip = nullptr;
  // The tooltip is handed a pointer into this string, so it must outlive the tool.
  std::wstring tipText;
};

LinkState* stateOf(HWND control) {
  return control != nullptr ? static_cast<LinkState*>(GetPropW(control, kLinkProperty)) : nullptr;
}

// A copy of `base` (or of the system's GUI font), underlined by the style.
HFONT copyFont(HFONT base, bool underline) {
  // Falls back to DEFAULT_GUI_FONT when there is no base font or it cannot be read.
  LOGFONTW lf{};
  if (base == nullptr || GetObjectW(base, sizeof lf, &lf) == 0)
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf);
  lf.lfUnderline = underline ? TRUE : FALSE;
  return CreateFontIndirectW(&lf);
}

// The new copy is made before the old font is deleted because base may be s.font itself, as
// hoverUnderline passes it.
void setLinkFont(HWND link, LinkState& s, HFONT base, BOOL redraw) {
  HFONT old = s.font;
  s.font = copyFont(base, (s.style & kLinkUnderline) != 0);
  // Straight to the static, past linkProc, so this does not recurse into setLinkFont.
  DefSubclassProc(link, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), redraw);
  if (old != nullptr) DeleteObject(old);
}

// Resizes the control so its client area fits the text: the border is window size minus client
// size, so text 80 wide in a window 84 wide with an 80-wide client gives w = 84.
void sizeToText(HWND link, const LinkState& s) {
  const std::wstring text = WindowTextOf(link);
  SIZE extent{};
  HDC dc = GetDC(link);
  HGDIOBJ old = SelectObject(dc, s.font);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(link, dc);
  RECT window{};
  RECT client{};
  GetWindowRect(link, &window);
  GetClientRect(link, &client);
  // Screen coordinates to the parent's client coordinates, as SetWindowPos needs for a child.
  MapWindowPoints(nullptr, GetParent(link), reinterpret_cast<POINT*>(&window), 2);
  const int w = extent.cx + (window.right - window.left) - client.right;
  const int h = extent.cy + (window.bottom - window.top) - client.bottom;
  const LONG_PTR style = GetWindowLongPtrW(link, GWL_STYLE);
  // Centred texts keep their centre, right-aligned ones their right edge.
  int x = window.left;
  // A centred link 120 wide shrinking to 84 moves right by 18 to keep its centre.
  if ((style & SS_TYPEMASK) == SS_CENTER) x = window.left + (window.right - window.left - w) / 2;
  if ((style & SS_TYPEMASK) == SS_RIGHT) x = window.right - w;
  int y = window.top;
  if ((style & SS_CENTERIMAGE) != 0) y = window.top + (window.bottom - window.top - h) / 2;
  SetWindowPos(link, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The link's one tool: its whole client area.
TTTOOLINFOW toolOf(HWND link, wchar_t* text) {
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  tool.hwnd = link;
  // The same hwnd and id 1 in every tooltip message, so they all address the one tool.
  tool.uId = 1;
  tool.lpszText = text;
  GetClientRect(link, &tool.rect);
  return tool;
}

void fitTipToLink(HWND link, const LinkState& s) {
  if (s.tip == nullptr) return;
  TTTOOLINFOW tool = toolOf(link, nullptr);
  SendMessageW(s.tip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Adds the underline once the pointer has been over a link that asks so;
// it stays afterwards.
void hoverUnderline(HWND link, LinkState& s) {
  // Once added, the underline bit is in the style, so later calls return here; that is why it
  // stays.
  if ((s.style & kLinkHoverUnderline) == 0 || (s.style & kLinkUnderline) != 0) return;
  s.style |= kLinkUnderline;
  setLinkFont(link, s, s.font, TRUE);
}

void clicked(HWND link) {
  // The same notification a static with SS_NOTIFY sends, so the parent handles a link like any
  // clickable static.
  SendMessageW(GetParent(link), WM_COMMAND,
               MAKEWPARAM(static_cast<UINT>(GetDlgCtrlID(link)), STN_CLICKED),
               reinterpret_cast<LPARAM>(link));
}

LRESULT CALLBACK linkProc(HWND link, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                          DWORD_PTR data) {
  auto& s = *reinterpret_cast<LinkState*>(data);
  switch (message) {
    case WM_NCHITTEST:
      // The whole control takes the pointer.
      return HTCLIENT;
    case WM_SETCURSOR:
      if ((s.style & kLinkNoHandCursor) != 0) break;
      SetCursor(GetKitLinkCursor());
      return TRUE;
    case WM_SETFONT: {
      setLinkFont(link, s, reinterpret_cast<HFONT>(wParam), LOWORD(lParam));
      if ((s.style & kLinkSizeToText) != 0) sizeToText(link, s);
      return 0;
    }
    case WM_SETTEXT: {
      const LRESULT r = DefSubclassProc(link, message, wParam, lParam);
      if ((s.style & kLinkSizeToText) != 0) sizeToText(link, s);
      return r;
    }
    case WM_SIZE:
      fitTipToLink(link, s);
      break;
    case WM_MOUSEMOVE: {
      // Signed so a captured pointer left of or above the control gives negative coordinates and
      // fails PtInRect.
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT client{};
      GetClientRect(link, &client);
      // The first move sets hover and captures the mouse, so leaving shows up as a move outside
      // the client area.
      if (!s.hover) {
        s.hover = true;
        hoverUnderline(link, s);
        InvalidateRect(link, nullptr, TRUE);
        SetCapture(link);
      } else if (!PtInRect(&client, p)) {
        s.hover = false;
        ReleaseCapture();
        hoverUnderline(link, s);
        InvalidateRect(link, nullptr, TRUE);
      }
      break;
    }
    // Capture taken by another window ends the hover; a release by this code has already cleared
    // it.
    case WM_CAPTURECHANGED:
      if (s.hover && reinterpret_cast<HWND>(lParam) != link) {
        s.hover = false;
        InvalidateRect(link, nullptr, TRUE);
      }
      break;
    case WM_LBUTTONDOWN:
      if ((s.style & kLinkTakeFocus) != 0) SetFocus(link);
      s.active = true;
      InvalidateRect(link, nullptr, TRUE);
      if ((s.style & kLinkOpenOnPress) != 0) clicked(link);
      // Not to the static: it would report the click on the press.
      return 0;
    case WM_LBUTTONUP: {
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      RECT client{};
      GetClientRect(link, &client);
      // Only a press that began on the link and ends inside it counts; with open-on-press the
      // click was already reported on the press.
      if (s.active && (s.style & kLinkOpenOnPress) == 0 && PtInRect(&client, p)) clicked(link);
      return 0;
    }
    // Swallowed so a quick second press gives no extra notification.
    case WM_LBUTTONDBLCLK:
      return 0;
    case WM_GETDLGCODE:
      // The dialog then passes keystrokes on, which lets space act as a click.
      return DLGC_WANTCHARS;
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) {
        clicked(link);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      s.active = true;
      InvalidateRect(link, nullptr, TRUE);
      break;
    case WM_KILLFOCUS:
      s.active = false;
      s.hover = false;
      InvalidateRect(link, nullptr, TRUE);
      break;
    case WM_NCDESTROY: {
      // The subclass and property go first so nothing reaches this state during destruction; the
      // font is deleted only after the static is gone, since it may still hold it.
      RemoveWindowSubclass(link, linkProc, kLinkSubclassId);
      RemovePropW(link, kLinkProperty);
      if (s.tip != nullptr) DestroyWindow(s.tip);
      const LRESULT r = DefSubclassProc(link, message, wParam, lParam);
      if (s.font != nullptr) DeleteObject(s.font);
      delete &s;
      return r;
    }
    default:
      break;
  }
  return DefSubclassProc(link, message, wParam, lParam);
}

bool writeWholeFile(const std::wstring& path, const void* bytes, DWORD size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  CloseHandle(file);
  return ok;
}

bool fileHolds(const std::wstring& path, std::string_view bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // One byte more than expected, so a longer file reads more and fails the compare: expecting 10,
  // a 12-byte file reads 11.
  std::string content(bytes.size() + 1, '\0');
  DWORD read = 0;
  const bool ok = ReadFile(file, content.data(), static_cast<DWORD>(content.size()), &read, nullptr);
  CloseHandle(file);
  return ok && std::string_view(content.data(), read) == bytes;
}

}  // namespace

void SetKitLinkColors(const KitLinkColors& colors) {
  LinkSettings& settings = linkSettings();
  std::scoped_lock lock(settings.mutex);
  settings.colors = colors;
}

KitLinkColors GetKitLinkColors() {
  LinkSettings& settings = linkSettings();
  std::scoped_lock lock(settings.mutex);
  return settings.colors;
}

void SetKitLinkCursor(HCURSOR cursor) {
  LinkSettings& settings = linkSettings();
  std::scoped_lock lock(settings.mutex);
  settings.cursor = cursor;
}

HCURSOR GetKitLinkCursor() {
  LinkSettings& settings = linkSettings();
  std::scoped_lock lock(settings.mutex);
  // The system hand cursor when none has been set.
  return settings.cursor != nullptr ? settings.cursor : LoadCursorW(nullptr, IDC_HAND);
}

void AttachKitLink(HWND control, const KitLinkOptions& options) {
  // Null or already attached does nothing, so a second call neither replaces nor leaks the state.
  if (control == nullptr || stateOf(control) != nullptr) return;
  auto* s = new LinkState;
  s->style = options.style;
  s->color = options.color;
  SetWindowLongPtrW(control, GWL_STYLE, GetWindowLongPtrW(control, GWL_STYLE) | SS_NOTIFY);
  SetPropW(control, kLinkProperty, s);
  SetWindowSubclass(control, linkProc, kLinkSubclassId, reinterpret_cast<DWORD_PTR>(s));
  // Owned by the link's parent and destroyed with the link at WM_NCDESTROY.
  s->tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                           WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, GetParent(control), nullptr, nullptr,
                           nullptr);
  if (s->tip != nullptr) {
    // TTF_SUBCLASS lets the tooltip watch the link's mouse messages itself; the text starts empty.
    TTTOOLINFOW tool = toolOf(control, s->tipText.data());
    tool.uFlags = TTF_SUBCLASS;
    SendMessageW(s->tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
  // The font it has now, copied and sized for.
  SendMessageW(control, WM_SETFONT, static_cast<WPARAM>(SendMessageW(control, WM_GETFONT, 0, 0)),
               FALSE);
}

bool IsKitLink(HWND control) { return stateOf(control) != nullptr; }

void SetKitLinkTip(HWND control, const std::string& utf8) {
  LinkState* s = stateOf(control);
  if (s == nullptr) return;
  s->tipText = Widen(utf8);
  if (s->tip == nullptr) return;
  TTTOOLINFOW tool = toolOf(control, s->tipText.data());
  SendMessageW(s->tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

std::string KitLinkTip(HWND control) {
  const LinkState* s = stateOf(control);
  if (s == nullptr || s->tip == nullptr) return {};
  wchar_t text[512] = {};
  TTTOOLINFOW tool = toolOf(control, text);
  // Text longer than the 512-character buffer comes back cut short.
  SendMessageW(s->tip, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
  return Narrow(text);
}

std::optional<COLORREF> KitLinkTextColor(HWND control) {
  const LinkState* s = stateOf(control);
  if (s == nullptr) return std::nullopt;
  // Order: fixed colour, hover if the style asks, active unless the style forbids, visited, then
  // the plain link colour.
  if (s->color) return s->color;
  const KitLinkColors colors = GetKitLinkColors();
  if (s->hover && (s->style & kLinkHoverColor) != 0) return colors.hover;
  if (s->active && (s->style & kLinkNoActiveColor) == 0) return colors.active;
  if (s->visited) return colors.visited;
  return colors.link;
}

bool KitLinkVisited(HWND control) {
  const LinkState* s = stateOf(control);
  return s != nullptr && s->visited;
}

bool KitLinkHovering(HWND control) {
  const LinkState* s = stateOf(control);
  return s != nullptr && s->hover;
}

// dataDir is joined to the file name with no separator added, so it must end with one.
std::string BuiltInPagePath() {
  const std::string dir = GetAppPaths().dataDir;
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(kBuiltInPageResource), RT_HTML);
  HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
  const void* page = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (dir.empty() || page == nullptr) {
    WriteLog(0, kLogError, "BuiltInPagePath: %s", dir.empty() ? "no data folder" : "page missing");
    return {};
  }
  const DWORD size = SizeofResource(nullptr, found);
  const std::string path = dir + "404.html";
  const std::wstring widePath = Widen(path);
  // Rewritten whenever it differs, so the file always shows this build's page.
  if (!fileHolds(widePath, std::string_view(static_cast<const char*>(page), size)) &&
      !writeWholeFile(widePath, page, size)) {
    WriteLog(0, kLogError, "BuiltInPagePath: cannot write %s", path.c_str());
    return {};
  }
  return path;
}

bool OpenKitLink(HWND control, const std::string& url,
                 const std::function<bool(const std::string&)>& open) {
  if (url.empty()) return false;
  const std::string target = url == kBuiltInPageLink ? BuiltInPagePath() : url;
  // On failure it beeps, and the link does not become visited.
  if (target.empty() || !open || !open(target)) {
    MessageBeep(MB_ICONWARNING);
    return false;
  }
  if (LinkState* s = stateOf(control); s != nullptr) {
    s->visited = true;
    InvalidateRect(control, nullptr, TRUE);
  }
  return true;
}

}  // namespace tarvox::win32
