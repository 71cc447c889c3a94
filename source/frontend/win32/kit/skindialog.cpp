/*
 * Gives dialogs the kit's look by subclassing them. ApplyKitLook loads the title-band and
 * caption-button images into a heap KitWindow, moves the child controls below the band, refonts
 * and translates them, strips the system frame and grows the window to hold the drawn frame. It
 * then hands the KitWindow to kitProc as subclass data, which owns it until WM_NCDESTROY. kitProc
 * paints off-screen, makes the band a drag area, tracks hover and press on the caption slots and
 * runs a slot's command on release. KitScale and KitFont turn 96-DPI layout values into device
 * pixels and shared fonts. MakeKitAutoComplete links a combo's edit and box subclasses through a
 * window property.
 */
#include "frontend/win32/kit/skindialog.h"

#include <commctrl.h>
#include "frontend/win32/kit/gdiplus.h"

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "core/catalogue.h"
#include "core/windows/widetext.h"
#include "frontend/win32/kit/kitbutton.h"
#include "frontend/win32/kit/kitimages.h"
#include "frontend/win32/kit/kitlink.h"
#include "frontend/win32/kit/windowtext.h"

namespace tarvox::win32 {

namespace {

// Solid colour filled along the side and bottom borders beside the title images.
constexpr COLORREF kBandColor = RGB(255, 226, 109);
constexpr COLORREF kTitleTextColor = RGB(255, 255, 255);
constexpr int kDialogFontHeight = 12;
constexpr int kCaptionFontHeight = 20;
constexpr int kCaptionTextLeft = 9;
constexpr int kCaptionTextLeftWithIcon = 25;
constexpr int kCaptionTextTop = 5;
constexpr int kCaptionTextBottom = 35;
constexpr UINT_PTR kSubclassId = 0x6b6974;  // "kit"
// Sentinel outside 0..3 meaning no slot is hovered or pressed.
constexpr int kNoHotSlot = 255;

// Slots in their fixed order: close, minimize, menu, refresh.
constexpr int kSlotCount = 4;
struct CaptionSlot {
  KitImage image;
  unsigned maskBit;
  int rightFromEdge;  // left and right edges, measured from the window's right
  int leftFromEdge;
};
// Close is 36 layout pixels wide and each other slot 29; for example, minimize spans from 65 to 36
// pixels left of the right edge.
constexpr std::array<CaptionSlot, kSlotCount> kSlots = {{
    {KitImage::BtClose, kKitCaptionClose, 0, 36},
    {KitImage::BtMin, kKitCaptionMinimize, 36, 65},
    {KitImage::BtMax, kKitCaptionMenu, 65, 94},
    {KitImage::BtRestore, kKitCaptionRefresh, 94, 123},
}};

// Also the column of the slot's image that is drawn: each button image holds four equal columns
// side by side.
enum SlotState : int { kNormal = 0, kHover = 1, kPressed = 2 };

// One per skinned window, created by ApplyKitLook and owned by kitProc as subclass data until
// WM_NCDESTROY deletes it.
struct KitWindow {
  int dialogId = 0;
  KitFrameOptions options;
  std::unique_ptr<Gdiplus::Bitmap> titleL, titleM, titleMSpe, titleR;
  std::array<std::unique_ptr<Gdiplus::Bitmap>, kSlotCount> buttons;
  // Each slot's SlotState; through makeHot and resetSlots at most one slot, the hot one, is not
  // normal.
  std::array<int, kSlotCount> state{};
  int hot = kNoHotSlot;
  // pressing holds from a button-down on a slot, with the mouse captured, until release or lost
  // capture; tracking holds while a WM_MOUSELEAVE request is armed.
  bool pressing = false;
  bool tracking = false;
};

int dpiOf(HWND window) {
  // Without a window, or when the system reports 0, 96 DPI is assumed, so KitScale returns layout
  // values unchanged.
  const UINT dpi = window != nullptr ? GetDpiForWindow(window) : 0;
  return dpi != 0 ? static_cast<int>(dpi) : 96;
}

// ---- Fonts ----

int CALLBACK noteFace(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  // Returning 0 stops the enumeration at the first face found.
  return 0;
}

bool faceInstalled(const wchar_t* face) {
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(query.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &query, noteFace, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

const wchar_t* kitFace() {
  // "微软雅黑", else the CJK face Wine's hosts carry, else the dialog face
  // the system links Chinese glyphs to.
  static const wchar_t* face = [] {
    for (const wchar_t* candidate :
         {L"\u5fae\u8f6f\u96c5\u9ed1", L"Microsoft YaHei", L"WenQuanYi Micro Hei"}) {
      if (faceInstalled(candidate)) return candidate;
    }
    return L"MS Shell Dlg 2";
  }();
  return face;
}

// ---- Frame ----

RECT slotRect(HWND window, int slot) {
  // Edges are measured from the client's right, so the slots stay right-aligned on resize; for
  // example, at 96 DPI in a 400-wide client, slot 1 covers x 335 to 364 and y 1 to 32.
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right;
  const CaptionSlot& place = kSlots[static_cast<size_t>(slot)];
  return RECT{w - KitScale(window, place.leftFromEdge), KitScale(window, 1),
              w - KitScale(window, place.rightFromEdge), KitScale(window, 32)};
}

// A slot takes part only when its image was loaded, which needs its bit in captionMask.
bool takesPart(const KitWindow& kit, int slot) {
  return kit.buttons[static_cast<size_t>(slot)] != nullptr;
}

int hitSlot(const KitWindow& kit, HWND window, POINT p) {
  if (!kit.options.titleBand) return -1;
  for (int i = 0; i < kSlotCount; ++i) {
    const RECT r = slotRect(window, i);
    if (takesPart(kit, i) && PtInRect(&r, p)) return i;
  }
  return -1;
}

// Only the band is invalidated, without erase, since slot highlights change nothing below it.
void repaintBand(HWND window) {
  RECT band{};
  GetClientRect(window, &band);
  band.bottom = KitScale(window, kKitTitleBandHeight);
  InvalidateRect(window, &band, FALSE);
}

void resetSlots(KitWindow& kit) {
  kit.state.fill(kNormal);
  kit.hot = kNoHotSlot;
}

// The previous hot slot goes back to normal first, so only one slot is drawn highlighted.
void makeHot(KitWindow& kit, int slot, int state) {
  if (kit.hot != kNoHotSlot) kit.state[static_cast<size_t>(kit.hot)] = kNormal;
  kit.hot = slot;
  kit.state[static_cast<size_t>(slot)] = state;
}

void drawImage(Gdiplus::Graphics& g, Gdiplus::Bitmap* image, int x, int y, int w, int h) {
  if (image == nullptr) return;
  g.DrawImage(image, Gdiplus::Rect(x, y, w, h), 0, 0, static_cast<INT>(image->GetWidth()),
              static_cast<INT>(image->GetHeight()), Gdiplus::UnitPixel);
}

void paintWindow(HWND window, KitWindow& kit, HDC target) {
  RECT client{};
  GetClientRect(window, &client);
  const int w = client.right;
  const int h = client.bottom;
  if (w <= 0 || h <= 0) return;
  // Composed off-screen and copied in one step, so repainting never flickers.
  HDC dc = CreateCompatibleDC(target);
  HBITMAP surface = CreateCompatibleBitmap(target, w, h);
  HGDIOBJ oldSurface = SelectObject(dc, surface);
  FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

  // The band is drawn only when the left image loaded and GDI+ is running; otherwise the window is
  // plain white.
  if (kit.options.titleBand && kit.titleL != nullptr && StartGdiplus()) {
    Gdiplus::Graphics g(dc);
    g.SetInterpolationMode(Gdiplus::InterpolationModeNearestNeighbor);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    const int band = KitScale(window, kKitTitleBandHeight);
    const int border = KitScale(window, kKitBorderWidth);
    const auto scaledWidth = [&](Gdiplus::Bitmap* image) {
      return KitScale(window, static_cast<int>(image->GetWidth()));
    };
    const int leftWidth = scaledWidth(kit.titleL.get());
    drawImage(g, kit.titleL.get(), 0, 0, leftWidth, band);
    if (kit.titleM != nullptr) {
      // The middle image is tiled from the left image's end to the right edge; max(1, …) keeps the
      // loop advancing even for a zero-width image.
      const int step = std::max(1, scaledWidth(kit.titleM.get()));
      for (int x = leftWidth; x < w; x += step) drawImage(g, kit.titleM.get(), x, 0, step, band);
    }
    if (kit.titleMSpe != nullptr) {
      const int sw = scaledWidth(kit.titleMSpe.get());
      // Centred over the whole width, after the tiles, so it covers them.
      drawImage(g, kit.titleMSpe.get(), (w - sw) / 2, 0, sw, band);
    }
    // The right end sits three pixels past the edge, so the band shows one
    // colour to its last column.
    if (kit.titleR != nullptr) {
      const int rw = scaledWidth(kit.titleR.get());
      drawImage(g, kit.titleR.get(), w - rw + KitScale(window, 3), 0, rw, band);
    }

    // The left border is always filled; the bottom border only when the middle image loaded and
    // the right border only when the right image did.
    HBRUSH bandBrush = CreateSolidBrush(kBandColor);
    const RECT left{0, band, border, h};
    FillRect(dc, &left, bandBrush);
    if (kit.titleM != nullptr) {
      const RECT bottom{0, h - border, w, h};
      FillRect(dc, &bottom, bandBrush);
    }
    if (kit.titleR != nullptr) {
      const RECT right{w - border, band, w, h};
      FillRect(dc, &right, bandBrush);
    }
    DeleteObject(bandBrush);

    const bool drawIcon = (kit.options.captionMask & kKitCaptionIcon) != 0;
    // The small icon comes from the window and is drawn only when captionMask asks for it; with
    // it, the title starts 25 layout pixels from the left instead of 9.
    HICON icon = drawIcon ? reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0))
                          : nullptr;
    if (icon != nullptr) {
      DrawIconEx(dc, KitScale(window, 5), KitScale(window, 5), icon, KitScale(window, 16),
                 KitScale(window, 15), 0, nullptr, DI_NORMAL);
    }
    const std::wstring title = WindowTextOf(window);
    if (!title.empty()) {
      // The bold title font comes from KitFont's shared cache, so it is only deselected
      // afterwards, never deleted.
      HGDIOBJ oldFont = SelectObject(dc, KitFont(window, kCaptionFontHeight, FW_BOLD));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, kTitleTextColor);
      RECT text{KitScale(window, icon != nullptr ? kCaptionTextLeftWithIcon : kCaptionTextLeft),
                KitScale(window, kCaptionTextTop), w, KitScale(window, kCaptionTextBottom)};
      DrawTextW(dc, title.c_str(), static_cast<int>(title.size()), &text, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, oldFont);
    }

    for (int i = 0; i < kSlotCount; ++i) {
      Gdiplus::Bitmap* image = kit.buttons[static_cast<size_t>(i)].get();
      if (image == nullptr) continue;
      const RECT r = slotRect(window, i);
      // The slot's state picks one of four equal columns: a 116-pixel-wide image gives 29-pixel
      // slices, and hover draws source x 29 to 58, stretched into the slot's rectangle.
      const INT slice = static_cast<INT>(image->GetWidth() / 4);
      g.DrawImage(image, Gdiplus::Rect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                  kit.state[static_cast<size_t>(i)] * slice, 0, slice,
                  static_cast<INT>(image->GetHeight()), Gdiplus::UnitPixel);
    }
  }

