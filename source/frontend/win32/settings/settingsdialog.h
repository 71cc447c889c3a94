#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "core/inistore.h"
#include "frontend/shared/parametersettings.h"

namespace tarvox::win32 {

// The settings window (dialog 132, "认证设置"): the tab control 1012 with the
// settings page (dialog 134, no band) laid on its area, and OK and Cancel.
// OK checks and saves the page; the window closes only once the settings are
// in the file, and then calls `saved` so that the owner applies what the page
// itself does not. The start with the system goes through effects.autoRun
// (the platform's Run value).
class CConfigDlg {
 public:
  static constexpr int IDD = 132;
  static constexpr int kTab = 1012;
  static constexpr int kOk = IDOK;
  static constexpr int kCancel = IDCANCEL;

  CConfigDlg(std::string configIni, ParameterEffects effects, std::function<void()> saved);

  // Runs the window modally on the calling thread (the UI thread); IDOK once
  // saved, IDCANCEL otherwise.
  INT_PTR DoModal(HWND owner);

  // While it runs: the window and its page (nullptr otherwise).
  HWND window() const { return m_window; }
  HWND page() const { return m_page; }
  const ParameterValues& values() const { return m_values; }

 private:
  static INT_PTR CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static INT_PTR CALLBACK PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInit(HWND window);
  void PushValues();
  void OnOK();

  IniFile m_config;
  ParameterEffects m_effects;
  std::function<void()> m_saved;
  ParameterValues m_values;
  HWND m_window = nullptr;
  HWND m_page = nullptr;
};

// The settings page's control ids.
enum ParameterPageControl : int {
  kPageAutoRun = 1019,
  kPageAutoCert = 1020,
  kPageAutoMin = 1021,
  kPagePortalAuth = 1094,
  kPageDebugLevel = 1044,
  kPageLogDays = 1045,
  kPageLowThresholdSwitch = 1089,
  kPageLowThresholdValue = 1048,
  kPageSignalCap = 1049,
  kPageSignal25Diff = 1050,
};
constexpr int kParameterPageId = 134;

}  // namespace tarvox::win32
