/*
 * Decides which of three looks each owner-drawn button of a kit window gets, and paints it. A
 * process-wide table, filled once with built-in groups per dialog id and guarded by a mutex,
 * answers KitButtonLookOf; SetKitButtonGroup replaces one group of a dialog in that table.
 * DrawKitButton takes the look, asks KitButtonFill for the face colour, paints a rounded GDI+ face
 * or a flat GDI fill, then the caption. Lookup tries the first group, then the second, then flat,
 * so an id listed twice gets the earlier look.
 */
#include "frontend/win32/kit/kitbutton.h"

#include "frontend/win32/kit/gdiplus.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/shared/messageboxrules.h"
#include "frontend/win32/kit/kitimages.h"
#include "frontend/win32/kit/skindialog.h"
#include "frontend/win32/kit/windowtext.h"

namespace tarvox::win32 {

namespace {

// The control ids of one dialog per look: first is the orange rounded look, second the blue one,
// flat the main window's plain fill.
struct Groups {
  std::vector<int> first;
  std::vector<int> second;
  std::vector<int> flat;
};

// The groups of every kit window, by dialog id.
std::map<int, Groups> builtInGroups() {
  std::map<int, Groups> g;
  g[101] = {{1}, {}, {}};                      // about box
  g[3201] = {{1}, {}, {}};                     // account information
  g[201] = {{1}, {2}, {}};                     // update window
  g[132] = {{1}, {2}, {}};                     // settings
  // Start, reset network and reset binding are orange; automatic IP and random MAC are blue,
  // matching the ids in CDetectDlg.
  g[301] = {{1, 1090, 1093}, {1042, 1092}, {}};  // fault detection
  g[302] = {{2003, 2009}, {2}, {}};              // ping tool
  // The message box takes its groups from the shared rules, so both front ends agree on them.
  g[202] = {{kMessageBoxFirstGroup.begin(), kMessageBoxFirstGroup.end()},
            {kMessageBoxSecondGroup.begin(), kMessageBoxSecondGroup.end()},
            {}};
  g[102] = {{1}, {1097}, {1001, 1003, 1004, 1005}};  // main window
  return g;
}

struct GroupTable {
  std::mutex mutex;
  // Built on the first call to table(); a function-local static is initialised once even when
  // threads race to it.
  std::map<int, Groups> groups = builtInGroups();
};

GroupTable& table() {
  static GroupTable t;
  return t;
}

bool contains(const std::vector<int>& ids, int id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

struct Colors {
  COLORREF normal, pressed, disabled;
};
constexpr Colors kFirstColors{RGB(255, 167, 15), RGB(230, 130, 0), RGB(222, 184, 135)};
constexpr Colors kSecondColors{RGB(102, 188, 255), RGB(62, 152, 221), RGB(173, 216, 230)};
constexpr COLORREF kFlatFill = RGB(255, 243, 191);
constexpr COLORREF kFlatText = RGB(102, 102, 102);
// Unscaled pixels; KitScale converts them for the button's display.
constexpr int kCornerDiameter = 17;
constexpr int kPressedShift = 2;

Gdiplus::Color toColor(COLORREF c) {
  return Gdiplus::Color(255, GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

KitButtonLook KitButtonLookOf(int dialogId, int controlId) {
  GroupTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const auto found = t.groups.find(dialogId);
  // An unknown dialog gives None, and DrawKitButton then paints nothing.
  if (found == t.groups.end()) return KitButtonLook::None;
  if (contains(found->second.first, controlId)) return KitButtonLook::First;
  if (contains(found->second.second, controlId)) return KitButtonLook::Second;
  if (contains(found->second.flat, controlId)) return KitButtonLook::Flat;
  return KitButtonLook::None;
}

bool SetKitButtonGroup(int dialogId, KitButtonLook group, std::span<const int> ids) {
  // Checked before locking, so a rejected list leaves the table untouched.
  if (ids.empty() || ids.size() > 5) return false;
  GroupTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  // operator[] adds an empty entry for a dialog without built-in groups; only the chosen group is
  // replaced and the other two stay.
  Groups& g = t.groups[dialogId];
  switch (group) {
    case KitButtonLook::First:
      g.first.assign(ids.begin(), ids.end());
      return true;
    case KitButtonLook::Second:
      g.second.assign(ids.begin(), ids.end());
      return true;
    case KitButtonLook::Flat:
      g.flat.assign(ids.begin(), ids.end());
      return true;
    // An entry created here for None is empty, so it looks up as None just as a missing one does.
    case KitButtonLook::None:
      break;
  }
  return false;
}

COLORREF KitButtonFill(KitButtonLook look, bool pressed, bool enabled) {
  Colors colors{};
  switch (look) {
    case KitButtonLook::First:
      colors = kFirstColors;
      break;
    case KitButtonLook::Second:
      colors = kSecondColors;
      break;
    case KitButtonLook::Flat:
      return kFlatFill;
    case KitButtonLook::None:
      return RGB(255, 255, 255);
  }
  // Pressed is tested first: a First button pressed while disabled gets RGB(230, 130, 0), not the
  // disabled shade.
  if (pressed) return colors.pressed;
  if (!enabled) return colors.disabled;
  return colors.normal;
}

bool DrawKitButton(const DRAWITEMSTRUCT& item, KitButtonLook look) {
  if (look == KitButtonLook::None) return false;
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const bool enabled = (item.itemState & ODS_DISABLED) == 0;
  HDC dc = item.hDC;
  RECT face = item.rcItem;
  // The face is shrunk by the system edge width on each side; the white fill below still covers
  // the whole item.
  InflateRect(&face, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));

  // The parent's white shows around the rounded corners.
  FillRect(dc, &item.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const COLORREF fill = KitButtonFill(look, pressed, enabled);
  if (look == KitButtonLook::Flat) {
    HBRUSH brush = CreateSolidBrush(fill);
    FillRect(dc, &face, brush);
    DeleteObject(brush);
  } else if (StartGdiplus()) {
    Gdiplus::Graphics g(dc);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    // The half-pixel offset and one pixel less width keep the 1-pixel outline inside the face: a
    // face 100 wide starts at 0.5 and is 99 wide.
    const auto left = static_cast<Gdiplus::REAL>(face.left) + 0.5f;
    const auto top = static_cast<Gdiplus::REAL>(face.top) + 0.5f;
    const auto width = static_cast<Gdiplus::REAL>(face.right - face.left) - 1.0f;
    const auto height = static_cast<Gdiplus::REAL>(face.bottom - face.top) - 1.0f;
    // Clamped to width and height so the arcs fit: a face 14 high gets d = 14 and semicircular
    // ends.
    const auto d = std::min(
        {static_cast<Gdiplus::REAL>(KitScale(item.hwndItem, kCornerDiameter)), width, height});
    Gdiplus::GraphicsPath path;
    // Four quarter arcs clockwise from the top-left corner; CloseFigure joins them with the
    // straight edges.
    path.AddArc(left, top, d, d, 180, 90);
    path.AddArc(left + width - d, top, d, d, 270, 90);
    path.AddArc(left + width - d, top + height - d, d, d, 0, 90);
    path.AddArc(left, top + height - d, d, d, 90, 90);
    path.CloseFigure();
    Gdiplus::SolidBrush brush(toColor(fill));
    g.FillPath(&brush, &path);
    Gdiplus::Pen outline(Gdiplus::Color(255, 255, 255, 255), 1.0f);
    g.DrawPath(&outline, &path);
  }

  const std::wstring text = WindowTextOf(item.hwndItem);
  const int length = static_cast<int>(text.size());
  if (length > 0) {
    RECT textRect = face;
    if (pressed) {
      const int shift = KitScale(item.hwndItem, kPressedShift);
      OffsetRect(&textRect, shift, shift);
    }
    // Drawn in the button's own font; the old font goes back into the DC afterwards.
    HGDIOBJ oldFont =
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    constexpr UINT kFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    if (!enabled) {
      // Embossed, as the system draws disabled text.
      RECT light = textRect;
      // A white copy one pixel down and right, then the grey text over it at the normal place.
      OffsetRect(&light, 1, 1);
      SetTextColor(dc, RGB(255, 255, 255));
      DrawTextW(dc, text.c_str(), length, &light, kFlags);
      SetTextColor(dc, RGB(128, 128, 128));
    } else {
      SetTextColor(dc, look == KitButtonLook::Flat ? kFlatText : RGB(255, 255, 255));
    }
    DrawTextW(dc, text.c_str(), length, &textRect, kFlags);
    SelectObject(dc, oldFont);
  }
  return true;
}

}  // namespace tarvox::win32