  // The window draws its own content onto the same off-screen surface through kKitPaintMessage
  // (wParam the memory DC, lParam the client rectangle) before the single copy to the screen.
  SendMessageW(window, kKitPaintMessage, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(&client));
  BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  // The old bitmap is selected back before the surface is deleted, as GDI requires.
  SelectObject(dc, oldSurface);
  DeleteObject(surface);
  DeleteDC(dc);
}

void runSlotCommand(HWND window, int slot) {
  POINT p{};
  GetCursorPos(&p);
  const LPARAM at = MAKELPARAM(p.x, p.y);
  // Slot 0 closes, 1 minimizes, 2 sends SC_KEYMENU and 3 sends SC_TASKLIST, the system commands
  // carrying the cursor's screen position.
  switch (slot) {
    case 0:
      // Close is posted rather than sent, so the window handles it after this mouse message
      // returns.
      PostMessageW(window, WM_CLOSE, 0, 0);
      break;
    case 1:
      SendMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, at);
      break;
    case 2:
      SendMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, at);
      break;
    case 3:
      SendMessageW(window, WM_SYSCOMMAND, SC_TASKLIST, at);
      break;
    default:
      break;
  }
}

bool isClass(HWND control, const wchar_t* name) {
  // Class names are compared case-insensitively within a 32-character buffer.
  wchar_t cls[32] = {};
  GetClassNameW(control, cls, 32);
  return lstrcmpiW(cls, name) == 0;
}

