#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reporteroptions.h"
#include "upload.h"

namespace tarvox {

// The crash reporter's window on Windows (dialog 360): tells the user that
// the client stopped, takes an optional description and e-mail address,
// shows what a send uploads, and sends the dump on an upload thread whose
// stages arrive as message 1125.
class CCrashReporterDlg {
 public:
  static constexpr UINT kStageMessage = WM_USER + 101;  // 1125
  static constexpr UINT_PTR kAutoCloseTimer = 1;
  static constexpr UINT kSysAbout = 16;
  enum class State { Idle, Sending, Done };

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
  void OnSend();
  void OnCancelOrClose();
  void OnShowDetails();
  void OnStage(uint32_t code, int64_t value);
  void OnAutoCloseTimer();
  void ApplyLayout();
  void EnterState(State state);
  void StopAutoClose();
  void CheckLimit(int id);
  bool Ask(const std::wstring& text, bool yesNo);
  void Close();
  std::wstring ItemText(int id) const;
  const std::optional<std::string>& Dump();
  UploadInputs Inputs() const;

  ReporterOptions m_opt;
  HWND m_hwnd = nullptr;
  HINSTANCE m_instance = nullptr;
  HICON m_icon = nullptr;
  State m_state = State::Idle;
  bool m_full = false;
  bool m_asking = false;
  bool m_autoCloseArmed = false;
  bool m_restart = true;
  bool m_settingText = false;
  int m_shortHeight = 0;  // window heights of the two layouts, in pixels
  int m_fullHeight = 0;
  std::vector<std::pair<uint32_t, int64_t>> m_held;  // stages that came during a question
  std::unique_ptr<CHttpUploadFileProc> m_upload;
  std::vector<std::unique_ptr<CHttpUploadFileProc>> m_stopped;
  bool m_dumpRead = false;
  std::optional<std::string> m_dump;
  std::string m_dumpWhy;
};

// What a send uploads, as a reader sees it: the form's texts as they are,
// the dump's bytes as offset, hex and printable columns.
std::wstring ReportPreview(const MultipartForm& form, const std::string& dump);

}  // namespace tarvox
