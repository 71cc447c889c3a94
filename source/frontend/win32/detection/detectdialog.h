#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend/shared/detectwindow.h"
#include "frontend/win32/kit/mailbox.h"

namespace tarvox::win32 {

// The fault-detection window (dialog 301): the start button, the result
// panel (read-only fields, check marks, three lists, the conclusion 1073)
// and the four repair buttons.
//
// Threads: controls only on the UI thread. The diagnosis worker and the
// repair scripts' workers report to the window as posted messages (dropped,
// and questions answered "Cancel", once it is gone); they all end before
// DoModal returns.
class CDetectDlg {
 public:
  static constexpr int IDD = 301;
  static constexpr int kStart = 1;
  static constexpr int kAutoSetIp = 1042;
  static constexpr int kResetNetwork = 1090;
  static constexpr int kCloseRandomMac = 1092;
  static constexpr int kResetBinding = 1093;
  static constexpr int kConclusion = 1073;

  explicit CDetectDlg(DetectWindowServices services);
  ~CDetectDlg();

  // Runs the window modally on the calling thread (the UI thread).
  INT_PTR DoModal(HWND owner);

  // Called with each repair script's outcome text once it is shown (tests).
  void setScriptDone(std::function<void(const std::string&)> done) {
    m_scriptDone = std::move(done);
  }

 private:
  class FrontEnd;
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void OnStart();
  void ShowDetectResult();
  void RunScript(RepairScript script);
  void OnResetBinding();
  void EndWorkers();

  DetectWindowServices m_services;
  HWND m_window = nullptr;
  std::shared_ptr<KitMailbox> m_mailbox;
  std::mutex m_authLogMutex;
  std::vector<std::string> m_authLog;
  std::unique_ptr<FrontEnd> m_frontEnd;
  std::function<void(const std::string&)> m_scriptDone;
  std::atomic<bool> m_closing{false};
  std::vector<std::thread> m_scriptRuns;
  // Declared last: destroyed first, while everything it reports to lives.
  std::unique_ptr<Diagnosis> m_diagnosis;
};

}  // namespace tarvox::win32