// The controls' texts as written in the template are the catalogue's keys.
void translateText(HWND window) {
  const std::string written = WindowTextUtf8(window);
  // Empty texts are not looked up, and the text is reset only when the catalogue returns something
  // different.
  if (written.empty()) return;
  const std::string shown = CatalogText("TarvoxAssist", written.c_str());
  if (shown != written) SetWindowTextW(window, Widen(shown).c_str());
}

// Shared by setUpChild and refontChild: dx and dy move template controls below the band and inside
// the border.
struct ChildSetUp {
  HWND dialog;
  int dialogId;
  int dx;
  int dy;
  HFONT font;  // null: the controls keep theirs
};

BOOL CALLBACK setUpChild(HWND child, LPARAM data) {
  const auto& setUp = *reinterpret_cast<const ChildSetUp*>(data);
  if (GetParent(child) != setUp.dialog) return TRUE;  // only the dialog's own controls
  // Links keep the font their window gave them.
  const bool link = IsKitLink(child);
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, setUp.dialog, reinterpret_cast<POINT*>(&r), 2);
  // The control's place is read back in dialog client coordinates and moved by the frame's offset,
  // keeping its size.
  SetWindowPos(child, nullptr, r.left + setUp.dx, r.top + setUp.dy, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!link && setUp.font != nullptr)
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(setUp.font), FALSE);
  // Statics and buttons get their template text translated; controls of other classes keep theirs.
  if (isClass(child, L"Static") || isClass(child, L"Button")) translateText(child);
  if (isClass(child, L"Button")) {
    const int id = GetDlgCtrlID(child);
    const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
    const LONG_PTR type = style & BS_TYPEMASK;
    // Only plain push buttons that have a kit look become owner-drawn, and kitProc's WM_DRAWITEM
    // then paints them; check boxes and radio buttons keep their type.
    if (KitButtonLookOf(setUp.dialogId, id) != KitButtonLook::None &&
        (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
      SetWindowLongPtrW(child, GWL_STYLE, (style & ~LONG_PTR{BS_TYPEMASK}) | BS_OWNERDRAW);
    }
  }
  return TRUE;
}

