#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reporteroptions.h"
#include "upload.h"

namespace tarvox {

enum class ReportState { Idle, Sending, Done };

// What the report flow asks of a window (Qt on Linux, Win32 on Windows).
// Texts are the catalogue's, context "CrashReporter", as written; the window
// shows them in the user's language.
class ReportWindow {
 public:
  virtual ~ReportWindow() = default;
  // Idle: stage text hidden and empty, progress 0, send enabled, button 365
  // "不发送". Sending: stage shown, send disabled, "取消". Done: "关闭".
  virtual void EnterState(ReportState state) = 0;
  virtual void ShowProgress(int percent) = 0;
  virtual void ShowStage(const char* text) = 0;
  // A standard message box, OK or Yes/No; true for OK or Yes.
  virtual bool Ask(const char* text, bool yesNo) = 0;
  // The window closes; `sent` after a report went out.
  virtual void End(bool sent) = 0;
};

// The reporter's decisions, the same in every window: the dump read once
// (what the details show is what a send uploads), the upload thread and its
// stages, the cancel question, success and failure.
class CReportFlow {
 public:
  // Hands a stage from the upload thread to the window's thread, which then
  // calls OnStage.
  using PostStage = std::function<void(uint32_t code, int64_t value)>;

  CReportFlow(ReporterOptions options, ReportWindow& window, PostStage post);
  ~CReportFlow();  // stops every upload
  CReportFlow(const CReportFlow&) = delete;
  CReportFlow& operator=(const CReportFlow&) = delete;

  ReportState state() const { return m_state; }
  const ReporterOptions& options() const { return m_opt; }

  // The dump, read on first use; nullopt when it cannot be used.
  const std::optional<std::string>& Dump();
  // The form a send with these texts would upload around the dump.
  MultipartForm FormFor(const std::string& email, const std::string& description);

  // Send (button 1): only when idle.
  void Send(const std::string& email, const std::string& description);
  // A stage of the upload, on the window's thread; ignored unless sending.
  void OnStage(uint32_t code, int64_t value);
  // Button 365 and the close box: closes outside a send; during one asks
  // whether to cancel it.
  void CancelOrClose();

 private:
  void Enter(ReportState state);
  void Forget();

  ReporterOptions m_opt;
  ReportWindow& m_window;
  PostStage m_post;
  ReportState m_state = ReportState::Idle;
  bool m_asking = false;
  std::vector<std::pair<uint32_t, int64_t>> m_held;  // stages that came during a question
  std::unique_ptr<CHttpUploadFileProc> m_upload;
  std::vector<std::unique_ptr<CHttpUploadFileProc>> m_stopped;
  bool m_dumpRead = false;
  std::optional<std::string> m_dump;
};

}  // namespace tarvox
