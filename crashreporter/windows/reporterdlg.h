#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "reportflow.h"
#include "reporteroptions.h"
#include "upload.h"

namespace tarvox {

// The crash reporter's window on Windows (dialog 360): tells the user that
// the client stopped, takes an optional description and e-mail address,
// shows what a send uploads, and sends the dump on an upload thread whose
// stages arrive as message 1125.
class CCrashReporterDlg : private ReportWindow {
 public:
  static constexpr UINT kStageMessage = WM_USER + 101;  // 1125
  static constexpr UINT kRelayoutMessage = WM_APP + 1;
  static constexpr UINT_PTR kAutoCloseTimer = 1;
  static constexpr UINT kSysAbout = 16;

  explicit CCrashReporterDlg(ReporterOptions options);
  ~CCrashReporterDlg();
  CCrashReporterDlg(const CCrashReporterDlg&) = delete;
  CCrashReporterDlg& operator=(const CCrashReporterDlg&) = delete;

  // Runs the window modally; returns when it has closed.
  void DoModal(HINSTANCE instance);
  bool restartChecked() const { return m_restart; }

 private:
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog();
  void OnCommand(int id, int notification);
  void OnShowDetails();
  void OnAutoCloseTimer();
  void ApplyLayout();
  void StopAutoClose();
  void CheckLimit(int id);
  bool AskText(const std::wstring& text, bool yesNo);
  std::wstring ItemText(int id) const;
  // What the report flow has the window do.
  void EnterState(ReportState state) override;
  void ShowProgress(int percent) override;
  void ShowStage(const char* text) override;
  bool Ask(const char* text, bool yesNo) override;
  void End(bool sent) override;

  ReporterOptions m_opt;
  HWND m_hwnd = nullptr;
  HINSTANCE m_instance = nullptr;
  HICON m_icon = nullptr;
  bool m_full = false;
  bool m_autoCloseArmed = false;
  bool m_restart = true;
  bool m_settingText = false;
  std::unique_ptr<CReportFlow> m_flow;  // from the window's start
};

// What a send uploads, as a reader sees it: the form's texts as they are,
// the dump's bytes as offset, hex and printable columns.
std::wstring ReportPreview(const MultipartForm& form, const std::string& dump);

}  // namespace tarvox