BOOL CALLBACK refontChild(HWND child, LPARAM data) {
  const auto& setUp = *reinterpret_cast<const ChildSetUp*>(data);
  // Links keep their own font.
  if (GetParent(child) == setUp.dialog && !IsKitLink(child) && setUp.font != nullptr) {
    // TRUE makes each control redraw in its new font.
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(setUp.font), TRUE);
  }
  return TRUE;
}

LRESULT CALLBACK kitProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                         DWORD_PTR data) {
  // The KitWindow that ApplyKitLook attached, valid until WM_NCDESTROY deletes it.
  auto* kit = reinterpret_cast<KitWindow*>(data);
  switch (message) {
    case WM_ERASEBKGND:
      // Reports the background as erased, since WM_PAINT fills every pixel itself.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      // A hidden or minimized window is only validated, not drawn.
      if (IsWindowVisible(window) && !IsIconic(window)) paintWindow(window, *kit, dc);
      EndPaint(window, &ps);
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORMSGBOX:
      // Edits, lists and scroll bars get the white stock brush, which must never be deleted.
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // The window sets its own colours first; the kit's step decides the
      // background. A read-only edit asks as a static: it keeps its white field.
      DefSubclassProc(window, message, wParam, lParam);
      SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
      // A link's colour replaces the text colour the window chose; other controls keep theirs.
      if (const auto color = KitLinkTextColor(reinterpret_cast<HWND>(lParam)))
        SetTextColor(reinterpret_cast<HDC>(wParam), *color);
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (item != nullptr && item->CtlType == ODT_BUTTON) {
        const KitButtonLook look = KitButtonLookOf(kit->dialogId, static_cast<int>(item->CtlID));
        if (look != KitButtonLook::None) {
          DrawKitButton(*item, look);
          return TRUE;
        }
      }
      break;
    }
    case WM_NCHITTEST: {
      const LRESULT hit = DefSubclassProc(window, message, wParam, lParam);
      // Only points the system calls client area are reconsidered; borders and other hits pass
      // through.
      if (hit != HTCLIENT || !kit->options.titleBand) return hit;
      // Signed shorts, since screen positions left of or above the primary monitor are negative.
      POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(window, &p);
      // The band moves the window; the caption buttons stay buttons.
      if (p.y < KitScale(window, kKitTitleBandHeight) && hitSlot(*kit, window, p) < 0) {
        return HTCAPTION;
      }
      return hit;
    }
    case WM_MOUSEMOVE: {
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      const int slot = hitSlot(*kit, window, p);
      if (slot >= 0) {
        // Armed once per entry, so that leaving the window sends WM_MOUSELEAVE and the highlight
        // can be cleared.
        if (!kit->tracking) {
          TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, window, 0};
          kit->tracking = TrackMouseEvent(&track) != FALSE;
        }
        if (slot != kit->hot) {
          // Moving onto another slot while pressing marks that slot pressed.
          makeHot(*kit, slot, kit->pressing ? kPressed : kHover);
          repaintBand(window);
        }
        return 0;
      }
      // Off the slots the highlight is dropped, except while pressing, when the pressed slot stays
      // marked.
      if (kit->hot != kNoHotSlot && !kit->pressing) {
        resetSlots(*kit);
        repaintBand(window);
      }
      break;
    }
    case WM_MOUSELEAVE:
      kit->tracking = false;
      if (kit->hot != kNoHotSlot && !kit->pressing) {
        resetSlots(*kit);
        repaintBand(window);
      }
      break;
    case WM_LBUTTONDOWN: {
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      const int slot = hitSlot(*kit, window, p);
      if (slot >= 0) {
        makeHot(*kit, slot, kPressed);
        kit->pressing = true;
        // Capture keeps the button-up coming here even when the pointer is released outside the
        // window.
        SetCapture(window);
        repaintBand(window);
        return 0;
      }
      if (kit->hot != kNoHotSlot) {
        resetSlots(*kit);
        repaintBand(window);
      }
      break;
    }
    case WM_LBUTTONUP: {
      // A release that did not start on a slot, or whose capture was lost, passes through.
      if (!kit->pressing) break;
      kit->pressing = false;
      ReleaseCapture();
      const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      // The command belongs to the slot under the pointer at release; releasing away from every
      // slot runs none.
      const int slot = hitSlot(*kit, window, p);
      resetSlots(*kit);
      repaintBand(window);
      // The command last: it may end the window.
      if (slot >= 0) runSlotCommand(window, slot);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture cancels the press, so the next button-up passes through.
      kit->pressing = false;
      break;
    case WM_SETTEXT: {
      const LRESULT r = DefSubclassProc(window, message, wParam, lParam);
      // The kit draws the title, so a new window text needs the band repainted.
      repaintBand(window);
      return r;
    }
    case WM_SIZE:
      // The whole client is invalidated because the right-aligned slots, tiles and borders move
      // with the size.
      InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_DPICHANGED: {
      // The system scales the template's places; the kit's own fonts follow.
      const LRESULT r = DefSubclassProc(window, message, wParam, lParam);
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      // Fonts come again at the new DPI from KitFont's cache; windows that keep their own fonts
      // get none.
      ChildSetUp fonts{window, kit->dialogId, 0, 0,
                       kit->options.keepFonts ? nullptr : KitFont(window, kDialogFontHeight)};
      EnumChildWindows(window, refontChild, reinterpret_cast<LPARAM>(&fonts));
      InvalidateRect(window, nullptr, TRUE);
      return r;
    }
    case WM_NCDESTROY:
      // The last message the window gets: the subclass is removed and its KitWindow freed.
      RemoveWindowSubclass(window, kitProc, kSubclassId);
      delete kit;
      break;
    default:
      break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

void centreOnOwner(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  const int w = r.right - r.left;
  const int h = r.bottom - r.top;
  HWND owner = GetWindow(window, GW_OWNER);
  RECT area{};
  // Centres over the owner only when it is visible and not minimized; otherwise over the work area
  // of the window's monitor.
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) {
    GetWindowRect(owner, &area);
  } else {
    MONITORINFO info{sizeof(info), {}, {}, 0};
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &info);
    area = info.rcWork;
  }
  SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

