#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "frontend/shared/linkrules.h"

namespace tarvox::win32 {

// The colours a link takes from its state, unless its window gives it one.
struct KitLinkColors {
  COLORREF link = RGB(0, 0, 255);
  COLORREF active = RGB(0, 128, 128);
  COLORREF visited = RGB(128, 0, 128);
  COLORREF hover = RGB(255, 0, 0);
};
// Process-wide; set on the UI thread at start, read afterwards.
void SetKitLinkColors(const KitLinkColors& colors);
KitLinkColors GetKitLinkColors();
// The cursor over links; the pointing hand until a window sets its own.
void SetKitLinkCursor(HCURSOR cursor);
HCURSOR GetKitLinkCursor();

struct KitLinkOptions {
  unsigned style = kHyperLinkStyle;
  // The window's own text colour for the link; without it the colour
  // follows the link's state (hover, active, visited).
  std::optional<COLORREF> color;
};

// Makes a static control of a kit window a link: its font (the one it has
// now and every one set later) copied, underlined by the style; sized to its
// text; the link cursor; a tool tip (empty until set); hover, focus and
// visited states. A click (on release, or press with kLinkOpenOnPress)
// and the space key reach the window as STN_CLICKED.
void AttachKitLink(HWND control, const KitLinkOptions& options);
bool IsKitLink(HWND control);
void SetKitLinkTip(HWND control, const std::string& utf8);
std::string KitLinkTip(HWND control);
// The colour the link's text takes now; nothing for a control that is no link.
std::optional<COLORREF> KitLinkTextColor(HWND control);
bool KitLinkVisited(HWND control);
bool KitLinkHovering(HWND control);

// Opens a link's address with `open` (the platform's shell open): nothing for
// an empty address; the client's built-in page (a file written from the
// program's resources into the data folder) for the address that stands for
// it. On success the link turns visited; on failure the warning beep sounds.
// Returns whether it opened.
bool OpenKitLink(HWND control, const std::string& url,
                 const std::function<bool(const std::string&)>& open);

// The built-in page as a file of the data folder, written when missing or
// different from this build's; empty when it cannot be written.
std::string BuiltInPagePath();

}  // namespace tarvox::win32
