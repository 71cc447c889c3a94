/*
 * Drives one crash report from Idle through Sending to Done, apart from any window toolkit. Send
 * starts a CHttpUploadFileProc, and the window's thread feeds its stage codes back into OnStage.
 * OnStage turns them into progress, stage text, a closing message and End, or returns to Idle with
 * an error message on failure. CancelOrClose either ends the window or asks whether to cancel;
 * stages arriving while that question is open are held and replayed afterwards. Dump reads the
 * file once, so the details view and the send use the same bytes.
 */
#include "reportflow.h"

#include "core/catalogue.h"
#include "core/log.h"

namespace tarvox {

CReportFlow::CReportFlow(ReporterOptions options, ReportWindow& window, PostStage post)
    : m_opt(std::move(options)), m_window(window), m_post(std::move(post)) {}

// Uploads cancelled earlier are also asked to stop before the unique_ptrs destroy them.
CReportFlow::~CReportFlow() {
  if (m_upload) m_upload->RequestStop();
  for (auto& u : m_stopped) u->RequestStop();
}

const std::optional<std::string>& CReportFlow::Dump() {
  // The flag, not m_dump, marks the read, so a failed read is neither retried nor logged twice.
  if (!m_dumpRead) {
    m_dumpRead = true;
    std::string why;
    m_dump = ReadDumpFile(m_opt.dumpPath, m_opt.dumpFolder, &why);
    if (!m_dump) {
      WriteLog(0, kLogError, "CCrashReporterDlg: the dump %s is %s.", m_opt.dumpPath.c_str(),
               why.c_str());
    }
  }
  return m_dump;
}

MultipartForm CReportFlow::FormFor(const std::string& email, const std::string& description) {
  // An unusable dump gives a form with an empty dump part.
  return tarvox::FormFor(UploadInputsFor(m_opt, email, description), Dump().value_or(""));
}

void CReportFlow::Enter(ReportState state) {
  m_state = state;
  m_window.EnterState(state);
}

void CReportFlow::Forget() {
  // Waits for the upload thread to finish before its object is released.
  if (m_upload) m_upload->Join();
  m_upload.reset();
}

void CReportFlow::Send(const std::string& email, const std::string& description) {
  if (m_state != ReportState::Idle) return;
  Enter(ReportState::Sending);
  UploadInputs in = UploadInputsFor(m_opt, email, description);
  // The bytes the details show, never a newer file.
  in.dump = Dump();
  // An unusable dump goes through OnStage as if the thread had failed to open it, so the window
  // shows the usual failure and the flow returns to Idle.
  if (!in.dump) {
    OnStage(kUploadOpenFile, 0);
    OnStage(kUploadOpenFileFailed, 0);
    return;
  }
  m_upload = std::make_unique<CHttpUploadFileProc>(std::move(in), m_post);
  m_upload->Start();
}

void CReportFlow::OnStage(uint32_t code, int64_t value) {
  if (m_state != ReportState::Sending) return;
  // During the cancel question, Ask must not be re-entered; the stage waits in m_held.
  if (m_asking) {
    m_held.emplace_back(code, value);
    return;
  }
  if (code == kUploadProgress) {
    m_window.ShowProgress(static_cast<int>(value));
  } else if (!IsUploadFailure(code)) {
    m_window.ShowStage(UploadStageText(code));
    if (code == kUploadDone) {
      Forget();
      Enter(ReportState::Done);
      m_window.Ask(TARVOX_TEXT("CrashReporter", "已成功发送错误报告。感谢您的支持！"), false);
      m_window.End(true);
    }
  } else {
    Forget();
    Enter(ReportState::Idle);
    m_window.ShowStage(UploadStageText(code));
    m_window.Ask(UploadStageText(code), false);
  }
}

void CReportFlow::CancelOrClose() {
  if (m_state != ReportState::Sending) {
    m_window.End(m_state == ReportState::Done);
    return;
  }
  // The upload runs on while the question is open; what it reports
  // meanwhile waits for the answer.
  m_asking = true;
  const bool yes = m_window.Ask(TARVOX_TEXT("CrashReporter", "取消发送？"), true);
  m_asking = false;
  std::vector<std::pair<uint32_t, int64_t>> held;
  held.swap(m_held);
  if (yes && m_state == ReportState::Sending) {
    m_upload->RequestStop();
    // A cancelled upload is kept in m_stopped rather than joined here.
    m_stopped.push_back(std::move(m_upload));
    Enter(ReportState::Idle);
    return;
  }
  // On No, the held stages are replayed in their order of arrival.
  for (const auto& [code, value] : held) OnStage(code, value);
}

}  // namespace tarvox