constexpr UINT_PTR kCompleteSubclassId = 0x636f6d70;  // "comp"
// A combo-box property shared by both subclasses: 2 means the next change completes, 1 that it
// does not.
constexpr wchar_t kCompleteProperty[] = L"TarvoxKitComplete";

// The edit field of the box: a key sets the completion flag, except Delete
// and Backspace, which clear it.
LRESULT CALLBACK completeEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR combo) {
  if (message == WM_KEYDOWN) {
    // Set on key-down, before the edit changes its text and reports EN_CHANGE, so that change
    // knows whether to complete.
    const bool complete = wParam != VK_DELETE && wParam != VK_BACK;
    SetPropW(reinterpret_cast<HWND>(combo), kCompleteProperty,
             reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(complete ? 2 : 1)));
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(edit, completeEditProc, kCompleteSubclassId);
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

// The box itself: after its edit text changed, completes it when the flag is
// set. The typed part stays as typed; the completed rest is selected.
LRESULT CALLBACK completeComboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR, DWORD_PTR) {
  if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE &&
      reinterpret_cast<UINT_PTR>(GetPropW(combo, kCompleteProperty)) == 2) {
    // Cleared first, so the text and selection changes made below do not complete again.
    SetPropW(combo, kCompleteProperty, reinterpret_cast<HANDLE>(UINT_PTR{1}));
    const LRESULT r = DefSubclassProc(combo, message, wParam, lParam);
    const std::wstring typed = WindowTextOf(combo);
    const int n = static_cast<int>(typed.size());
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    // CB_FINDSTRING with -1 searches the whole list for the first item beginning with the typed
    // text, ignoring case; an empty text never completes.
    const LRESULT found =
        n > 0 ? SendMessageW(combo, CB_FINDSTRING, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(typed.c_str()))
              : CB_ERR;
    if (found == CB_ERR) {
      // With no match, the typed text and its selection are put back.
      SetWindowTextW(combo, typed.c_str());
      SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
    } else {
      // Selecting the item puts its text in the edit: typing "ab" against "abcd" shows "abcd" and,
      // with the caret at the end, selects "cd" (from 2 to the end).
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
      if (static_cast<int>(end) >= n || start == end) {
        SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(n, -1));
      } else {
        // A selection inside the typed text is kept as it was.
        SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
      }
    }
    return r;
  }
  if (message == WM_NCDESTROY) {
    RemovePropW(combo, kCompleteProperty);
    RemoveWindowSubclass(combo, completeComboProc, kCompleteSubclassId);
  }
  return DefSubclassProc(combo, message, wParam, lParam);
}

}  // namespace

