/*
 * Gives plain versions of the kit's two entry points: ApplyKitLook does nothing, and KitMessageBox
 * converts both UTF-8 strings for MessageBoxW and returns its button id.
 */
#include "frontend/win32/mainwindow/kitbridge.h"

#include "core/windows/widetext.h"

namespace tarvox::win32 {

void ApplyKitLook(HWND /*dialog*/, int /*dialogId*/) {}

int KitMessageBox(HWND owner, const std::string& textUtf8, const std::string& captionUtf8,
                  UINT type) {
  return MessageBoxW(owner, Widen(textUtf8).c_str(), Widen(captionUtf8).c_str(), type);
}

}  // namespace tarvox::win32
