#pragma once

#include <windows.h>

namespace tarvox::win32 {

// Which caption buttons a kit window shows in its title band: the main
// window all of them, every other window the close button alone.
enum KitCaptionMask : unsigned {
  kKitCaptionClose = 1,
  kKitCaptionMenu = 2,
  kKitCaptionRefresh = 4,
  kKitCaptionMinimize = 8,
  kKitCaptionIcon = 16,
};

// The frame of a kit window, in pixels at 96 DPI.
constexpr int kKitTitleBandHeight = 33;
constexpr int kKitBorderWidth = 5;

struct KitFrameOptions {
  unsigned captionMask = kKitCaptionClose;
  bool titleBand = true;  // off: a page laid inside another window
  // The controls keep the fonts their window gave them (the main window
  // sizes its own); otherwise every control takes the kit's dialog font.
  bool keepFonts = false;
};

// Skins a dialog made from a resource template whose size is its client
// area: a white background, the title band with the caption and the caption
// buttons (drag the window by the band), yellow borders, the kit's font on
// every control and the rounded button looks by control id. The controls
// move down and right by the frame, and the window grows by it; everything
// is scaled to the window's DPI. Call it once, from WM_INITDIALOG.
void ApplyKitLook(HWND dialog, int dialogId);
void ApplyKitLook(HWND dialog, int dialogId, const KitFrameOptions& options);

// Sent to a kit window after its background and frame are drawn and before
// they reach the screen: wParam is the off-screen HDC, lParam the client
// RECT*. The window draws what it adds over its background.
constexpr UINT kKitPaintMessage = WM_APP + 0x300;

// A drop-down combo box that completes what the user types from its list
// (letter case ignored); Delete and Backspace do not complete.
void MakeKitAutoComplete(HWND combo);

// A length of the 96-DPI layout in the window's pixels.
int KitScale(HWND window, int pixels);

// The kit's font ("微软雅黑" or the installed CJK face standing in for it) at
// a pixel height of the 96-DPI layout, scaled for the window; owned by the
// kit for the life of the process.
HFONT KitFont(HWND window, int pixelHeight, int weight = FW_NORMAL, bool underline = false);
// The face KitFont uses, for windows that make fonts of their own.
const wchar_t* KitFontFace();

// Makes a static control (with SS_NOTIFY) of a kit window a link: its text in
// `color`, underlined in the kit's font at `pixelHeight`, the hand cursor over
// it, sized to its text. Clicks reach the window as STN_CLICKED.
void MakeKitLink(HWND control, COLORREF color, int pixelHeight);

}  // namespace tarvox::win32