void MakeKitAutoComplete(HWND combo) {
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  // Only a combo box with an edit field can complete; null and other windows are left alone.
  if (combo == nullptr || !GetComboBoxInfo(combo, &info) || info.hwndItem == nullptr) return;
  // Starts armed, so the first change completes.
  SetPropW(combo, kCompleteProperty, reinterpret_cast<HANDLE>(UINT_PTR{2}));
  // The edit's subclass receives the combo's handle as its data, to set the flag on it.
  SetWindowSubclass(info.hwndItem, completeEditProc, kCompleteSubclassId,
                    reinterpret_cast<DWORD_PTR>(combo));
  SetWindowSubclass(combo, completeComboProc, kCompleteSubclassId, 0);
}

void MakeKitLink(HWND control, COLORREF color, int pixelHeight) {
  if (control == nullptr) return;
  // The font is set before AttachKitLink, which copies the control's current font.
  SendMessageW(control, WM_SETFONT,
               reinterpret_cast<WPARAM>(KitFont(control, pixelHeight, FW_MEDIUM)), FALSE);
  AttachKitLink(control, {kHyperLinkStyle | kLinkUnderline, color});
}

const wchar_t* KitFontFace() { return kitFace(); }

// MulDiv rounds: 37 layout pixels at 120 DPI give 46.
int KitScale(HWND window, int pixels) { return MulDiv(pixels, dpiOf(window), 96); }

