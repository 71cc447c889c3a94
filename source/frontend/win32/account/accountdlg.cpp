/*
 * Shows a read-only account window. DoModal hands this object to Proc through DialogBoxParamW. On
 * WM_INITDIALOG, Proc fills the five fields in order from kFirstField with the account values cut
 * to GameAccount::kFieldMax. The window ends on OK or Cancel.
 */
#include "frontend/win32/account/accountdlg.h"

#include <array>

#include "core/inistore.h"
#include "core/stringtable.h"
#include "core/windows/widetext.h"
#include "frontend/win32/kit/skindialog.h"

namespace tarvox::win32 {

INT_PTR CAccountDlg::DoModal(HWND owner) {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD), owner, Proc,
                         reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CAccountDlg::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // lParam carries the object only with WM_INITDIALOG. It is not stored, as no later message
      // reads it.
      const auto* self = reinterpret_cast<const CAccountDlg*>(lParam);
      SetWindowTextW(window, Widen(LoadStringById(StringId::AccountInfo)).c_str());
      ApplyKitLook(window, IDD);
      const GameAccount& a = self->m_account;
      const std::array<const std::string*, 5> values = {&a.account, &a.accountType,
                                                        &a.wirelessExpiry, &a.wiredExpiry,
                                                        &a.gameExpiry};
      // Values come from a server: shown as plain text in read-only fields.
      for (size_t i = 0; i < values.size(); ++i) {
        SetDlgItemTextW(window, kFirstField + static_cast<int>(i),
                        Widen(CutText(*values[i], GameAccount::kFieldMax)).c_str());
      }
      // OK is the default; the values are only to be read.
      SetFocus(GetDlgItem(window, IDOK));
      // FALSE because focus was set by hand here; returning TRUE would let the dialog manager
      // choose the focus.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // Either button ends the window, and DoModal returns that button's id.
        EndDialog(window, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace tarvox::win32
