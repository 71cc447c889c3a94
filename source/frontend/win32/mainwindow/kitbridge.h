#pragma once

#include <windows.h>

#include <string>

namespace tarvox::win32 {

// The window kit's two entry points the main window uses. This plain
// stand-in (no skin, the system's message box) keeps the window usable on
// its own; the skinned kit provides the same two functions.

// Skins a dialog created from a resource template.
void ApplyKitLook(HWND dialog, int dialogId);

// A modal message box over `owner`; returns the button pressed (IDOK, ...).
int KitMessageBox(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                  UINT type);

}  // namespace tarvox::win32