HFONT KitFont(HWND window, int pixelHeight, int weight, bool underline) {
  static std::mutex mutex;
  // Shared by every window and thread, keyed by scaled height, weight and underline, and kept for
  // the life of the process, so callers must not delete these fonts.
  static std::map<std::tuple<int, int, bool>, HFONT> fonts;
  const int height = KitScale(window, pixelHeight);
  std::lock_guard<std::mutex> lock(mutex);
  // operator[] inserts a null entry for a new key, so each font is created once.
  HFONT& font = fonts[{height, weight, underline}];
  if (font == nullptr) {
    // A negative height asks for that character height rather than cell height.
    font = CreateFontW(-height, 0, 0, 0, weight, FALSE, underline ? TRUE : FALSE, FALSE,
                       DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, kitFace());
  }
  return font;
}

void ApplyKitLook(HWND dialog, int dialogId) {
  KitFrameOptions options;
  // The main window shows every caption button and its icon, and sets its
  // controls' fonts itself.
  if (dialogId == 102) {
    options.captionMask = 31;
    options.keepFonts = true;
  }
  ApplyKitLook(dialog, dialogId, options);
}

void ApplyKitLook(HWND dialog, int dialogId, const KitFrameOptions& options) {
  if (dialog == nullptr) return;
  // GDI+ has to be running before the images are loaded.
  StartGdiplus();
  auto kit = std::make_unique<KitWindow>();
  kit->dialogId = dialogId;
  kit->options = options;
  if (options.titleBand) {
    kit->titleL = LoadKitImage(KitImage::TitleL);
    kit->titleM = LoadKitImage(KitImage::TitleM);
    kit->titleMSpe = LoadKitImage(KitImage::TitleMSpe);
    kit->titleR = LoadKitImage(KitImage::TitleR);
    for (size_t i = 0; i < kSlots.size(); ++i) {
      // A caption button's image is loaded only when its bit is in captionMask; unloaded slots are
      // neither drawn nor hit.
      if ((options.captionMask & kSlots[i].maskBit) != 0) {
        kit->buttons[i] = LoadKitImage(kSlots[i].image);
      }
    }
  }

  // Read before the frame is stripped, so the template's whole client area fits inside the new
  // frame.
  RECT client{};
  GetClientRect(dialog, &client);
  const int border = options.titleBand ? KitScale(dialog, kKitBorderWidth) : 0;
  const int band = options.titleBand ? KitScale(dialog, kKitTitleBandHeight) : 0;
  ChildSetUp setUp{dialog, dialogId, border, band,
                   options.keepFonts ? nullptr : KitFont(dialog, kDialogFontHeight)};
  EnumChildWindows(dialog, setUpChild, reinterpret_cast<LPARAM>(&setUp));
  // The dialog's own caption is translated too; the band draws it.
  translateText(dialog);

  if (options.titleBand) {
    // The kit draws the whole frame: no system caption or border is left.
    LONG_PTR style = GetWindowLongPtrW(dialog, GWL_STYLE);
    style &= ~LONG_PTR{WS_CAPTION | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME | DS_MODALFRAME};
    style |= WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
    SetWindowLongPtrW(dialog, GWL_STYLE, style);
    LONG_PTR ex = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
    ex &= ~LONG_PTR{WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE};
    SetWindowLongPtrW(dialog, GWL_EXSTYLE, ex);
    // New size: the old client width plus a border on each side, and its height plus the band
    // above and a border below.
    SetWindowPos(dialog, nullptr, 0, 0, client.right + 2 * border, client.bottom + band + border,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    centreOnOwner(dialog);
  }
  // The subclass takes ownership of the KitWindow, and WM_NCDESTROY deletes it.
  SetWindowSubclass(dialog, kitProc, kSubclassId, reinterpret_cast<DWORD_PTR>(kit.release()));
  InvalidateRect(dialog, nullptr, TRUE);
}

}  // namespace tarvox::win32
