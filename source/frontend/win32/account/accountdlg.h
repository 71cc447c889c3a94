#pragma once

#include <windows.h>

#include "engine/gametypes.h"

namespace tarvox::win32 {

// The account information window (3201): the five values of the account,
// read-only, and OK.
class CAccountDlg {
 public:
  static constexpr int IDD = 3201;
  // Fields 3208 to 3212: account, type, wireless, wired and game expiry.
  static constexpr int kFirstField = 3208;

  explicit CAccountDlg(const GameAccount& account) : m_account(account) {}

  // Runs the window modally on the calling thread; IDOK or IDCANCEL.
  INT_PTR DoModal(HWND owner);

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  GameAccount m_account;
};

}  // namespace tarvox::win32
